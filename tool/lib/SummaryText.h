#pragma once

// The one-line summary of what the analysis found on a drum mic, as the
// plug-in's window shows it for the shown track.

#include "analysis/Records.h"

#include <juce_core/juce_core.h>

namespace quorble
{
/** "KICK IN: 212 kick hits found (pitch 58 Hz, found by itself). 14 refused:
    louder in another drum's mic. 3 too quiet." for a lane with levels, the
    lane's own message otherwise. */
juce::String summaryText (const DisplayLane& lane);
} // namespace quorble
