#include "tool/lib/GateRun.h"
#include "host/AudioFileCheck.h"
#include "host/ChannelLayout.h"

#include "tool/lib/EditorPicture.h"
#include "tool/lib/HitsCsv.h"
#include "tool/lib/KeptHitsMidi.h"
#include "tool/lib/ProjectFile.h"

#include "ara/QuorbleDocumentController.h"
#include "ara/TrackName.h"
#include "ara/WorkerPool.h"
#include "host/ScriptedHost.h"
#include "editor/SummaryText.h"
#include "render/QuorblePlaybackRenderer.h"
#include "shell/Log.h"
#include "shell/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace quorble
{
namespace
{
constexpr int maxChannels = 8;
constexpr int blockSize = 512;

/** A failure that ends the run with its exit code and one-line message. */
struct RunError
{
    int exitCode;
    juce::String message;
};

juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

/** Ends the run when the progress's owner cancelled it. */
void stopIfCancelled (const Progress& progress)
{
    if (progress.cancelled())
        throw RunError { exitFailure, "cancelled" };
}

/** The end of the summary line of a track whose file ends early (the
    warning gave both lengths). */
juce::String readShortNote (const TrackFile& t)
{
    return t.length < t.headerLength ? " (its file ends early: gated as far as it could be read)" : "";
}

/** Every format the tool reads and writes: wav, aiff, flac, ogg. */
struct Formats : juce::AudioFormatManager
{
    Formats() { registerBasicFormats(); }
};

/** The format of the output's extension, else the one the input was read with. */
juce::AudioFormat* formatForWriting (Formats& formats, const TrackFile& track)
{
    if (auto* f = formats.findFormatForFileExtension (track.output.getFileExtension()))
        return f;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (formats.getKnownFormat (i)->getFormatName() == track.formatName)
            return formats.getKnownFormat (i);
    return nullptr;
}

/** The file's own bit depth when the format can write it, else the next
    deeper one, else the deepest there is. */
int bitDepthFor (juce::AudioFormat& format, const TrackFile& track)
{
    auto depths = format.getPossibleBitDepths();
    if (depths.isEmpty())
        return 16;
    depths.sort();
    if (track.bitsPerSample > 0)
        for (int d : depths)
            if (d >= track.bitsPerSample)
                return d;
    return depths.getLast();
}

/** Writes under a hidden temporary name beside the target; the target only
    appears, complete, on commit. Anything not committed is deleted. */
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target)
        : temp (target, juce::TemporaryFile::useHiddenFile) {}

    const juce::File& file() const { return temp.getFile(); }
    const juce::File& target() const { return temp.getTargetFile(); }
    bool commit() { return temp.overwriteTargetFileWithTemporary(); }

private:
    juce::TemporaryFile temp;
};

/** The folders a run creates on its way to the output folder, removed again
    (when still empty) unless the run kept them: a run that fails after
    making the output folder, on a bad --hits path say, leaves nothing
    behind, as it found the disk. */
class CreatedFolders
{
public:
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

    void keep() { missing.clear(); }

private:
    juce::Array<juce::File> missing;
};

/** A folder we can create and write into, or the reason why not. */
juce::String checkWritableFolder (const juce::File& folder)
{
    if (folder.existsAsFile())
        return "output folder " + quoted (folder) + " is a file";
    if (! folder.isDirectory())
    {
        const auto r = folder.createDirectory();
        if (r.failed())
            return "cannot create output folder " + quoted (folder) + ": " + r.getErrorMessage();
    }
    // hasWriteAccess() trusts permission bits, which root ignores and some
    // file systems fake: try it.
    const auto probe = folder.getNonexistentChildFile (".hushling-probe", ".tmp", false);
    if (! probe.create().wasOk() || ! probe.existsAsFile())
        return "cannot write to output folder " + quoted (folder);
    probe.deleteFile();
    return {};
}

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

/** The host's play head while the tool renders: playing, at the sample the
    next block starts on. */
class OfflinePlayHead : public juce::AudioPlayHead
{
public:
    explicit OfflinePlayHead (double rate) : sampleRate (rate) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (position);
        info.setTimeInSeconds ((double) position / sampleRate);
        info.setIsPlaying (true);
        return info;
    }

    juce::int64 position = 0;
    double sampleRate;
};

/** The document as a host holds it: the scripted host, one track per file
    and one bound instance per track. Instances are unbound and the document
    closed before the instances go, as a host closing a project does. */
struct Session
{
    struct HostTrack
    {
        arahost::HostRegionSequence* sequence = nullptr;
        arahost::HostPlaybackRegion* region = nullptr;
        std::unique_ptr<QuorbleProcessor> processor;
        std::unique_ptr<OfflinePlayHead> playHead;
        bool throughProcessor = true;
    };

