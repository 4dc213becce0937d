#pragma once

// One sample rate for a session of files, in the tool and the app alike. A
// session recorded at one rate is the norm; a file at another is nearly
// always an export made with the wrong setting, and the bleed between mics
// is only compared on one time line. So every file at another rate than
// the rest is named, and nothing is gated or opened until it is fixed.

#include "tool/lib/GateInputs.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace quorble
{
/** One line naming every file whose rate differs from the session's, or
    empty when there is none: "'Hat.wav' and 'Vox.wav' are at 44100 Hz, the
    other 10 files at 48000 Hz: ...". The session's rate is `openRate` when
    above 0 (tracks already open), else the rate most of the files have (of
    rates as common, the first file's). */
juce::String mixedRatesProblem (const std::vector<TrackFile>& files, double openRate = 0.0);
} // namespace quorble
