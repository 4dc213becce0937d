#include "tool/lib/GateSession.h"

#include "tool/lib/ProjectFile.h"
#include "tool/lib/RunError.h"

#include "ara/TrackName.h"
#include "ara/WorkerPool.h"
#include "host/ChannelLayout.h"
#include "host/ScriptedHost.h"
#include "shell/Log.h"
#include "shell/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace quorble
{
/** The host's play head while the tool renders: playing, at the sample the
    next block starts on. */
class GateSession::OfflinePlayHead : public juce::AudioPlayHead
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

struct GateSession::Track
{
    arahost::HostRegionSequence* sequence = nullptr;
    arahost::HostPlaybackRegion* region = nullptr;
    std::unique_ptr<QuorbleProcessor> processor;
    std::unique_ptr<OfflinePlayHead> playHead;
    juce::MidiBuffer midi;
};

namespace
{
/** The schedule at the tool's pace: nobody edits the document while the
    tool works, so measuring starts at once after its edits, and the tool has
    nothing else to do, so the steps come every few milliseconds rather than
    every 100 ms, and the tracks are measured side by side on its CPUs. */
void setToolPace (quorbleara::OwnHostInterface& plugIn)
{
    quorbleara::OwnHostInterface::Pace pace;
    pace.tickMs = 4;
    pace.quietAfterEditMs = 0;
    pace.levelsEveryTicks = 1;
    pace.levelsThreads = quorbleara::WorkerPool::cpus();
    plugIn.setPace (pace);
}

/** Lets the plug-in's schedule take the steps that are due. */
void stepSchedule()
{
    arahost::ScriptedHost::runMessageThread (1);
}
} // namespace

//==============================================================================
GateSession::GateSession()
    : araHost (std::make_unique<arahost::ScriptedHost> (createARAFactory())),
      plugIn (araHost->specialisation<quorbleara::OwnHostInterface>())
{
    if (plugIn == nullptr)
        throw RunError { exitFailure, "could not make the plug-in's document" };
}

GateSession::~GateSession()
{
    for (auto& t : tracks)
    {
        if (t.processor == nullptr)
            continue;
        t.processor->releaseResources();
        t.processor->setPlayHead (nullptr);
    }
    araHost->destroyDocumentController();
    araHost.reset();
    tracks.clear();
}

QuorbleProcessor& GateSession::instance (size_t track)
{
    return *tracks[track].processor;
}

quorbleara::OwnHostInterface::AnalysisState GateSession::analysisState() const
{
    return plugIn->analysisState();
}

//==============================================================================
void GateSession::build (GateInputs& inputs, Progress& progress)
{
    auto& host = *araHost;
    auto& files = inputs.files;
    const auto& options = inputs.options;
    setToolPace (*plugIn);

    if (const auto* archive = inputs.archive(); archive != nullptr && ! restoreSettingsArchive (host, *archive))
        throw RunError { exitBadInput, inputs.archiveName() + ": not a Hushling project (or one from a newer version)" };

    // Decoding is most of the reading: the files are decoded side by side,
    // and each decoded buffer is handed to the host as it is, never copied.
    // Each becomes a source as soon as it and the files before it are
    // decoded, so the plug-in measures its levels while the rest decode (the
    // last file would otherwise decode alone, one CPU idle). Its track comes
    // once all are in: a source that no region plays is measured but not yet
    // analysed, so no analysis starts on some of the tracks. Its modification
    // comes with it, so the host names the objects in the order it always has
    // and a saved project is the same.
    progress.stage ("reading", juce::String ((int) files.size()) + (files.size() == 1 ? " file" : " files"));
    const auto n = files.size();
    std::vector<arahost::AudioFileContents> decoded (n);
    std::mutex decodedLock;
    std::vector<char> isDecoded (n, 0);
    std::exception_ptr decodeFailure;
    std::thread decoder ([&]
    {
        try
        {
            quorbleara::WorkerPool (quorbleara::WorkerPool::cpus()).forEach (n, [&] (size_t i)
            {
                auto contents = arahost::readAudioFile (files[i].input);
                const std::lock_guard<std::mutex> guard (decodedLock);
                decoded[i] = std::move (contents);
                isDecoded[i] = 1;
            });
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> guard (decodedLock);
            decodeFailure = std::current_exception();
            std::fill (isDecoded.begin(), isDecoded.end(), 1);
        }
    });
    // Whatever leaves this function, the decoding thread is waited for: it
    // writes into buffers of this frame.
    struct JoinOnExit
    {
        std::thread& thread;
        ~JoinOnExit()
        {
            if (thread.joinable())
                thread.join();
        }
    } joinDecoder { decoder };

    std::vector<arahost::HostAudioSource*> sources;
    std::vector<arahost::HostAudioModification*> modifications;
    juce::String unreadable;
    for (size_t i = 0; i < n && unreadable.isEmpty(); ++i)
    {
        bool failed = false;
        for (;;)
        {
            {
                const std::lock_guard<std::mutex> guard (decodedLock);
                failed = decodeFailure != nullptr;
                if (isDecoded[i])
                    break;
            }
            // The plug-in's schedule starts measuring the sources made so far.
            stepSchedule();
        }
        if (failed)
            break;

        auto& t = files[i];
        auto& d = decoded[i];
        if (d.error.isNotEmpty())
            unreadable = quoted (t.input) + ": " + d.error;
        else if (d.lengths.endsEarly() && options.strict)
            unreadable = quoted (t.input) + ": " + arahost::endsEarlyText (d.lengths) + " (--strict)";
        if (unreadable.isNotEmpty())
            break;
        if (d.lengths.endsEarly())
        {
            progress.warn ("'" + t.input.getFileName() + "' " + arahost::endsEarlyText (d.lengths));
            t.length = d.lengths.readable;
        }

        arahost::ScriptedHost::EditScope edit (host);
        auto* source = host.adoptSource (t.input.getFileName(), std::move (d.samples), d.lengths.sampleRate);
        // Named by its file, which names one track: hand edits saved in a
        // project find their audio again however the tracks are opened.
        host.setPersistentID (source, "file:" + t.input.getFileName());
        sources.push_back (source);
        modifications.push_back (host.addModification (source, t.name));
    }
    decoder.join();
    if (decodeFailure != nullptr)
        std::rethrow_exception (decodeFailure);
    stopIfCancelled (progress);
    if (unreadable.isNotEmpty())
        throw RunError { exitBadInput, unreadable };

    {
        arahost::ScriptedHost::EditScope edit (host);
        for (size_t i = 0; i < n; ++i)
        {
            auto& t = files[i];
            Track track;
            track.sequence = host.addSequence (t.trackName, (int) i);
            const double seconds = (double) t.length / t.sampleRate;
            track.region = host.addRegion (modifications[i], track.sequence, 0.0, seconds, 0.0, seconds, t.name);
            tracks.push_back (std::move (track));
        }
        progress.update (1.0);
    }
    if (options.hostReady)
        options.hostReady (host, sources);

    // Every track's settings go into the document, so the saved project holds
    // all of them, not only those that differ from the defaults.
    for (auto& t : files)
        t.settings = plugIn->getSettings (t.id, quorbleara::guessDrum (quorbleara::cleanTrackName (t.name.toStdString())));
    for (const auto& s : options.settings)
    {
        auto& t = files[inputs.trackNamed (s)];
        t.settings = applyTrackSetting (t.settings, s);
    }
    for (const auto& t : files)
        plugIn->setSettings (t.id, t.settings);
    for (const auto& e : options.edits)
    {
        const auto& t = files[(size_t) inputs.findTrack (e.track)];
        if (! isDrum (t.settings.drum))
            throw RunError { exitBadInput, quoted (fileFromArgument (options.editsFile)) + " line " + juce::String (e.line) + ": '"
                                               + e.track + "' is not a drum, so it has no hits to edit (--set \"" + t.name
                                               + ":drum=KIND\" brings it in)" };
        if (! plugIn->editHitAt (t.id, e.seconds, e.action))
            throw RunError { exitBadInput, quoted (fileFromArgument (options.editsFile)) + " line " + juce::String (e.line) + ": '"
                                               + e.track + "' has no audio at " + juce::String (e.seconds) + " s" };
    }
    plugIn->setListen (options.listen);

    // Measuring needs only the sources: it runs on the plug-in's thread while
    // the instances are made and bound here.
    stepSchedule();

    for (size_t i = 0; i < files.size(); ++i)
    {
        auto& track = tracks[i];
        track.processor = std::make_unique<QuorbleProcessor>();
        track.processor->setOneTrackHint ("give hushling every drum mic's file");
        if (! host.bind (*track.processor))
            throw RunError { exitFailure, "could not bind the plug-in instance of '" + files[i].name + "'" };
        // Its region first: a renderer's regions change only while it is not
        // prepared. Prepared for offline rendering then, so nothing is read
        // ahead on a thread that a non-realtime render never needs to wait for.
        host.assignRegion (*track.processor, track.region);
        prepareOffline (track, files[i]);
        // The schedule steps between instances: the analysis starts as soon
        // as every source is measured, while the rest are bound.
        stepSchedule();
    }
}

/** Sets an instance up as a host does for an offline render of the file:
    non-realtime, the file's channels and rate, our play head. */
void GateSession::prepareOffline (Track& track, const TrackFile& file)
{
    auto& processor = *track.processor;
    if (processor.getPlaybackRenderer() == nullptr)
        throw RunError { exitFailure, "'" + file.name + "' has no playback renderer" };

    track.playHead = std::make_unique<OfflinePlayHead> (file.sampleRate);
    processor.setNonRealtime (true);

    // A file of more channels than stereo plays through its instance too,
    // in a discrete layout the instance takes from our own hosts.
    processor.acceptDiscreteLayouts();
    if (! processor.setBusesLayout (arahost::trackLayout (file.channels)))
        throw RunError { exitFailure, "'" + file.name + "': the plug-in refused " + juce::String (file.channels) + " channels" };
    processor.setPlayHead (track.playHead.get());
    // The instance renders offline (set above): prepared through the host,
    // it prepares its renderer to read its source directly rather than
    // through a read-ahead it would wait for.
    araHost->prepare (processor, file.sampleRate, blockSize);
}

//==============================================================================
void GateSession::waitForAnalysis (const std::vector<TrackFile>& files, Progress& progress)
{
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
        // The plug-in's schedule steps at the tool's pace while the message
        // loop runs.
        stepSchedule();
        stopIfCancelled (progress);

        const auto state = plugIn->analysisState();
        if (state.settledFor (n))
            break;
        const int32_t measured = state.measuredTracks;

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

//==============================================================================
void GateSession::play (size_t track, juce::AudioBuffer<float>& block, long long position)
{
    auto& t = tracks[track];
    t.playHead->position = position;
    t.processor->processBlock (block, t.midi);
}

int GateSession::readFailures (size_t track) const
{
    return tracks[track].processor->playbackReadFailures();
}

juce::String GateSession::playbackReport (size_t track) const
{
    return tracks[track].processor->playbackReport();
}

void GateSession::renderOnAudioThread (const std::function<void()>& render)
{
    std::exception_ptr failure;
    std::atomic<bool> rendered { false };
    std::thread waiter ([&]
    {
        araHost->runOnAudioThread ([&]
        {
            try
            {
                render();
            }
            catch (...)
            {
                failure = std::current_exception();
            }
        });
        rendered = true;
    });
    // In short slices: the run goes on as soon as the rendering is done.
    while (! rendered.load())
        stepSchedule();
    waiter.join();
    if (failure != nullptr)
        std::rethrow_exception (failure);
}
} // namespace quorble
