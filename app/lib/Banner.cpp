/*
 * Shows one message at a time on a strip coloured by its kind, a new one replacing the last.
 * Showing and hiding only change visibility, so the parent must lay itself out again.
 */
#include "app/lib/Banner.h"

#include "family/FamilyLookAndFeel.h"

namespace hushlingapp
{
Banner::Banner()
{
    close.setWantsKeyboardFocus (false);
    close.setTooltip ("Close this message");
    close.onClick = [this] { hide(); if (onClose != nullptr) onClose(); };
    addAndMakeVisible (close);
}

void Banner::show (Kind k, const juce::String& t)
{
    kind = k;
    text = t;
    setVisible (true);
    repaint();
}

void Banner::hide()
{
    text = {};
    setVisible (false);
}

void Banner::paint (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    const auto colour = kind == Kind::error ? p.danger : kind == Kind::warning ? juce::Colour (0xffd89b2b) : p.accent;
    g.fillAll (colour);
    g.setColour (p.onAccent);
    g.setFont (familyFont (13.0f, false));
    // Trimming 28 keeps the text off the close button, whose square is as wide as the strip is
    // high.
    g.drawFittedText (text, getLocalBounds().reduced (10, 0).withTrimmedRight (28), juce::Justification::centredLeft, 1, 0.8f);
}

void Banner::resized()
{
    close.setBounds (getLocalBounds().removeFromRight (getHeight()).reduced (4));
}
} // namespace hushlingapp
