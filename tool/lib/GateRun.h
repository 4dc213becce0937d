#pragma once

// `hushling gate`: plays the host for a set of drum tracks. Every file
// becomes one track with its own plug-in instance; the document controller
// analyses them as it would in a host, and each instance then renders its
// track offline into the output folder.

#include "tool/lib/Progress.h"
#include "tool/lib/ToolOptions.h"

#include "analysis/Records.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <ostream>
#include <vector>

namespace quorble
{
/** One input file, as far as it was read before the run. */
struct TrackFile
{
    juce::File input;
    juce::File output;
    juce::String name;          // the file name without its extension
    std::string id;             // the track key the controller uses
    juce::String formatName;
    double sampleRate = 0.0;
    int channels = 0;
    long long length = 0;           // the frames read: less than the header's when the file ends early
    long long headerLength = 0;     // the frames the header promises
    int bitsPerSample = 0;
    bool floatingPoint = false;
    Settings settings;          // as analysed and rendered
    juce::String summary;       // the summary line
};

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

/** Reads a file's header: its format, rate, channels and length. Fails with
    a reason for a missing, unreadable, non-audio or empty file, or one with
    more than 8 channels. */
bool inspectTrackFile (const juce::File& file, TrackFile& into, juce::String& reason);

/** Runs the gate command. Summary lines go to `out`, progress to `progress`.
    On any error, and when cancelled, nothing is left in the output folder or
    the other outputs that was not there before. Runs on the message thread,
    whose loop it runs while it waits for the analysis. */
GateOutcome runGate (const ToolOptions& options, Progress& progress, std::ostream& out);

/** A path of the command line, relative to the working folder. */
juce::File fileFromArgument (const juce::String& path);

/** The second line of --version: the plug-in the tool runs, as its ARA
    factory names itself ("plug-in: Hushling 1.4.3 by Orrinax Audio"). */
juce::String pluginVersionText();
} // namespace quorble
