/*
 * Turns the options of a run into a checked list of tracks with their output files, and throws a
 * RunError at the first problem. The constructor does the work in a fixed order: a project may
 * supply the inputs, inspecting them gives the tracks their names and ids, and then settings, the
 * picture's track and hand edits are looked up among those names. The output places come last,
 * since checking them is the first step that touches the disk. Folders made on the way disappear
 * again with the object unless keepCreatedFolders is called.
 */
#include "tool/lib/GateInputs.h"

#include "tool/lib/RunError.h"
#include "tool/lib/SessionRate.h"

#include "ara/TrackName.h"
#include "host/AudioFileCheck.h"
#include "shell/PluginProcessor.h"

#include <limits>
#include <map>

namespace quorble
{
/** The folders a run creates on its way to the output folder, removed again
    (when still empty) unless the run kept them: a run that fails after
    making the output folder, on a bad --hits path say, leaves nothing
    behind, as it found the disk. */
class GateInputs::CreatedFolders
{
public:
    // Walks up from the folder to the first one that exists and notes the missing ones, deepest
    // first: for a/b/c where only a exists, c and then b. It has to run before the folder is
    // created, or it would find nothing missing. The comparison with the parent ends the walk at
    // the root, which is its own parent.
    explicit CreatedFolders (const juce::File& folder)
    {
        for (auto f = folder; ! f.exists() && f.getParentDirectory() != f; f = f.getParentDirectory())
            missing.add (f);
    }

    ~CreatedFolders()
    {
        // Deepest first; deleting a folder that is not empty fails, and
        // leaves it and its parents alone.
        for (const auto& f : missing)
            if (! f.isDirectory() || f.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0 || ! f.deleteFile())
                break;
    }