    std::vector<HostTrack> tracks;
    std::unique_ptr<arahost::ScriptedHost> host = std::make_unique<arahost::ScriptedHost> (createARAFactory());
    quorbleara::QuorbleDocumentController& controller = *host->specialisation<quorbleara::QuorbleDocumentController>();

    ~Session()
    {
        for (auto& t : tracks)
        {
            if (t.processor == nullptr)
                continue;
            t.processor->releaseResources();
            t.processor->setPlayHead (nullptr);
        }
        host->destroyDocumentController();
        host.reset();
        tracks.clear();
    }
};

/** Sets an instance up as a host does for an offline render of the file:
    non-realtime, the file's channels and rate, our play head. */
void prepareOffline (arahost::ScriptedHost& host, Session::HostTrack& track, const TrackFile& file)
{
    auto& processor = *track.processor;
    auto* renderer = processor.getPlaybackRenderer<quorbleara::QuorblePlaybackRenderer>();
    if (renderer == nullptr)
        throw RunError { exitFailure, "'" + file.name + "' has no playback renderer" };

    track.playHead = std::make_unique<OfflinePlayHead> (file.sampleRate);
    processor.setNonRealtime (true);

    // The processor's buses are mono or stereo; a file of more channels is
    // rendered by the instance's playback renderer directly, which plays up
    // to 8 channels the same way.
    track.throughProcessor = file.channels <= 2;
    if (track.throughProcessor)
    {
        if (! processor.setBusesLayout (arahost::monoOrStereoLayout (file.channels)))
            throw RunError { exitFailure, "'" + file.name + "': the plug-in refused " + juce::String (file.channels) + " channels" };
        processor.setPlayHead (track.playHead.get());
    }
    // The instance renders offline (set above): prepared through the host,
    // it prepares its renderer to read its source directly rather than
    // through a read-ahead it would wait for. A renderer played directly is
    // prepared so itself.
    if (track.throughProcessor)
        host.prepare (processor, file.sampleRate, blockSize);
    else
        renderer->prepareToPlay (file.sampleRate, blockSize, file.channels, juce::AudioProcessor::ProcessingPrecision::singlePrecision,
                                 juce::ARARenderer::AlwaysNonRealtime::yes);
}

std::vector<TrackFile> inspectInputs (const ToolOptions& options)
{
    std::vector<TrackFile> files;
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
        t.id = quorbleara::trackKey (quorbleara::cleanTrackName (t.name.toStdString()), (int) files.size());
        files.push_back (t);
    }
    return files;
}

/** The index of the track a name given on the command line names: its name
    or id, exactly, else ignoring case; -1 when none. */
int findTrack (const std::vector<TrackFile>& tracks, const juce::String& name)
{
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            const auto id = juce::String::fromUTF8 (tracks[i].id.c_str());
            const bool same = pass == 0 ? (name == tracks[i].name || name == id)
                                        : (name.equalsIgnoreCase (tracks[i].name) || name.equalsIgnoreCase (id));
            if (same)
                return (int) i;
        }
    return -1;
}

juce::String trackList (const std::vector<TrackFile>& tracks)
{
    juce::StringArray names;
    for (const auto& t : tracks)
        names.add ("'" + t.name + "'");
    return "(tracks: " + names.joinIntoString (", ") + ")";
}

/** The index of the track a --set names. */
size_t trackNamed (const std::vector<TrackFile>& tracks, const TrackSetting& setting)
{
    const int i = findTrack (tracks, setting.track);
    if (i < 0)
        throw RunError { exitBadInput, "--set \"" + setting.text + "\": no track named '" + setting.track + "' "
                                           + trackList (tracks) };
    return (size_t) i;
}

/** The rows of an --edits file, every track they name among the tracks. */
std::vector<HandEditRow> readHandEdits (const juce::File& file, const std::vector<TrackFile>& tracks)
{
    if (! file.existsAsFile())
        throw RunError { exitBadInput, quoted (file) + ": no such edits file" };
    juce::String error;
    const auto rows = parseHandEditsCsv (file.loadFileAsString(), error);
    if (! rows.has_value())
        throw RunError { exitBadInput, quoted (file) + " " + error };
    for (const auto& row : *rows)
    {
        const auto line = quoted (file) + " line " + juce::String (row.line) + ": ";
        const int i = findTrack (tracks, row.track);
        if (i < 0)
            throw RunError { exitBadInput, line + "no track named '" + row.track + "' " + trackList (tracks) };
        const auto& t = tracks[(size_t) i];
        if (t.sampleRate > 0.0 && row.seconds * t.sampleRate >= (double) t.length)
            throw RunError { exitBadInput, line + "'" + row.track + "' has no audio at " + juce::String (row.seconds) + " s" };
    }
    return *rows;
}

