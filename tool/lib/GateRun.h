#pragma once

// `hushling gate`: plays the host for a set of drum tracks. Every file
// becomes one track with its own plug-in instance; the plug-in analyses them
// as it would in a host, and each instance then renders its track offline
// into the output folder. The run in three rooms: its inputs read and checked
// (GateInputs), the session of our host with the tracks and the wait for the
// analysis (GateSession), and what it writes (GateOutputs).

#include "tool/lib/GateInputs.h"
#include "tool/lib/Progress.h"
#include "tool/lib/ToolOptions.h"

#include "analysis/Records.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <ostream>
#include <vector>

namespace quorble
{
struct GateOutcome
{
    int exitCode = exitOk;
    juce::String error;         // one line, when exitCode is not exitOk
    bool cancelled = false;     // the progress's isCancelled stopped it (nothing written)
    std::vector<TrackFile> tracks;
    std::shared_ptr<const quorbleara::Results> results;
    double analyseSeconds = 0.0;
    double renderSeconds = 0.0;
};

/** Runs the gate command. Summary lines go to `out`, progress to `progress`.
    On any error, and when cancelled, nothing is left in the output folder or
    the other outputs that was not there before. Runs on the message thread,
    whose loop it runs while it waits for the analysis. */
GateOutcome runGate (const ToolOptions& options, Progress& progress, std::ostream& out);

/** The second line of --version: the plug-in the tool runs, as its ARA
    factory names itself ("plug-in: Hushling 1.4.3 by Orrinax Audio"). */
juce::String pluginVersionText();
} // namespace quorble
