#pragma once

#include "family/FamilyFont.h"
#include "family/FamilyPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's flat, warm look in a light and a dark variant. Every colour
    comes from the palette; the colour JUCE passes in and the components' own
    colour settings are ignored, so a theme switch is one call. */
class FamilyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FamilyLookAndFeel();

    /** Takes the matching palette and points JUCE's own colour ids at it. The
        caller sends the look-and-feel change to its components afterwards. */
    void setDark (bool dark);

    bool isDark() const { return dark; }
    const FamilyPalette& getPalette() const { return palette; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float minPosition, float maxPosition, juce::Slider::SliderStyle,
                           juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float proportion,
                           float startAngle, float endAngle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    /** Opacities of the slider thumbs' drop shadows in the given theme. */
    static float rotaryThumbShadowOpacity (const FamilyPalette& p) { return p.shadowOpacity (0.16f, 0.6f); }
    static float linearThumbShadowOpacity (const FamilyPalette& p) { return p.shadowOpacity (0.18f, 0.6f); }

private:
    FamilyPalette palette;
    bool dark = false;
};

/** The palette of the FamilyLookAndFeel that c uses; the light palette when c
    uses another look and feel. */
FamilyPalette familyPalette (const juce::Component& c);

namespace family
{
/** A caption: upper case, muted, small and spaced, centred in a band 14 high
    at the top of r (r's height is not used). */
void drawCaption (juce::Graphics& g, const FamilyLookAndFeel& lf, const juce::String& text, juce::Rectangle<int> r);

/** The maker's mark, a round fruit with a leaf on a short stem, drawn inside
    x 30..46, y 20..44 (where the editor's header shows it; transform the
    graphics to draw it elsewhere or larger). */
void drawMark (juce::Graphics& g, const FamilyPalette& p, bool dark);

/** A rounded rectangle whose corners are half its height. */
void fillPill (juce::Graphics& g, juce::Rectangle<float> r);
void strokePill (juce::Graphics& g, juce::Rectangle<float> r, float lineWidth);

/** A rectangle shrunk by n on every side, never below zero size. */
juce::Rectangle<float> shrunk (juce::Rectangle<float> r, float n);
} // namespace family
