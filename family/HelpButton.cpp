/*
 * Toggles the help option on a click and draws a filled disc while help is on, an outlined one
 * otherwise. The button keeps no state of its own: click and paint both ask family::helpOn().
 */
#include "family/HelpButton.h"

#include "family/FamilyLookAndFeel.h"
#include "shell/UserOptions.h"

HelpButton::HelpButton() : juce::Button ("Help")
{
    onClick = [this] {
        family::setHelpOn (! family::helpOn());
        repaint();
    };
}

void HelpButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto p = familyPalette (*this);
    const juce::Rectangle<float> box ((float) (getWidth() - 18) / 2.0f, (float) (getHeight() - 18) / 2.0f, 18.0f, 18.0f);

    if (family::helpOn())
    {
        g.setColour (p.accent);
        g.fillEllipse (box);
        g.setColour (p.onAccent);
    }
    else
    {
        g.setColour (highlighted || down ? p.text : p.textMuted);
        // Insetting by half the 1.5 stroke keeps the ring inside the 18 box.
        g.drawEllipse (box.getX() + 0.75f, box.getY() + 0.75f, 16.5f, 16.5f, 1.5f);
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText ("?", box.toNearestInt(), juce::Justification::centred, false);
}
