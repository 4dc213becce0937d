#pragma once

// The text under the drum switch that tells what the analysis found on the
// track whose settings the editor shows.

#include "analysis/Records.h"

#include <juce_core/juce_core.h>

#include <string>

namespace quorble
{
/** "KICK IN: 212 kick hits found (pitch 58 Hz, found by itself). 14 refused:
    louder in another drum's mic. 3 too quiet. 2 decided by hand." for a
    lane with levels, with "(kind guessed: snare; set it if it is not)"
    after the name of a track whose name says no kind, and "(no snare top to
    follow: gated on its own hits)" after a snare bottom's that has none. A
    track that is not a drum is told so: "OH L (not a drum: its name says
    overhead): left out of the analysis and never gated, ...". The lane's
    own message for a lane without levels. */
juce::String laneSummaryText (const DisplayLane& lane);

/** "kind guessed: snare; set it if it is not", for a lane whose kind is
    only the guess. */
juce::String kindGuessedText (const DisplayLane& lane);

/** "not a drum: its name says overhead", or "set to not a drum", for the
    lane of a track that is not a drum. */
juce::String notADrumText (const DisplayLane& lane);

/** The summary for the track with the given key: its lane's text, a note
    that it is not analysed yet, or nothing without data. */
juce::String summaryText (const DisplayData* data, const std::string& trackKey);
} // namespace quorble
