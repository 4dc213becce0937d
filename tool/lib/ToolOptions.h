#pragma once

// The hushling command line: what the user asked for, read from the
// arguments, and the track settings given with --set.

#include "analysis/Settings.h"
#include "host/DocumentArchive.h"
#include "tool/lib/HandEditsCsv.h"
#include "shell/UserOptions.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace arahost
{
class ScriptedHost;
class HostAudioSource;
} // namespace arahost

namespace quorble
{
/** Exit codes of the tool. */
enum ExitCode : int
{
    exitOk = 0,
    exitFailure = 1,  // something went wrong while running
    exitBadInput = 2  // bad command line, bad input file or bad setting
};

/** One --set: the track it names and the values it gives, each optional. */
struct TrackSetting
{
    juce::String text;   // as the user wrote it, for error messages
    juce::String track;
    std::optional<Drum> drum;
    std::optional<float> focusHz;   // 0 = Auto
    std::optional<float> sensitivityDb;
    std::optional<float> tailMs;
    std::optional<float> depthDb;
    std::optional<float> cleanPercent;
};

struct ToolOptions
{
    enum class Command { help, version, gate, demo };

    Command command = Command::help;
    juce::StringArray inputs;        // gate: the files; demo: at most the folder
    juce::String outDir;             // empty: gated/ (gate) or <folder>/gated (demo)
    std::vector<TrackSetting> settings;
    bool listen = false;
    juce::String hitsFile;
    juce::String midiFile;
    juce::String projectFile;
    juce::String editsFile;          // --edits: hand edits as CSV
    std::vector<HandEditRow> edits;  // read from editsFile when the run starts
    /** Settings to start from, as the plug-in's document archive: the app's
        export hands over its document this way. Not a command-line option. */
    std::optional<arahost::DocumentArchive> settingsArchive;
    bool quiet = false;
    bool strict = false;             // a file that ends before its header says is bad input, not a warning
    bool allowIncomplete = false;    // a track the analysis could not read is a warning, not a failure
    /** The compression level of FLAC outputs: FLAC's own default, which
        writes files about 1 % larger than its highest level, which takes
        1.7 times as long. */
    int flacLevel = 5;
    /** Told of the host and every track's audio source (in the tracks' order)
        once the document is made, before anything is measured: tests play a
        host whose reads fail this way. Not a command-line option. */
    std::function<void (arahost::ScriptedHost&, const std::vector<arahost::HostAudioSource*>&)> hostReady;

    // --png: a picture of the plug-in's window as one track's instance shows it.
    juce::String pngFile;
    juce::String pngTrack;           // empty: the first file's track
    bool dark = false;
    int pngWidth = quorbledefaults::defaultWidth;
    int pngHeight = quorbledefaults::defaultHeight;
};

/** Reads a --set value "TRACK:key=value,...". Fails with a one-line reason
    for an unknown key, a value that is not a number or is out of the knob's
    range, or a missing track name. */
std::optional<TrackSetting> parseTrackSetting (const juce::String& text, juce::String& error);

/** A track's settings with a --set applied. Naming a drum starts from that
    drum's defaults, so a track made a tom gets a tom's tail and clean. */
Settings applyTrackSetting (Settings base, const TrackSetting& setting);

/** Reads a --size value "WIDTHxHEIGHT" within the editor's limits (640x560
    to 2400x1600). Fails with a one-line reason for a malformed or
    out-of-range size. */
std::optional<juce::Point<int>> parseEditorSize (const juce::String& text, juce::String& error);

struct ParsedCommandLine
{
    std::optional<ToolOptions> options; // absent on error
    juce::String error;
};

/** Reads the arguments after the program name. */
ParsedCommandLine parseCommandLine (const juce::StringArray& args);

/** The text of --help, with the exit codes. */
juce::String helpText();

/** The first line --version prints: "hushling " and the version (the
    second names the plug-in, pluginVersionText()). */
juce::String versionText();
} // namespace quorble
