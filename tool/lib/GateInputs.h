#pragma once

// What a gate run reads and checks before anything is written: the project
// (whose tracks are the input when no files are given), every input file's
// header, the tracks that --set, --edits and --png-track name, and the
// places of the output folder and the other outputs.

#include "tool/lib/ProjectFile.h"
#include "tool/lib/ToolOptions.h"

#include "analysis/Settings.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorble
{
/** One input file, as far as it was read before the run. */
struct TrackFile
{
    juce::File input;
    juce::File output;
    juce::String name;          // the file name without its extension
    juce::String trackName;     // what its track is called: the name cleaned, made distinct ("Tom 1 (2)")
    std::string id;             // the track's id in the document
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

/** Every format the tool reads and writes: wav, aiff, flac, ogg. */
struct AudioFormats : juce::AudioFormatManager
{
    AudioFormats() { registerBasicFormats(); }
};

/** Reads a file's header: its format, rate, channels and length. Fails with
    a reason for a missing, unreadable, non-audio or empty file, or one with
    more than 8 channels. */
bool inspectTrackFile (const juce::File& file, TrackFile& into, juce::String& reason);

/** A path of the command line, relative to the working folder. */
juce::File fileFromArgument (const juce::String& path);

class GateInputs
{
public:
    /** Reads and checks everything the options name. The first thing wrong
        is thrown as a RunError, and nothing is written then; an output folder
        made to check that it can be written is removed again with the inputs
        unless the run keeps it. */
    explicit GateInputs (const ToolOptions& given);
    ~GateInputs();

    ToolOptions options;            // as given, with the project's tracks and the --edits rows
    std::vector<TrackFile> files;   // in the order given, each with its output
    juce::File outDir;
    juce::File projectPath;         // --project's file, which need not exist yet

    /** The settings to start from: those handed over, else the project's;
        null when there are none. */
    const arahost::DocumentArchive* archive() const;
    /** How messages name that archive. */
    juce::String archiveName() const;

    /** The index of the track a name given on the command line names: its
        name or id, exactly, else ignoring case; -1 when none. */
    int findTrack (const juce::String& name) const;
    /** The index of the track a --set names (one does: checked on reading). */
    size_t trackNamed (const TrackSetting& setting) const;
    /** The index of the track whose instance --png pictures. */
    size_t pictureTrack() const;

    /** The run succeeded: the folders made for its outputs stay. */
    void keepCreatedFolders();

private:
    class CreatedFolders;

    void readProject();
    void inspectFiles();
    void readHandEdits();
    void checkOutputPlaces();
    juce::String trackList() const;

    std::optional<ProjectFile> project;
    std::unique_ptr<CreatedFolders> createdFolders;

    JUCE_DECLARE_NON_COPYABLE (GateInputs)
};
} // namespace quorble
