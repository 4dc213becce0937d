/*
 * Draws a strip holding one pill-shaped toggle, filled when on and outlined when off, with colours
 * read from the palette at each paint.
 */
#include "family/BypassStrip.h"

#include "family/FamilyLookAndFeel.h"

namespace family
{
BypassToggle::BypassToggle() : juce::ToggleButton ("Bypass")
{
}

void BypassToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto p = familyPalette (*this);
    // The 1.3 px outline is centred on the edge of r, so 0.65 px falls outside it and needs this
    // inset.
    const auto r = shrunk (getLocalBounds().toFloat(), 1.0f);

    if (getToggleState())
    {
        g.setColour (p.danger);
        fillPill (g, r);
        g.setColour (p.onAccent);
    }
    else
    {
        g.setColour (highlighted ? p.textMuted : p.track);
        strokePill (g, r, 1.3f);
        g.setColour (p.text.withAlpha ((juce::uint8) 0xBF));
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText ("Bypass", r, juce::Justification::centred, true);
}

BypassStrip::BypassStrip()
{
    addAndMakeVisible (toggle);
}

void BypassStrip::paint (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    g.fillAll (p.backgroundLow);
    g.setColour (p.textMuted.withAlpha ((juce::uint8) 0x40));
    g.fillRect (0, 0, getWidth(), 1);
}

void BypassStrip::resized()
{
    // Leaves 24 px free on the right: at width 600 the toggle spans 492 to 576.
    toggle.setBounds (getWidth() - 108, 10, 84, 26);
}
} // namespace family
