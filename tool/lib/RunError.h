#pragma once

// A failure that ends a gate run, with its exit code and the one line that
// says why. The inputs, the session and the outputs throw it; runGate turns
// it into the run's outcome, after everything half done has been undone.

#include "tool/lib/Progress.h"
#include "tool/lib/ToolOptions.h"

#include <juce_core/juce_core.h>

namespace quorble
{
struct RunError
{
    int exitCode;
    juce::String message;
};

/** A file as messages name it: its full path in quotes. */
inline juce::String quoted (const juce::File& f)
{
    return "'" + f.getFullPathName() + "'";
}

/** Ends the run when the progress's owner cancelled it. */
inline void stopIfCancelled (const Progress& progress)
{
    if (progress.cancelled())
        throw RunError { exitFailure, "cancelled" };
}
} // namespace quorble