/** The index of the track whose instance --png pictures. */
size_t pictureTrack (const std::vector<TrackFile>& tracks, const ToolOptions& options)
{
    if (options.pngTrack.isEmpty())
        return 0;
    const int i = findTrack (tracks, options.pngTrack);
    if (i < 0)
        throw RunError { exitBadInput, "--png-track: no track named '" + options.pngTrack + "' " + trackList (tracks) };
    return (size_t) i;
}

/** The controller's schedule at the tool's pace: nobody edits the document
    while the tool works, so measuring starts at once after its edits, and
    the tool has nothing else to do, so the steps come every few
    milliseconds rather than every 100 ms. */
void setToolPace (quorbleara::QuorbleDocumentController& controller)
{
    quorbleara::QuorbleDocumentController::Pace pace;
    pace.tickMs = 4;
    pace.quietAfterEditMs = 0;
    pace.levelsEveryTicks = 1;
    controller.setPace (pace);
}

/** Lets the controller's schedule take the steps that are due. */
void stepSchedule()
{
    arahost::ScriptedHost::runMessageThread (1);
}

void buildDocument (Session& session, std::vector<TrackFile>& files, const arahost::DocumentArchive* archive,
                    const juce::String& archiveName, const ToolOptions& options, Progress& progress)
{
    auto& host = *session.host;
    auto& controller = session.controller;
    setToolPace (controller);

    if (archive != nullptr && ! restoreSettingsArchive (host, *archive))
        throw RunError { exitBadInput, archiveName + ": not a Hushling project (or one from a newer version)" };

    // Decoding is most of the reading: the files are decoded side by side,
    // and each decoded buffer is handed to the host as it is, never copied.
    progress.stage ("reading", juce::String ((int) files.size()) + (files.size() == 1 ? " file" : " files"));
    std::vector<arahost::AudioFileContents> decoded (files.size());
    quorbleara::WorkerPool (quorbleara::WorkerPool::cores()).forEach (files.size(), [&] (size_t i)
    {
        decoded[i] = arahost::readAudioFile (files[i].input);
    });
    stopIfCancelled (progress);
    for (size_t i = 0; i < files.size(); ++i)
    {
        auto& t = files[i];
        const auto& d = decoded[i];
        if (d.error.isNotEmpty())
            throw RunError { exitBadInput, quoted (t.input) + ": " + d.error };
        if (d.lengths.endsEarly())
        {
            if (options.strict)
                throw RunError { exitBadInput, quoted (t.input) + ": " + arahost::endsEarlyText (d.lengths) + " (--strict)" };
            progress.warn ("'" + t.input.getFileName() + "' " + arahost::endsEarlyText (d.lengths));
            t.length = d.lengths.readable;
        }
    }

    std::vector<arahost::HostAudioSource*> sources;
    {
        arahost::ScriptedHost::EditScope edit (host);
        for (size_t i = 0; i < files.size(); ++i)
        {
            auto& t = files[i];
            auto* source = host.adoptSource (t.input.getFileName(), std::move (decoded[i].samples), decoded[i].lengths.sampleRate);
            // Named by its file, which names one track: hand edits saved in a
            // project find their audio again however the tracks are opened.
            host.setPersistentID (source, "file:" + t.input.getFileName());
            sources.push_back (source);
            auto* modification = host.addModification (source, t.name);
            Session::HostTrack track;
            track.sequence = host.addSequence (t.name, (int) i);
            const double seconds = (double) t.length / t.sampleRate;
            track.region = host.addRegion (modification, track.sequence, 0.0, seconds, 0.0, seconds, t.name);
            session.tracks.push_back (std::move (track));
        }
        progress.update (1.0);
    }
    if (options.hostReady)
        options.hostReady (host, sources);

    // Every track's settings go into the document, so the saved project holds
    // all of them, not only those that differ from the defaults.
    for (auto& t : files)
        t.settings = controller.getSettings (t.id, quorbleara::guessDrum (quorbleara::cleanTrackName (t.name.toStdString())));
    for (const auto& s : options.settings)
    {
        auto& t = files[trackNamed (files, s)];
        t.settings = applyTrackSetting (t.settings, s);
    }
    for (const auto& t : files)
        controller.setSettings (t.id, t.settings);
    for (const auto& e : options.edits)
        if (! controller.editHitAt (files[(size_t) findTrack (files, e.track)].id, e.seconds, e.action))
            throw RunError { exitBadInput, quoted (fileFromArgument (options.editsFile)) + " line " + juce::String (e.line) + ": '"
                                               + e.track + "' has no audio at " + juce::String (e.seconds) + " s" };
    controller.setListen (options.listen);

    // Measuring needs only the sources: it runs on the controller's thread
    // while the instances are made and bound here.
    stepSchedule();

    for (size_t i = 0; i < files.size(); ++i)
    {
        auto& track = session.tracks[i];
        track.processor = std::make_unique<QuorbleProcessor>();
        track.processor->setOneTrackHint ("give hushling every drum mic's file");
        if (! host.bind (*track.processor))
            throw RunError { exitFailure, "could not bind the plug-in instance of '" + files[i].name + "'" };
        // Its region first: a renderer's regions change only while it is not
        // prepared. Prepared for offline rendering then, so nothing is read
        // ahead on a thread that a non-realtime render never needs to wait for.
        host.assignRegion (*track.processor, track.region);
        prepareOffline (host, track, files[i]);
        // The schedule steps between instances: the analysis starts as soon
        // as every source is measured, while the rest are bound.
        stepSchedule();
    }
}

