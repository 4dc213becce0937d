/*
 * Draws a ring with a half disc inside it. JUCE measures pie angles clockwise from the top, so 0
 * to pi covers the right half; its 2.5 inset leaves a gap of 1 inside the ring.
 */
#include "family/ThemeButton.h"

#include "family/FamilyLookAndFeel.h"

ThemeButton::ThemeButton() : juce::Button ("Theme")
{
}

void ThemeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto p = familyPalette (*this);
    const juce::Point<float> box ((float) (getWidth() - 16) / 2.0f, (float) (getHeight() - 16) / 2.0f);

    g.setColour (highlighted || down ? p.text : p.textMuted);
    g.drawEllipse (box.x + 0.75f, box.y + 0.75f, 14.5f, 14.5f, 1.5f);

    juce::Path half;
    half.addPieSegment (box.x + 2.5f, box.y + 2.5f, 11.0f, 11.0f, 0.0f, juce::MathConstants<float>::pi, 0.0f);
    g.fillPath (half);
}
