#pragma once

// What a gate run writes: the picture of the plug-in's window, every track
// rendered through its own instance into a file of the input's format, rate,
// channels, length and bit depth, the hits, the kept hits as MIDI and the
// project. Each is written under a hidden temporary name beside its place
// and appears there only when all of them are complete; whatever is not
// committed is deleted with the outputs.

#include "tool/lib/GateInputs.h"
#include "tool/lib/GateSession.h"
#include "tool/lib/Progress.h"

#include "analysis/Records.h"

#include <memory>
#include <vector>

namespace quorble
{
class GateOutputs
{
public:
    GateOutputs (GateInputs& inputs, GateSession& session, Progress& progress);
    ~GateOutputs();

    /** --png: the plug-in's window as the chosen track's instance shows it,
        made taller when its lanes would not fit. */
    void drawPicture (const quorbleara::Results& results);
    /** Every track through its own instance into its own file. The tracks
        render side by side, as a host's audio threads play tracks at once. */
    void renderTracks();
    /** --hits, --midi and --project, as asked. */
    void writeHits (const quorbleara::Results& results);
    void writeMidi (const quorbleara::Results& results);
    void writeProject();
    /** Puts every output in its place, unless the run was cancelled. */
    void commit();

private:
    class PendingFile;

    PendingFile& startFile (const juce::File& target);

    GateInputs& inputs;
    GateSession& session;
    Progress& progress;
    std::vector<std::unique_ptr<PendingFile>> pending;

    JUCE_DECLARE_NON_COPYABLE (GateOutputs)
};
} // namespace quorble