void analyse (Session& session, const std::vector<TrackFile>& files, Progress& progress)
{
    auto& controller = session.controller;
    const auto n = (int32_t) files.size();

    double totalSeconds = 0.0;
    for (const auto& t : files)
        totalSeconds += (double) t.length / t.sampleRate;
    const double timeoutSeconds = 120.0 + 4.0 * totalSeconds;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    progress.stage ("measuring", juce::String (n) + (n == 1 ? " track" : " tracks"));
    bool finding = false;
    for (;;)
    {
        // The controller's schedule steps at the tool's pace while the
        // message loop runs.
        arahost::ScriptedHost::runMessageThread (5);
        stopIfCancelled (progress);

        const auto results = controller.currentResults();
        const bool analysing = controller.analysing.load();
        const int32_t measured = controller.measuredTrackCount.load();
        if (results != nullptr && ! analysing && measured == n && (int32_t) results->display.lanes.size() == n)
            break;

        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        if (elapsed > timeoutSeconds)
            throw RunError { exitFailure, "the analysis did not finish within " + juce::String (juce::roundToInt (timeoutSeconds))
                                              + " s (see the log: " + quorblelog::logFile().getFullPathName() + ")" };

        if (measured < n)
            progress.update ((double) measured / n, juce::String (measured) + " of " + juce::String (n));
        else if (! finding)
        {
            finding = true;
            progress.update (1.0, juce::String (n) + " of " + juce::String (n));
            progress.stage ("finding the hits");
        }
        else
            // The analysis tells nobody how far it is: the bar creeps towards
            // the end over about two seconds of work per minute of audio.
            progress.update (1.0 - std::exp (-elapsed / std::max (2.0, totalSeconds / 30.0)),
                             juce::String (elapsed, 1) + " s");
    }
    if (! finding)
        progress.stage ("finding the hits");
    progress.update (1.0, "done");
}

/** Renders every track through its own instance into its own writer, on
    the threads of a pool (the pool's threads play the host's audio threads).

    Each track is rendered in chunks of whole blocks and each chunk written
    once the chunks before it are, by whichever thread is free: a file is
    encoded while the next chunk of its track renders, and at the end, with
    fewer tracks left than threads, the last track's rendering and encoding
    still share them. Every instance renders its blocks one after another,
    exactly as on one thread, and every writer gets the same blocks in the
    same order and sizes: the files are the same whichever thread did what. */
class TrackRenders
{
public:
    using Report = std::function<void (size_t track, double fraction, bool starting)>;

    TrackRenders (Session& s, const std::vector<TrackFile>& f, std::vector<std::unique_ptr<juce::AudioFormatWriter>>& w,
                  Report r)
        : session (s), files (f), writers (w), report (std::move (r)), tracks (f.size())
    {
    }

    /** Runs until every track is written; throws the first failure (a
        cancelled run among them), after every thread has stopped. */
    void run (quorbleara::WorkerPool& pool)
    {
        pool.forEach ((size_t) pool.threads(), [this] (size_t) { work(); });
        if (failure != nullptr)
            std::rethrow_exception (failure);
    }

private:
    static constexpr int blocksPerChunk = 32;
    static constexpr size_t chunksAhead = 4; // rendered and not yet written, per track

    struct Chunk
    {
        juce::AudioBuffer<float> samples;
        long long start = 0;
        int length = 0;
    };

    struct Track
    {
        bool started = false, rendering = false, writing = false;
        long long rendered = 0; // samples rendered so far
        std::deque<std::unique_ptr<Chunk>> ready; // rendered, waiting to be written, in order
        std::vector<std::unique_ptr<Chunk>> spare;
        // Set with the first chunk, read with the last: the chunks' hand-over
        // under the lock orders the two.
        int readFailuresBefore = 0;
    };

