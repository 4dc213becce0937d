/*
 * Puts a lane's analysis counts into one line of text, adding a sentence for each kind of refused
 * hit that occurred. A lane without levels has nothing to count, so its own message is returned
 * instead.
 */
#include "tool/lib/SummaryText.h"

namespace quorble
{
juce::String summaryText (const DisplayLane& lane)
{
    if (! lane.hasLevels)
        return lane.message;

    juce::String text = juce::String::fromUTF8 (lane.name.c_str()).toUpperCase() + ": " + juce::String (lane.hitCount)
                      + " " + drumWord (lane.settings.drum) + " hits found (pitch "
                      + juce::String (juce::roundToInt (lane.pitchHz)) + " Hz";
    // A focus of 0 means the pitch was left on auto.
    if (! (lane.settings.focusHz > 0.0f))
        text << ", found by itself";
    text << ").";

    if (lane.louderCount > 0)
        text << " " << lane.louderCount << " refused: louder in another drum's mic.";
    if (lane.shapeCount > 0)
        text << " " << lane.shapeCount << " refused: not the sound of this drum.";
    if (lane.quietCount > 0)
        text << " " << lane.quietCount << " too quiet.";
    return text;
}
} // namespace quorble
