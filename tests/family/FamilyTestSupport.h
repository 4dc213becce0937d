#pragma once

// Small helpers shared by the look-and-feel and widget tests: synthetic mouse
// events, a colour distance, and an off-screen picture of a component.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace familytest
{
/** A mouse event on c at (x, y) in c's coordinates, pressed at `down`. */
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y, juce::Point<float> down = { 1.0f, 1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys(),
                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, false);
}

/** Largest difference of the three colour channels. */
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

/** What `over` with the given alpha byte looks like on the opaque `under`. */
inline juce::Colour blended (juce::Colour under, juce::Colour over, int alpha)
{
    return under.overlaidWith (over.withAlpha ((juce::uint8) alpha));
}

/** Where pictures are kept for a person to look at. */
inline juce::File artifactsFolder()
{
    auto dir = juce::File (HUSHLING_BINARY_DIR).getChildFile ("test-artifacts").getChildFile ("family");
    dir.createDirectory();
    return dir;
}
} // namespace familytest
