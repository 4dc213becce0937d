/*
 * Builds the text that tells what the analysis found on one track. summaryText looks the track up
 * by key and hands its lane to laneSummaryText, which returns early for a lane without levels or
 * one that is no drum, and otherwise appends counts to one string. No state is kept between calls.
 */
#include "editor/SummaryText.h"

namespace quorble
{
juce::String laneSummaryText (const DisplayLane& lane)
{
    // Tested before the drum kind, so a non-drum lane without levels also shows its own message.
    if (! lane.hasLevels)
        return lane.message;

    juce::String text = juce::String::fromUTF8 (lane.name.c_str()).toUpperCase();
    if (! isDrum (lane.settings.drum))
        return text + " (" + notADrumText (lane) + "): left out of the analysis and never gated, it plays as it comes. "
                      "Pick its drum to gate it.";
    // First, where it is read before the counts it explains.
    if (lane.kindGuessed)
        text << " (" << kindGuessedText (lane) << ")";
    if (lane.noSnareTop)
        text << " (no snare top to follow: gated on its own hits)";
    text << ": " + juce::String (lane.hitCount)
                      + " " + drumWord (lane.settings.drum) + " hits found (pitch "
                      + juce::String (juce::roundToInt (lane.pitchHz)) + " Hz";
    // The negated test also counts zero, negative and NaN as no focus set.
    if (! (lane.settings.focusHz > 0.0f))
        text << ", found by itself";
    text << ").";

    // Counts of zero are left out, so a lane with 212 hits and nothing refused ends after the
    // pitch.
    if (lane.louderCount > 0)
        text << " " << lane.louderCount << " refused: louder in another drum's mic.";
    if (lane.shapeCount > 0)
        text << " " << lane.shapeCount << " refused: not the sound of this drum.";
    if (lane.quietCount > 0)
        text << " " << lane.quietCount << " too quiet.";
    if (lane.handCount > 0)
        text << " " << lane.handCount << " decided by hand.";
    return text;
}

juce::String kindGuessedText (const DisplayLane& lane)
{
    return juce::String ("kind guessed: ") + drumWord (lane.settings.drum) + "; set it if it is not";
}

juce::String notADrumText (const DisplayLane& lane)
{
    return lane.notDrum.empty() ? juce::String ("set to not a drum")
                                : "not a drum: its name says " + juce::String::fromUTF8 (lane.notDrum.c_str());
}

juce::String summaryText (const DisplayData* data, const std::string& trackKey)
{
    if (data == nullptr || data->lanes.empty())
        return {};
    for (const auto& lane : data->lanes)
        if (lane.id == trackKey)
            return laneSummaryText (lane);
    // An empty key that matches no lane gives no text; only a named track gets the note.
    return trackKey.empty() ? juce::String() : juce::String ("This track is not among the analysed ones yet.");
}
} // namespace quorble