    // With an empty list the destructor has nothing to remove.
    void keep() { missing.clear(); }

private:
    juce::Array<juce::File> missing;
};

namespace
{
/** A folder we can create and write into, or the reason why not. */
juce::String checkWritableFolder (const juce::File& folder)
{
    // An empty return means the folder can be used; any other text is the reason it cannot.
    if (folder.existsAsFile())
        return "output folder " + quoted (folder) + " is a file";
    if (! folder.isDirectory())
    {
        // Creates missing parents as well, the very folders that CreatedFolders has noted by then.
        const auto r = folder.createDirectory();
        if (r.failed())
            return "cannot create output folder " + quoted (folder) + ": " + r.getErrorMessage();
    }
    // hasWriteAccess() trusts permission bits, which root ignores and some
    // file systems fake: try it.
    const auto probe = folder.getNonexistentChildFile (".hushling-probe", ".tmp", false);
    // The probe has a name not yet in use, so no file of the user's is overwritten, and it is
    // deleted again at once.
    if (! probe.create().wasOk() || ! probe.existsAsFile())
        return "cannot write to output folder " + quoted (folder);
    probe.deleteFile();
    return {};
}

// Tests the folder of the file and leaves the file itself untouched. Unlike the output folder, a
// missing parent is not created but reported. An empty return means the file can be written.
juce::String checkWritableFile (const juce::File& file, const char* what)
{
    if (file.isDirectory())
        return juce::String (what) + " " + quoted (file) + " is a folder";
    const auto parent = file.getParentDirectory();
    if (! parent.isDirectory())
        return "cannot write " + juce::String (what) + " " + quoted (file) + ": its folder does not exist";
    const auto probe = parent.getNonexistentChildFile (".hushling-probe", ".tmp", false);
    if (! probe.create().wasOk() || ! probe.existsAsFile())
        return "cannot write " + juce::String (what) + " " + quoted (file) + ": its folder is not writable";
    probe.deleteFile();
    return {};
}
} // namespace

//==============================================================================
GateInputs::GateInputs (const ToolOptions& given) : options (given)
{
    // Comes before inspectFiles, which goes through options.inputs: without files on the command
    // line it is the project that fills that list.
    readProject();
    inspectFiles();

    // Everything the user got wrong is found before anything is written.
    outDir = fileFromArgument (options.outDir.isNotEmpty() ? options.outDir : juce::String ("gated"));
    // The output keeps the input's file name. inspectFiles has already refused two inputs whose
    // names differ only in case or extension, so two tracks cannot end up writing the same output.
    for (auto& t : files)
        t.output = outDir.getChildFile (t.input.getFileName());
    // Called only for its exception: a setting for an unknown track stops the run here, and the
    // index is not needed yet. The same goes for pictureTrack below.
    for (const auto& s : options.settings)
        trackNamed (s);
    pictureTrack();
    if (options.editsFile.isNotEmpty())
        readHandEdits();
    checkOutputPlaces();
}

// Defined here and not left to the compiler elsewhere, because deleting createdFolders needs the
// complete CreatedFolders type.
GateInputs::~GateInputs() = default;

void GateInputs::readProject()
{
    // The project is read first: without files on the command line, the
    // tracks it names are the input.
    projectPath = options.projectFile.isNotEmpty() ? fileFromArgument (options.projectFile) : juce::File();
    // A project that does not exist yet is no error as long as audio files are given;
    // checkOutputPlaces later tests that path as a place to write to.
    if (projectPath != juce::File() && projectPath.existsAsFile())
    {
        juce::String error;
        project = ProjectFile::read (projectPath, error);
        if (! project.has_value())
            throw RunError { exitBadInput, quoted (projectPath) + ": " + error };
        // Files on the command line take precedence over the project's tracks; the project still
        // provides its archive.
        if (options.inputs.isEmpty())
            for (const auto& f : project->tracks)
                options.inputs.add (f.getFullPathName());
    }
    if (options.inputs.isEmpty())
        throw RunError { exitBadInput, projectPath != juce::File() && projectPath.existsAsFile()
                                           ? quoted (projectPath) + ": the project names no tracks (give the audio files)"
                                           : quoted (projectPath) + ": no such project, and no audio files given" };
}

void GateInputs::inspectFiles()
{
    // Keyed by the lower-case name, so Kick.wav and kick.flac clash. findTrack falls back to
    // ignoring case, and could not tell such a pair apart. The file is kept as the value so that
    // the message can name both.
    std::map<juce::String, juce::File> byName;
    for (const auto& argument : options.inputs)
    {
        TrackFile t;
        juce::String reason;
        const auto file = fileFromArgument (argument);
        if (! inspectTrackFile (file, t, reason))
            throw RunError { exitBadInput, quoted (file) + ": " + reason };

        const auto key = t.name.toLowerCase();
        if (const auto it = byName.find (key); it != byName.end())
            throw RunError { exitBadInput, quoted (file) + ": a track named '" + t.name + "' is already given by "
                                              + quoted (it->second) + " (each track needs its own name)" };
        byName[key] = file;
        files.push_back (t);
    }
    // Two files whose names clean to one ("Tom 1", "Tom 1 [0123abcd]") are
    // two tracks, each with a name of its own.
    std::vector<std::string> names;
    for (const auto& t : files)
        names.push_back (t.name.toStdString());
    // Names go in and come back in file order, so index i below is the same track in both lists.
    names = quorbleara::ownTrackNames (names);
    for (size_t i = 0; i < files.size(); ++i)
    {
        files[i].trackName = juce::String::fromUTF8 (names[i].c_str());
        // The id is made from the cleaned name and the position in the list, so it depends on the
        // order of the inputs.
        files[i].id = quorbleara::trackKey (quorbleara::cleanTrackName (names[i]), (int) i);
    }

    // Needs the rates of all the files, hence after the loop.
    if (const auto problem = mixedRatesProblem (files); problem.isNotEmpty())
        throw RunError { exitBadInput, problem };
}

void GateInputs::readHandEdits()
{
    const auto file = fileFromArgument (options.editsFile);
    if (! file.existsAsFile())
        throw RunError { exitBadInput, quoted (file) + ": no such edits file" };
    juce::String error;
    const auto rows = parseHandEditsCsv (file.loadFileAsString(), error);
    if (! rows.has_value())
        throw RunError { exitBadInput, quoted (file) + " " + error };
    for (const auto& row : *rows)
    {
        const auto line = quoted (file) + " line " + juce::String (row.line) + ": ";
        const int i = findTrack (row.track);
        if (i < 0)
            throw RunError { exitBadInput, line + "no track named '" + row.track + "' " + trackList() };
        const auto& t = files[(size_t) i];
        // The end is exclusive: with 96000 samples at 48000 Hz, an edit at 2 s points at sample
        // 96000, one past the last, and is refused. Without a known rate the check is skipped.
        if (t.sampleRate > 0.0 && row.seconds * t.sampleRate >= (double) t.length)
            throw RunError { exitBadInput, line + "'" + row.track + "' has no audio at " + juce::String (row.seconds) + " s" };
    }
    // Stored only once each row has found its track and passed the length check.
    options.edits = *rows;
}

void GateInputs::checkOutputPlaces()
{
    // Happens when --out names the folder the input is in, because the file name stays the same.
    for (const auto& t : files)
        if (t.output == t.input)
            throw RunError { exitBadInput, quoted (t.input) + ": the output would overwrite the input (choose another --out)" };
    // Set before checkWritableFolder creates anything. As a member it is also destroyed when a
    // later check throws out of the constructor, and the new folders go with it.
    createdFolders = std::make_unique<CreatedFolders> (outDir);
    if (const auto e = checkWritableFolder (outDir); e.isNotEmpty())
        throw RunError { exitBadInput, e };
    // Checked after the output folder exists, so a hits file or picture placed inside a new output
    // folder finds its parent there.
    const std::pair<juce::String, const char*> extras[] = { { options.hitsFile, "the hits file" },
                                                            { options.midiFile, "the MIDI file" },
                                                            { options.projectFile, "the project" },
                                                            { options.pngFile, "the picture" } };
    for (const auto& [path, what] : extras)
        if (path.isNotEmpty())
            if (const auto e = checkWritableFile (fileFromArgument (path), what); e.isNotEmpty())
                throw RunError { exitBadInput, e };
}

// To be called once the run's folders are to stay. Without it they are removed along with this
// object, though only while they are empty.
void GateInputs::keepCreatedFolders()
{
    if (createdFolders != nullptr)
        createdFolders->keep();
}

//==============================================================================
const arahost::DocumentArchive* GateInputs::archive() const
{
    // Settings given directly win over the project's, and null means there are neither. The
    // pointer leads into this object's own members, so it must not outlive it.
    return options.settingsArchive.has_value() ? &*options.settingsArchive
         : project.has_value()                 ? &project->archive
                                               : nullptr;
}

juce::String GateInputs::archiveName() const
{
    // Chooses in the same order as archive, so that a message names the source really used; change
    // the two together.
    return options.settingsArchive.has_value() ? juce::String ("the settings") : quoted (projectPath);
}

int GateInputs::findTrack (const juce::String& name) const
{
    // The first pass wants an exact name or id, the second ignores case. An exact match further
    // down the list thus beats a looser one above it. The result is -1 when neither pass finds the
    // track.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto id = juce::String::fromUTF8 (files[i].id.c_str());
            const bool same = pass == 0 ? (name == files[i].name || name == id)
                                        : (name.equalsIgnoreCase (files[i].name) || name.equalsIgnoreCase (id));
            if (same)
                return (int) i;
        }
    return -1;
}

