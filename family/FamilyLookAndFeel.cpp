/*
 * Draws the buttons, toggles, sliders and knobs of the interface from a single colour palette.
 * setDark chooses that palette and copies parts of it into JUCE's colour table, which serves the
 * text boxes and labels that JUCE colours itself; the drawing methods read the palette directly at
 * each paint. The free functions supply shared pill, caption and thumb shapes, and familyPalette
 * lets a component reach the palette through its look and feel. Single components pick a variant
 * through the boolean properties "quiet" and "leaf".
 */
#include "family/FamilyLookAndFeel.h"

#include <algorithm>
#include <cmath>

using family::shrunk;

namespace
{
// Both comparisons are strict: -12..12 is bipolar, while 0..1 and -60..0 are not and fill from
// their start.
bool isBipolar (const juce::Slider& s)
{
    const auto range = s.getRange();
    return range.getStart() < 0.0 && range.getEnd() > 0.0;
}

// A component that never set the property counts as false, so variants are opt-in.
bool flag (const juce::Component& c, const char* name)
{
    return (bool) c.getProperties().getWithDefault (name, false);
}

// Only enabled buttons can be quiet: a disabled one looks disabled, whatever it is.
bool isQuiet (const juce::Button& b) { return b.isEnabled() && flag (b, "quiet"); }

// Angles are in radians, clockwise from twelve o'clock. The rounded caps reach 1.5 px, half the
// stroke, beyond both ends.
void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The shadow has to be drawn first, since it lies under the whole circle and would otherwise
// darken the fill.
void drawThumb (juce::Graphics& g, juce::Point<float> at, float diameter, juce::Colour fill,
                float shadowOpacity, int shadowRadius, juce::Point<int> shadowOffset)
{
    juce::Path circle;
    circle.addEllipse (at.x - diameter / 2.0f, at.y - diameter / 2.0f, diameter, diameter);
    juce::DropShadow (family::withOpacity (juce::Colours::black, shadowOpacity), shadowRadius, shadowOffset)
        .drawForPath (g, circle);
    g.setColour (fill);
    g.fillPath (circle);
}

void fillDot (juce::Graphics& g, juce::Point<float> at, float diameter)
{
    g.fillEllipse (at.x - diameter / 2.0f, at.y - diameter / 2.0f, diameter, diameter);
}
} // namespace

namespace family
{
// The coordinates are fixed, with the body spanning 30..46 by 24..44, so the mark is placed
// through the origin of g. The flag picks only the stem and leaf greens and must agree with the
// theme of p.
void drawMark (juce::Graphics& g, const FamilyPalette& p, bool dark)
{
    g.setColour (p.accent);
    g.fillEllipse (30.0f, 24.0f, 16.0f, 20.0f);

    g.setColour (juce::Colour (dark ? 0xff6a9a52 : 0xff4f7a3c));
    g.drawLine (38.0f, 26.0f, 38.0f, 21.0f, 1.0f);

    juce::Path leaf;
    leaf.startNewSubPath (38.5f, 23.5f);
    leaf.quadraticTo (39.5f, 19.5f, 45.0f, 20.0f);
    leaf.quadraticTo (43.5f, 24.0f, 38.5f, 23.5f);
    leaf.closeSubPath();
    g.setColour (juce::Colour (dark ? 0xff8fbd73 : 0xff6e9f57));
    g.fillPath (leaf);
}

// Sizes stop at zero, so a component narrower than 2n yields an empty rectangle, not a negative
// one: width 1 with n = 1 gives width 0.
juce::Rectangle<float> shrunk (juce::Rectangle<float> r, float n)
{
    const float w = std::max (0.0f, r.getWidth() - 2.0f * n);
    const float h = std::max (0.0f, r.getHeight() - 2.0f * n);
    return { r.getX() + n, r.getY() + n, w, h };
}

void fillPill (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.fillRoundedRectangle (r, r.getHeight() / 2.0f);
}

// The line is centred on the edge of r, so half of lineWidth lies outside; callers shrink r first
// to keep it from being clipped.
void strokePill (juce::Graphics& g, juce::Rectangle<float> r, float lineWidth)
{
    g.drawRoundedRectangle (r, r.getHeight() / 2.0f, lineWidth);
}

// Uses only the top 14 px of r, whatever its height. The extra kerning is a share of the font
// height, here about 1.3 px per letter.
void drawCaption (juce::Graphics& g, const FamilyLookAndFeel& lf, const juce::String& text, juce::Rectangle<int> r)
{
    auto font = familyFont (10.5f, false);
    font.setExtraKerningFactor (0.12f);
    g.setColour (lf.getPalette().textMuted);
    g.setFont (font);
    g.drawText (text.toUpperCase(), r.withHeight (14), juce::Justification::centred, true);
}
} // namespace family