    struct Task
    {
        enum { none, render, write } kind = none;
        size_t track = 0;
        std::unique_ptr<Chunk> chunk;
    };

    Session& session;
    const std::vector<TrackFile>& files;
    std::vector<std::unique_ptr<juce::AudioFormatWriter>>& writers;
    const Report report;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Track> tracks;
    size_t finished = 0;
    std::exception_ptr failure;

    // Called with the lock held. Writing comes first, so rendered chunks do
    // not pile up; then the rendering of tracks already started, in order;
    // then the next track.
    Task pick()
    {
        Task t;
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            auto& k = tracks[i];
            if (! k.writing && ! k.ready.empty())
            {
                k.writing = true;
                t.kind = Task::write;
                t.track = i;
                t.chunk = std::move (k.ready.front());
                k.ready.pop_front();
                return t;
            }
        }
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            auto& k = tracks[i];
            if (k.started && ! k.rendering && k.rendered < files[i].length && k.ready.size() < chunksAhead)
            {
                k.rendering = true;
                t.kind = Task::render;
                t.track = i;
                return t;
            }
        }
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            auto& k = tracks[i];
            if (! k.started)
            {
                k.started = k.rendering = true;
                t.kind = Task::render;
                t.track = i;
                return t;
            }
        }
        return t;
    }

    void work()
    {
        std::unique_lock<std::mutex> guard (lock);
        for (;;)
        {
            if (failure != nullptr || finished == tracks.size())
                return;
            auto task = pick();
            if (task.kind == Task::none)
            {
                changed.wait (guard);
                continue;
            }

            guard.unlock();
            std::exception_ptr failed;
            try
            {
                if (task.kind == Task::render)
                    task.chunk = renderChunk (task.track);
                else
                    writeChunk (task.track, *task.chunk);
            }
            catch (...)
            {
                failed = std::current_exception();
            }
            guard.lock();

            auto& k = tracks[task.track];
            if (failed != nullptr)
            {
                if (failure == nullptr)
                    failure = failed;
            }
            else if (task.kind == Task::render)
            {
                k.rendering = false;
                k.rendered = task.chunk->start + task.chunk->length;
                k.ready.push_back (std::move (task.chunk));
            }
            else if (task.chunk->start + task.chunk->length < files[task.track].length)
            {
                k.writing = false;
                k.spare.push_back (std::move (task.chunk));
            }
            else
            {
                ++finished;
                k.spare.clear();
            }
            changed.notify_all();
        }
    }

    std::unique_ptr<Chunk> renderChunk (size_t i)
    {
        auto& track = session.tracks[i];
        const auto& file = files[i];
        std::unique_ptr<Chunk> chunk;
        long long start = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);
            auto& k = tracks[i];
            start = k.rendered;
            if (! k.spare.empty())
            {
                chunk = std::move (k.spare.back());
                k.spare.pop_back();
            }
        }
        if (chunk == nullptr)
        {
            chunk = std::make_unique<Chunk>();
            chunk->samples.setSize (file.channels, blocksPerChunk * blockSize);
        }
        chunk->start = start;
        chunk->length = (int) std::min<long long> (blocksPerChunk * blockSize, file.length - start);

        auto& processor = *track.processor;
        auto* renderer = processor.getPlaybackRenderer<quorbleara::QuorblePlaybackRenderer>();
        auto& head = *track.playHead;
        juce::MidiBuffer midi;

        // Blocks are views of the chunk: nothing is allocated per block.
        const auto renderBlock = [&] (juce::int64 position, int offset, int count)
        {
            juce::AudioBuffer<float> block (chunk->samples.getArrayOfWritePointers(), file.channels, offset, count);
            head.position = position;
            if (track.throughProcessor)
                processor.processBlock (block, midi);
            else
            {
                const auto info = head.getPosition();
                renderer->processBlock (block, juce::AudioProcessor::Realtime::no, *info);
            }
        };

        if (start == 0)
        {
            report (i, 0.0, true); // may end the run, when cancelled
            tracks[i].readFailuresBefore = renderer->readFailures.load();
            // One block of pre-roll, thrown away, so the renderer has taken
            // up the result before the first sample that counts: a new
            // result is faded in over 40 ms, which must not happen at the
            // file's start.
            renderBlock (0, 0, (int) std::min<long long> (blockSize, file.length));
        }

        for (int offset = 0; offset < chunk->length; offset += blockSize)
            renderBlock (start + offset, offset, std::min (blockSize, chunk->length - offset));
        return chunk;
    }

    void writeChunk (size_t i, const Chunk& chunk)
    {
        const auto& file = files[i];
        auto& writer = *writers[i];
        for (int offset = 0; offset < chunk.length; offset += blockSize)
            if (! writer.writeFromAudioSampleBuffer (chunk.samples, offset, std::min (blockSize, chunk.length - offset)))
                throw RunError { exitFailure, quoted (file.output) + ": writing failed (disk full?)" };

        const long long end = chunk.start + chunk.length;
        if (end < file.length)
        {
            report (i, (double) end / (double) file.length, false); // may end the run, when cancelled
            return;
        }

        auto* renderer = session.tracks[i].processor->getPlaybackRenderer<quorbleara::QuorblePlaybackRenderer>();
        if (renderer->readFailures.load() != tracks[i].readFailuresBefore)
            throw RunError { exitFailure, "'" + file.name + "': the plug-in could not read its audio ("
                                              + renderer->describe() + ")" };
        writers[i].reset(); // finishes the file's header
        report (i, 1.0, false);
    }
};