juce::String GateInputs::trackList() const
{
    juce::StringArray names;
    for (const auto& t : files)
        names.add ("'" + t.name + "'");
    return "(tracks: " + names.joinIntoString (", ") + ")";
}

size_t GateInputs::trackNamed (const TrackSetting& setting) const
{
    const int i = findTrack (setting.track);
    if (i < 0)
        throw RunError { exitBadInput, "--set \"" + setting.text + "\": no track named '" + setting.track + "' "
                                           + trackList() };
    return (size_t) i;
}

// With no track named the picture shows the first one. Index 0 exists, because readProject refuses
// an empty list of inputs.
size_t GateInputs::pictureTrack() const
{
    if (options.pngTrack.isEmpty())
        return 0;
    const int i = findTrack (options.pngTrack);
    if (i < 0)
        throw RunError { exitBadInput, "--png-track: no track named '" + options.pngTrack + "' " + trackList() };
    return (size_t) i;
}

//==============================================================================
juce::File fileFromArgument (const juce::String& path)
{
    // A relative path counts from the current folder; an absolute one is taken as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Goes from the cheap checks to opening the file, and the first that fails sets the reason. The
// comma in each return stores the text and then yields false. Nothing is written to into until the
// checks have passed.
bool inspectTrackFile (const juce::File& file, TrackFile& into, juce::String& reason)
{
    if (file.isDirectory())
        return (reason = "is a folder, not an audio file"), false;
    if (! file.existsAsFile())
        return (reason = "no such file"), false;
    if (file.getSize() == 0)
        return (reason = "the file is empty"), false;

    AudioFormats formats;
    juce::String damage;
    const auto reader = arahost::createCheckedReader (formats, file, damage);
    // Asked before the null test, so that a damaged file gets its own reason and not the general
    // one below.
    if (damage.isNotEmpty())
        return (reason = damage), false;
    if (reader == nullptr)
        return (reason = "not an audio file Hushling reads (wav, flac, aiff, ogg), or unreadable"), false;
    if (reader->lengthInSamples <= 0)
        return (reason = "the file holds no audio (0 samples)"), false;
    // Unsigned: a damaged header's channel count read as a negative short
    // comes out as billions, which an int would turn negative again.
    constexpr auto maxChannels = QuorbleProcessor::maxChannels;
    if (reader->numChannels == 0 || reader->numChannels > (unsigned int) maxChannels)
        return (reason = "has " + juce::String (reader->numChannels) + " channels; at most "
                         + juce::String (maxChannels) + " are supported"), false;
    // Written as "not greater" so that a rate that is not a number is refused too, which a plain
    // <= 0 would let through.
    if (! (reader->sampleRate > 0.0))
        return (reason = "has no sample rate"), false;
    // Keeps the sample count within an int: 2147483647 samples, about 12.4 hours at 48000 Hz.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return (reason = "is too long"), false;

    into.input = file;
    into.name = file.getFileNameWithoutExtension();
    into.formatName = reader->getFormatName();
    into.sampleRate = reader->sampleRate;
    into.channels = (int) reader->numChannels;
    into.length = into.headerLength = reader->lengthInSamples;
    into.bitsPerSample = (int) reader->bitsPerSample;
    into.floatingPoint = reader->usesFloatingPointData;
    return true;
}
} // namespace quorble