FamilyLookAndFeel::FamilyLookAndFeel()
{
    // Fills the palette and the colour table before anything can be painted with them.
    setDark (false);
}

// The palette and the colour table must change together, or text boxes would keep the old theme's
// colours. Nothing is repainted here.
void FamilyLookAndFeel::setDark (bool d)
{
    dark = d;
    palette = d ? FamilyPalette::dark() : FamilyPalette::light();

    setColour (juce::Slider::textBoxTextColourId, palette.textMuted);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxHighlightColourId, palette.accent.withAlpha ((juce::uint8) 0x40));
    setColour (juce::Label::textColourId, palette.textMuted);
    setColour (juce::TextEditor::textColourId, palette.text);
    setColour (juce::TextEditor::backgroundColourId, palette.track);
    setColour (juce::TextEditor::highlightColourId, palette.accent.withAlpha ((juce::uint8) 0x4C));
    setColour (juce::CaretComponent::caretColourId, palette.accent);
}

void FamilyLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    const auto r = shrunk (button.getLocalBounds().toFloat(), 1.0f);

    if (isQuiet (button))
    {
        // At rest the opacity is 0, so only the outline shows; pressing wins over hovering.
        g.setColour (family::withOpacity (palette.accent, down ? 0.25f : (highlighted ? 0.15f : 0.0f)));
        family::fillPill (g, r);
        g.setColour (palette.accent.withAlpha ((juce::uint8) 0xB2));
        family::strokePill (g, shrunk (r, 0.5f), 1.2f);
        return;
    }

    juce::Colour fill = palette.accent;
    // The order matters: a disabled button stays flat even while the mouse is over it.
    if (! button.isEnabled())
        fill = palette.track;
    else if (down)
        fill = palette.accent.darker (0.2f);
    else if (highlighted)
        fill = palette.accent.brighter (0.1f);

    g.setColour (fill);
    family::fillPill (g, r);
}

void FamilyLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    juce::Colour colour = palette.onAccent;
    if (! button.isEnabled())
        colour = palette.textMuted;
    else if (isQuiet (button))
        colour = palette.accent;

    g.setColour (colour);
    g.setFont (familyFont (13.0f, false));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void FamilyLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto r = shrunk (button.getLocalBounds().toFloat(), 1.0f);
    juce::Colour textColour;

    if (button.getToggleState())
    {
        g.setColour (palette.accent.withAlpha ((juce::uint8) (highlighted ? 0x3D : 0x2B)));
        family::fillPill (g, r);
        g.setColour (palette.accent);
        // The extra 0.5 px pulls the outline inwards so that its outer edge nearly meets the edge
        // of the fill.
        family::strokePill (g, shrunk (r, 0.5f), 1.3f);
        textColour = palette.text;
    }
    else
    {
        g.setColour (highlighted ? palette.textMuted : palette.track);
        family::strokePill (g, r, 1.3f);
        textColour = palette.text.withAlpha ((juce::uint8) 0xBF);
    }

    g.setColour (textColour);
    g.setFont (familyFont (13.0f, false));
    g.drawText (button.getButtonText(), r, juce::Justification::centred, true);
}

juce::Font FamilyLookAndFeel::getLabelFont (juce::Label&)
{
    return familyFont (12.0f, true);
}

void FamilyLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                          float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const float cy = (float) y + (float) height / 2.0f;
    const float left = (float) x + 14.0f;
    const float right = (float) (x + width) - 14.0f;
    const bool bipolar = isBipolar (slider);
    const float origin = bipolar ? (left + right) / 2.0f : left;

    // A bar centred on cy: with cy = 20 and h = 6 it covers 17..23. The limit at zero matters for
    // the groove below once the slider is narrower than 16 px.
    auto bar = [cy] (float from, float to, float h) {
        return juce::Rectangle<float> (from, cy - h / 2.0f, std::max (0.0f, to - from), h);
    };

    g.setColour (palette.track);
    // The groove runs 6 px past both ends: x = 0 and width = 228 give left 14 and right 214, so it
    // spans 8..220.
    g.fillRoundedRectangle (bar (left - 6.0f, right + 6.0f, 6.0f), 3.0f);

    g.setColour (palette.accent.withAlpha ((juce::uint8) (dark ? 0xB2 : 0x8C)));
    // Sorting the ends lets the bar grow leftwards: with origin 114 and position 64 it covers
    // 64..114, where unsorted ends would give zero width.
    g.fillRoundedRectangle (bar (std::min (origin, position), std::max (origin, position), 6.0f), 3.0f);

    if (bipolar)
    {
        g.setColour (palette.textMuted.withAlpha ((juce::uint8) 0x80));
        g.fillRoundedRectangle (bar (origin - 0.75f, origin + 0.75f, 18.0f), 0.75f);
    }

    const juce::Point<float> thumb (position, cy);
    drawThumb (g, thumb, 26.0f, palette.thumb, linearThumbShadowOpacity (palette), 8, { 0, 2 });
    g.setColour (palette.accent);
    fillDot (g, thumb, 9.0f);
}

void FamilyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    const bool leaf = flag (slider, "leaf");
    const auto box = shrunk (juce::Rectangle<int> (x, y, width, height).toFloat(), 6.0f);
    const auto centre = box.getCentre();
    // The spare 2 px help keep the thumb inside the bounds: a 60 px square gives a box of 48 and a
    // radius of 22, so the 12 px thumb reaches 28 of the 30 px available.
    const float radius = std::max (0.0f, std::min (box.getWidth(), box.getHeight()) / 2.0f - 2.0f);
    const float sweep = endAngle - startAngle;

    // A bipolar knob's arc grows from its zero, not from its minimum.
    const float zero = isBipolar (slider) ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;

    g.setColour (palette.track);
    strokeArc (g, centre, radius, startAngle, endAngle);

    // The arc joins zero and the value in either direction. With zero at 0.5 and proportion 0.25
    // it covers 0.25 to 0.5 of the sweep.
    const float a = startAngle + std::min (proportion, zero) * sweep;
    const float b = startAngle + std::max (proportion, zero) * sweep;
    const auto valueColour = leaf ? palette.good : palette.accent;
    // At or very near zero no arc is drawn, and the thumb alone marks the value.
    if (b - a > 0.001f)
    {
        g.setColour (valueColour);
        strokeArc (g, centre, radius, a, b);
    }

    const float t = startAngle + proportion * sweep;
    // Matches the arc's angles, which start at the top and run clockwise: t = 0 puts the thumb at
    // the top, a quarter turn puts it on the right.
    const juce::Point<float> thumb (centre.x + radius * std::sin (t), centre.y - radius * std::cos (t));
    drawThumb (g, thumb, 12.0f, palette.thumb, rotaryThumbShadowOpacity (palette), 5, { 0, 1 });
    g.setColour (valueColour);
    fillDot (g, thumb, 5.0f);
}

// For the horizontal styles, 14 is 1 px more than the radius of the 26 px thumb in
// drawLinearSlider, so the two sizes should change together. Other styles are capped by half the
// width: 16 px wide gives 8.
int FamilyLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    switch (slider.getSliderStyle())
    {
        case juce::Slider::LinearHorizontal:
        case juce::Slider::LinearBar:
        case juce::Slider::TwoValueHorizontal:
        case juce::Slider::ThreeValueHorizontal:
            return 14;
        default:
            return std::min (12, slider.getWidth() / 2);
    }
}

// Returns a copy, which does not follow a later setDark, so paint code should ask again each time.
// A component under some other look and feel gets the light palette, built once on first need.
FamilyPalette familyPalette (const juce::Component& c)
{
    if (auto* lf = dynamic_cast<const FamilyLookAndFeel*> (&c.getLookAndFeel()))
        return lf->getPalette();

    static const FamilyPalette fallback = FamilyPalette::light();
    return fallback;
}