std::unique_ptr<juce::AudioFormatWriter> makeWriter (const TrackFile& file, PendingFile& pending)
{
    Formats formats;
    auto* format = formatForWriting (formats, file);
    if (format == nullptr)
        throw RunError { exitBadInput, quoted (file.output) + ": no format writes files ending in '"
                                           + file.output.getFileExtension() + "'" };

    auto stream = pending.file().createOutputStream();
    if (stream == nullptr)
        throw RunError { exitFailure, "cannot write " + quoted (pending.file()) };

    // Ogg Vorbis is lossy: its best quality keeps the most of what was kept.
    const int quality = format->getQualityOptions().isEmpty() ? 0 : format->getQualityOptions().size() - 1;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), file.sampleRate, (unsigned) file.channels,
                                                                             bitDepthFor (*format, file), {}, quality));
    if (writer == nullptr)
        throw RunError { exitFailure, quoted (file.output) + ": " + format->getFormatName() + " cannot be written at "
                                          + juce::String (file.sampleRate) + " Hz with " + juce::String (file.channels)
                                          + " channels" };
    stream.release(); // the writer owns it now
    return writer;
}

void writeBytes (PendingFile& pending, const void* data, size_t size)
{
    juce::FileOutputStream stream (pending.file());
    if (! stream.openedOk() || ! stream.write (data, size) || (stream.flush(), stream.getStatus().failed()))
        throw RunError { exitFailure, "cannot write " + quoted (pending.target()) };
}

GateOutcome run (const ToolOptions& given, Progress& progress, std::ostream& out)
{
    GateOutcome outcome;
    auto options = given;

    // The project is read first: without files on the command line, the
    // tracks it names are the input.
    std::optional<ProjectFile> project;
    const auto projectPath = options.projectFile.isNotEmpty() ? fileFromArgument (options.projectFile) : juce::File();
    if (projectPath != juce::File() && projectPath.existsAsFile())
    {
        juce::String error;
        project = ProjectFile::read (projectPath, error);
        if (! project.has_value())
            throw RunError { exitBadInput, quoted (projectPath) + ": " + error };
        if (options.inputs.isEmpty())
            for (const auto& f : project->tracks)
                options.inputs.add (f.getFullPathName());
    }
    if (options.inputs.isEmpty())
        throw RunError { exitBadInput, projectPath != juce::File() && projectPath.existsAsFile()
                                           ? quoted (projectPath) + ": the project names no tracks (give the audio files)"
                                           : quoted (projectPath) + ": no such project, and no audio files given" };
    const arahost::DocumentArchive* archive = options.settingsArchive.has_value() ? &*options.settingsArchive
                                            : project.has_value()                 ? &project->archive
                                                                                  : nullptr;
    const auto archiveName = options.settingsArchive.has_value() ? juce::String ("the settings") : quoted (projectPath);

    auto files = inspectInputs (options);

    // Everything the user got wrong is found before anything is written.
    const auto outDir = fileFromArgument (options.outDir.isNotEmpty() ? options.outDir : juce::String ("gated"));
    for (auto& t : files)
        t.output = outDir.getChildFile (t.input.getFileName());
    {
        std::vector<TrackFile> probe = files;
        for (const auto& s : options.settings)
            trackNamed (probe, s);
        pictureTrack (probe, options);
    }
    if (options.editsFile.isNotEmpty())
        options.edits = readHandEdits (fileFromArgument (options.editsFile), files);

    for (const auto& t : files)
        if (t.output == t.input)
            throw RunError { exitBadInput, quoted (t.input) + ": the output would overwrite the input (choose another --out)" };
    CreatedFolders createdFolders (outDir);
    if (const auto e = checkWritableFolder (outDir); e.isNotEmpty())
        throw RunError { exitBadInput, e };
    const std::pair<juce::String, const char*> extras[] = { { options.hitsFile, "the hits file" },
                                                            { options.midiFile, "the MIDI file" },
                                                            { options.projectFile, "the project" },
                                                            { options.pngFile, "the picture" } };
    for (const auto& [path, what] : extras)
        if (path.isNotEmpty())
            if (const auto e = checkWritableFile (fileFromArgument (path), what); e.isNotEmpty())
                throw RunError { exitBadInput, e };

    Session session;
    const auto analyseStart = juce::Time::getMillisecondCounterHiRes();
    buildDocument (session, files, archive, archiveName, options, progress);
    analyse (session, files, progress);
    outcome.analyseSeconds = (juce::Time::getMillisecondCounterHiRes() - analyseStart) / 1000.0;
    outcome.results = session.controller.currentResults();

    // A track the analysis could not read is not gated where it was left
    // out: written as if it were, the export would look finished and is not.
    for (size_t i = 0; i < outcome.results->lanes.size() && i < outcome.results->display.lanes.size(); ++i)
    {
        if (! outcome.results->lanes[i].unread)
            continue;
        const auto name = "'" + juce::String::fromUTF8 (outcome.results->display.lanes[i].name.c_str()) + "'";
        if (! options.allowIncomplete)
            throw RunError { exitFailure, name + ": its audio could not be read for the analysis, so it is not gated where "
                                                 "it was left out (--allow-incomplete writes it anyway)" };
        progress.warn (name + ": its audio could not be read for the analysis; written not gated where it was left out");
    }

    // The line the plug-in's window shows for each track; it tells of a kind
    // only guessed from a name that says none. A kind given with --set is the
    // user's even where it is the guess.
    std::vector<bool> kindGiven (files.size(), false);
    for (const auto& s : options.settings)
        if (s.drum.has_value())
            kindGiven[trackNamed (files, s)] = true;
    for (size_t i = 0; i < files.size(); ++i)
    {
        auto& t = files[i];
        const DisplayLane* lane = nullptr;
        for (const auto& l : outcome.results->display.lanes)
            if (l.id == t.id)
                lane = &l;
        if (lane != nullptr && lane->kindGuessed && kindGiven[i])
        {
            auto told = *lane;
            told.kindGuessed = false;
            t.summary = laneSummaryText (told) + readShortNote (t);
            continue;
        }
        t.summary = summaryText (&outcome.results->display, t.id) + readShortNote (t);
    }

    // Render every track, then write the other outputs; nothing shows under
    // its own name until all of it is complete.
    std::vector<std::unique_ptr<PendingFile>> pending;

    // The picture is drawn before rendering: the play head the renders report
    // would otherwise show, and scroll a following view to the end.
    if (options.pngFile.isNotEmpty())
    {
        const auto target = fileFromArgument (options.pngFile);
        progress.stage ("drawing", target.getFileName());
        auto& processor = *session.tracks[pictureTrack (files, options)].processor;
        const juce::Point<int> asked (options.pngWidth, options.pngHeight);
        const auto size = pictureSizeFor (asked, (int) outcome.results->display.lanes.size());
        if (size != asked)
            progress.warn (quoted (target) + ": " + juce::String ((int) outcome.results->display.lanes.size())
                           + " lanes do not fit above the time ruler at " + juce::String (asked.x) + "x" + juce::String (asked.y)
                           + ": the picture is " + juce::String (size.x) + "x" + juce::String (size.y));
        const auto image = editorPicture (processor, processor, options.dark, size);
        juce::MemoryOutputStream png;
        if (! image.isValid() || ! juce::PNGImageFormat().writeImageToStream (image, png))
            throw RunError { exitFailure, "could not make the picture " + quoted (target) };
        pending.push_back (std::make_unique<PendingFile> (target));
        writeBytes (*pending.back(), png.getData(), png.getDataSize());
    }

    const auto renderStart = juce::Time::getMillisecondCounterHiRes();
    {
        // Every track renders through its own instance into its own file, so
        // the tracks render side by side, as a host's audio threads play
        // tracks at once.
        std::vector<std::unique_ptr<juce::AudioFormatWriter>> writers;
        for (size_t i = 0; i < files.size(); ++i)
        {
            pending.push_back (std::make_unique<PendingFile> (files[i].output));
            writers.push_back (makeWriter (files[i], *pending.back()));
        }

        std::mutex progressLock;
        std::vector<double> done (files.size(), 0.0);
        const auto report = [&] (size_t i, double fraction, bool starting)
        {
            const std::lock_guard<std::mutex> guard (progressLock);
            if (starting)
                progress.stage ("rendering", files[i].output.getFileName());
            stopIfCancelled (progress);
            done[i] = fraction;
            double sum = 0.0;
            for (double d : done)
                sum += d;
            progress.update (sum / (double) files.size(), files[i].output.getFileName());
        };

        quorbleara::WorkerPool pool (quorbleara::WorkerPool::cores());
        TrackRenders renders (session, files, writers, report);
        std::exception_ptr failure;
        std::atomic<bool> rendered { false };
        std::thread waiter ([&]
        {
            session.host->runOnAudioThread ([&]
            {
                try
                {
                    renders.run (pool);
                }
                catch (...)
                {
                    failure = std::current_exception();
                }
            });
            rendered = true;
        });
        // The message loop runs on meanwhile, so a window showing the
        // progress stays drawn and its Cancel button answers.
        while (! rendered.load())
            arahost::ScriptedHost::runMessageThread (20);
        waiter.join();
        if (failure != nullptr)
            std::rethrow_exception (failure);
    }
    outcome.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - renderStart) / 1000.0;

    if (options.hitsFile.isNotEmpty())
    {
        pending.push_back (std::make_unique<PendingFile> (fileFromArgument (options.hitsFile)));
        const auto csv = hitsCsv (*outcome.results).toStdString();
        writeBytes (*pending.back(), csv.data(), csv.size());
    }
    if (options.midiFile.isNotEmpty())
    {
        pending.push_back (std::make_unique<PendingFile> (fileFromArgument (options.midiFile)));
        juce::MemoryOutputStream midi;
        if (! keptHitsMidi (*outcome.results).writeTo (midi))
            throw RunError { exitFailure, "could not make the MIDI file" };
        writeBytes (*pending.back(), midi.getData(), midi.getDataSize());
    }
    if (options.projectFile.isNotEmpty())
    {
        bool ok = false;
        const auto stored = session.host->storeArchive (&ok);
        if (! ok)
            throw RunError { exitFailure, "could not store the project's settings" };
        ProjectFile saved;
        saved.archive = stored;
        for (const auto& t : files)
            saved.tracks.add (t.input);
        const auto bytes = saved.toBytes (projectPath);
        pending.push_back (std::make_unique<PendingFile> (projectPath));
        writeBytes (*pending.back(), bytes.getData(), bytes.getSize());
    }

    stopIfCancelled (progress);
    for (auto& p : pending)
        if (! p->commit())
            throw RunError { exitFailure, "could not rename the finished " + quoted (p->target()) + " into place" };

    createdFolders.keep();
    progress.finish();
    for (const auto& t : files)
        out << t.summary << std::endl;

    outcome.tracks = std::move (files);
    return outcome;
}
} // namespace

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::String pluginVersionText()
{
    // The factory's own words: what a host shows of the plug-in, which may
    // differ from the tool's version when the two are built apart.
    const auto* factory = createARAFactory();
    if (factory == nullptr)
        return "plug-in: none";
    return juce::String ("plug-in: ") + factory->plugInName + " " + factory->version + " by " + factory->manufacturerName;
}

bool inspectTrackFile (const juce::File& file, TrackFile& into, juce::String& reason)
{
    if (file.isDirectory())
        return (reason = "is a folder, not an audio file"), false;
    if (! file.existsAsFile())
        return (reason = "no such file"), false;
    if (file.getSize() == 0)
        return (reason = "the file is empty"), false;

    Formats formats;
    juce::String damage;
    const auto reader = arahost::createCheckedReader (formats, file, damage);
    if (damage.isNotEmpty())
        return (reason = damage), false;
    if (reader == nullptr)
        return (reason = "not an audio file Hushling reads (wav, flac, aiff, ogg), or unreadable"), false;
    if (reader->lengthInSamples <= 0)
        return (reason = "the file holds no audio (0 samples)"), false;
    // Unsigned: a damaged header's channel count read as a negative short
    // comes out as billions, which an int would turn negative again.
    if (reader->numChannels == 0 || reader->numChannels > (unsigned int) maxChannels)
        return (reason = "has " + juce::String (reader->numChannels) + " channels; at most "
                         + juce::String (maxChannels) + " are supported"), false;
    if (! (reader->sampleRate > 0.0))
        return (reason = "has no sample rate"), false;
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

GateOutcome runGate (const ToolOptions& options, Progress& progress, std::ostream& out)
{
    try
    {
        return run (options, progress, out);
    }
    catch (const RunError& e)
    {
        progress.finish();
        GateOutcome failed;
        failed.cancelled = progress.cancelled();
        failed.exitCode = e.exitCode;
        failed.error = e.message;
        return failed;
    }
}
} // namespace quorble
