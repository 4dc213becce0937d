// What the host's audio thread runs must never allocate, free or wait for a
// lock: thousands of blocks through bound processors (and so their playback
// renderers) while the message thread publishes new results and switches
// listen, solo, bypass and the transport, in real-time mode (buffered
// readers) and offline, and the app's audio callback mixing its tracks. The
// probe's own check comes first: each planted fault must show in its counts.
#include "AudioThreadProbe.h"
#include "app/lib/AppSession.h"
#include "host/ChannelLayout.h"
#include "render/QuorblePlaybackRenderer.h"
#include "shell/PluginProcessor.h"
#include "support/TestHelpers.h"
#include "tool/lib/DemoFiles.h"

#include <gtest/gtest.h>

#include <mutex>
#include <time.h>

using namespace testing_support;
using quorbleara::Results;

namespace
{
constexpr double rate = 48000.0;
constexpr int sourceLength = 96000;

struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

/** A lane over the whole source: a gate that opens and closes, and a plan of
    49 bands, varied by the seed. */
Results::Lane laneFor (const arahost::ScriptedHost::Track& t, unsigned seed)
{
    Results::Stretch s;
    s.start = 0;
    s.count = sourceLength;
    s.out.step = 12;
    for (long long k = 0; k <= sourceLength / 12; ++k)
        s.out.gain.push_back ((k + seed) % 300 < 100 ? 1.0f : 0.02f);
    s.out.plan = variedPlan (sourceLength, seed);

    Results::Lane lane;
    lane.key = plugIn (t.sequence);
    lane.source = plugIn (t.source);
    lane.sampleRate = rate;
    lane.stretches.push_back (std::move (s));
    return lane;
}

/** Two processors bound on a kick and a snare track, prepared and warmed up:
    every region has its reader before anything is measured. */
struct Rig
{
    QuorbleProcessor kick, snare;
    FixedPlayHead head;
    Document doc;
    arahost::ScriptedHost::Track kickTrack, snareTrack;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;

    /** The snare's take may be recorded at another rate than the session's. */
    explicit Rig (bool realtime, double snareTakeRate = rate)
    {
        kickTrack = doc.host.addTrack ("Kick", noise (2, sourceLength, 1), rate, 0);
        snareTrack = doc.host.addTrack ("Snare", noise (1, sourceLength, 2), snareTakeRate, 1);
        for (auto* p : { &kick, &snare })
        {
            doc.host.bind (*p);
            p->setPlayHead (&head);
            p->setNonRealtime (! realtime);
            doc.host.prepare (*p, rate, 512);
        }
        doc.host.assignRegion (kick, kickTrack.region);
        doc.host.assignRegion (snare, snareTrack.region);
        publish (1);

        head.info.setIsPlaying (true);
        for (int k = 0; k < 8; ++k)
            block (512 * k, [] {});
        ScriptedHost::runMessageThread (300);
    }

    ~Rig()
    {
        for (auto* p : { &kick, &snare })
            doc.host.release (*p);
    }

    using ScriptedHost = arahost::ScriptedHost;

    void publish (unsigned seed)
    {
        auto r = std::make_shared<Results>();
        r->lanes.push_back (laneFor (kickTrack, seed));
        r->lanes.push_back (laneFor (snareTrack, seed + 1));
        doc.controller.setResults (r);
    }

    /** One block of both processors on the audio thread, with `extra` run
        inside the watch after them (the planted faults). */
    AudioThreadProbe::Counts block (long long position, const std::function<void()>& extra)
    {
        head.info.setTimeInSamples (position);
        AudioThreadProbe::Counts c;
        doc.host.runOnAudioThread ([&]
        {
            AudioThreadProbe probe;
            for (auto* p : { &kick, &snare })
            {
                buffer.clear();
                p->processBlock (buffer, midi);
            }
            extra();
            c = probe.counts();
        });
        return c;
    }

    /** Many blocks, switching what the message thread may switch while a
        host plays; the sum of what the audio thread did. */
    AudioThreadProbe::Counts play (int blocks, const std::function<void()>& extra = [] {})
    {
        AudioThreadProbe::Counts total;
        long long position = 0;
        for (int k = 0; k < blocks; ++k)
        {
            if (k % 250 == 125)
                publish ((unsigned) k);                 // a new analysis: crossfade, emptied cache
            if (k % 37 == 0)
                kick.setListen (k % 74 == 0);
            if (k % 101 == 0)
                kick.setSolo (k % 202 == 0 ? kick.mine().id : std::string());
            if (k % 173 == 0)
                snare.setBypassed (! snare.isBypassed());
            if (k % 400 == 399)
                head.info.setIsPlaying (! head.info.getIsPlaying()); // stop and start
            if (k % 60 == 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1); // async work of the switches

            const auto c = block (position, extra);
            total.allocations += c.allocations;
            total.frees += c.frees;
            total.waitingLocks += c.waitingLocks;

            position += buffer.getNumSamples();
            if (k % 90 == 89)
                position = (position * 7919) % (sourceLength - 512); // a jump (loop, seek)
        }
        return total;
    }
};
} // namespace

//==============================================================================
TEST (AudioThread, ProbeSeesEachPlantedFault)
{
    if (! AudioThreadProbe::available())
        GTEST_SKIP() << "the sanitizers own the allocator and the lock functions: no probe in this build";

    Rig rig (true);
    std::mutex plainMutex;
    juce::WaitableEvent event;
    event.signal();

    struct Planted
    {
        const char* what;
        std::function<void()> fault;
        bool allocates, frees, locks;
    };
    const Planted planted[] = {
        { "a log line's text", [] { juce::String s ("played " + juce::String (42)); }, true, true, false },
        { "a growing vector", [] { std::vector<float> v; v.resize (64); }, true, true, false },
        { "a resized audio buffer", [] { juce::AudioBuffer<float> b (2, 64); }, true, true, false },
        { "the settings lock", [&] { const juce::ScopedLock l (rig.doc.controller.settingsLock); }, false, false, true },
        { "a std::mutex", [&] { const std::lock_guard<std::mutex> l (plainMutex); }, false, false, true },
        { "waiting for an event", [&] { event.wait (0); }, false, false, true },
    };

    for (const auto& p : planted)
    {
        SCOPED_TRACE (p.what);
        const auto c = rig.play (20, p.fault);
        EXPECT_EQ (c.allocations > 0, p.allocates) << c.text();
        EXPECT_EQ (c.frees > 0, p.frees) << c.text();
        EXPECT_EQ (c.waitingLocks > 0, p.locks) << c.text();
    }
}

TEST (AudioThread, ProcessorsAndRenderersNeitherAllocateNorWait)
{
    if (! AudioThreadProbe::available())
        GTEST_SKIP() << "the sanitizers own the allocator and the lock functions: no probe in this build";

    for (const bool realtime : { true, false })
    {
        SCOPED_TRACE (realtime ? "real-time" : "offline");
        Rig rig (realtime);
        const auto c = rig.play (3000);
        EXPECT_TRUE (c.none()) << c.text();

        auto* renderer = rig.kick.getPlaybackRenderer<quorbleara::QuorblePlaybackRenderer>();
        ASSERT_NE (renderer, nullptr);
        EXPECT_GT (renderer->gatedCount.load(), 0);
        EXPECT_GT (renderer->resultChanges.load(), 0);
    }
}

TEST (AudioThread, ATakeAtAnotherRateIsConvertedOffTheAudioThread)
{
    if (! AudioThreadProbe::available())
        GTEST_SKIP() << "the sanitizers own the allocator and the lock functions: no probe in this build";

    Rig rig (true, 44100.0);
    const auto c = rig.play (3000);
    EXPECT_TRUE (c.none()) << c.text();
    auto* renderer = rig.snare.getPlaybackRenderer<quorbleara::QuorblePlaybackRenderer>();
    ASSERT_NE (renderer, nullptr);
    EXPECT_GT (renderer->blockCount.load(), 0);
}

TEST (AudioThread, AStaleReaderIsOnlyFlaggedAndTheControllerRenewsIt)
{
    if (! AudioThreadProbe::available())
        GTEST_SKIP() << "the sanitizers own the allocator and the lock functions: no probe in this build";

    // A block that finds its reader gone posts no message (that would lock
    // the message queue and may allocate): it raises a flag, and the
    // controller's next step makes the reader on the message thread.
    Rig rig (true);
    auto* renderer = rig.kick.getPlaybackRenderer<quorbleara::QuorblePlaybackRenderer>();
    ASSERT_NE (renderer, nullptr);
    {
        const quorbleara::ScopedWriteLock lock (renderer->readersLock);
        renderer->readers.clear();
    }
    const auto c = rig.play (20);
    EXPECT_TRUE (c.none()) << c.text();
    EXPECT_TRUE (renderer->needReaders.load());

    rig.doc.controller.timerCallback();
    EXPECT_FALSE (renderer->needReaders.load());
    EXPECT_EQ (renderer->readers.size(), 1u);
}

//==============================================================================
// The app's audio callback: the mix of every track's instance, with the
// transport moved from the message thread as the app's bar and the lanes
// view move it; at the tracks' rate, and converted for a device at 48 kHz.

TEST (AudioThread, TheAppsAudioCallbackNeitherAllocatesNorWaits)
{
    if (! AudioThreadProbe::available())
        GTEST_SKIP() << "the sanitizers own the allocator and the lock functions: no probe in this build";

    const auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("app-realtime", "");
    juce::String error;
    const auto kit = quorble::DemoFiles::write (dir, 6.0, error);
    ASSERT_EQ (kit.size(), 6) << error;

    hushlingapp::AppSession session (nullptr);
    const auto opened = session.addFiles (kit);
    ASSERT_FALSE (opened.failed()) << opened.problem;
    ASSERT_TRUE (arahost::ScriptedHost::runMessageThreadUntil ([&] { return session.analysisDone(); }, 90000));
    for (const double deviceRate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (deviceRate);
        session.prepare (deviceRate, 512);

        std::vector<float> left (512), right (512);
        float* outs[] = { left.data(), right.data() };
        auto block = [&] {
            AudioThreadProbe::Counts c;
            session.host().runOnAudioThread ([&] {
                AudioThreadProbe probe;
                session.renderBlock (outs, 2, 512);
                c = probe.counts();
            });
            return c;
        };

        // Measured from the first block on: what must grow (the converter's
        // filter) grew when the session was prepared.
        session.play();

        AudioThreadProbe::Counts total;
        float loudest = 0.0f;
        for (int k = 0; k < 1500; ++k)
        {
            if (k % 97 == 0)
                session.seek ((k % 5) * 1.1);                          // the lanes view's seek
            if (k % 300 == 150)
                session.togglePlay();                                  // space
            if (k % 211 == 0)
                session.instance (1)->setSolo (k % 422 == 0 ? session.track (1).id : std::string());
            if (k % 173 == 0)
                session.instance (2)->setListen (k % 346 == 0);
            if (k % 50 == 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            if (! session.isPlaying() && k % 300 == 0)
                session.play();

            const auto c = block();
            total.allocations += c.allocations;
            total.frees += c.frees;
            total.waitingLocks += c.waitingLocks;
            for (float s : left)
                loudest = std::max (loudest, std::abs (s));
        }
        EXPECT_TRUE (total.none()) << total.text();
        EXPECT_GT (loudest, 0.01f) << "the mix played nothing";
    }
    dir.deleteRecursively();
}

//==============================================================================
// Loops: a host that loops jumps back at every restart. Eight tracks share
// one audio thread, as in a drum session.

namespace
{
long long threadCpuNanos()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (long long) t.tv_sec * 1000000000LL + t.tv_nsec;
}
} // namespace

TEST (AudioThread, LoopRestartsWithEightRenderersStayInsideTheBlockAndPlayRight)
{
    // Sources longer than the read-ahead, so that playing the loop moves the
    // read-ahead past the loop's start.
    constexpr int tracks = 8, block = 256, length = 10 * 48000;
    constexpr long long loopStart = 48000, loopEnd = 96000;
    std::vector<std::unique_ptr<QuorbleProcessor>> processors; // outlive the document, as a host's do
    Document doc; // no analysis: the tracks play as they are
    std::vector<arahost::ScriptedHost::Track> made;
    std::vector<juce::AudioBuffer<float>> audio;
    FixedPlayHead head;
    for (int i = 0; i < tracks; ++i)
    {
        audio.push_back (noise (1, length, 100 + (unsigned) i));
        made.push_back (doc.host.addTrack ("Tom " + juce::String (i + 1), audio.back(), rate, i));
        processors.push_back (std::make_unique<QuorbleProcessor>());
        auto& p = *processors.back();
        doc.host.bind (p);
        doc.host.assignRegion (p, made.back().region);
        p.setBusesLayout (arahost::monoOrStereoLayout (1));
        p.setPlayHead (&head);
        p.prepareToPlay (rate, block);
    }

    // Stopped at the loop's start first, as a host is before it plays: the
    // renderers' read-ahead starts there.
    head.info.setIsPlaying (false);
    head.info.setTimeInSamples (loopStart);
    juce::AudioBuffer<float> buffer (1, block);
    juce::MidiBuffer midi;
    doc.host.runOnAudioThread ([&] { for (auto& p : processors) p->processBlock (buffer, midi); });
    arahost::ScriptedHost::runMessageThread (300);

    // Three times round the loop, each block paced as a device would (the
    // reading thread gets its time between blocks). Blocks are timed on the
    // audio thread's own CPU clock: what the renderers do, not what the
    // machine does to the thread.
    const double budgetNanos = 1e9 * block / rate;
    int overBudget = 0, wrongAfterFirstRound = 0;
    double worstNanos = 0.0;
    head.info.setIsPlaying (true);
    for (int round = 0; round < 3; ++round)
    {
        for (long long pos = loopStart; pos < loopEnd; pos += block)
        {
            head.info.setTimeInSamples (pos);
            bool right = true;
            doc.host.runOnAudioThread ([&]
            {
                const auto start = threadCpuNanos();
                for (size_t i = 0; i < processors.size(); ++i)
                {
                    buffer.clear();
                    processors[i]->processBlock (buffer, midi);
                    for (int s = 0; s < block && right; ++s)
                        right = buffer.getSample (0, s) == audio[i].getSample (0, (int) pos + s);
                }
                const auto took = (double) (threadCpuNanos() - start);
                worstNanos = std::max (worstNanos, took);
                overBudget += took > budgetNanos ? 1 : 0;
            });
            // After a first round the loop's start is read already: every
            // block plays exactly what the tracks hold, the restart included.
            if (round > 0 && ! right)
                ++wrongAfterFirstRound;
            juce::Thread::sleep (std::max (1, juce::roundToInt (1000.0 * block / rate)));
        }
    }
    EXPECT_EQ (overBudget, 0) << "worst block " << worstNanos / 1000.0 << " us of " << budgetNanos / 1000.0;
    EXPECT_EQ (wrongAfterFirstRound, 0);

    // Waiting for the reading thread burns no CPU while the reading thread
    // runs, but makes every track late: no read ever waits.
    int waited = 0;
    for (auto& p : processors)
        for (auto& [source, reader] : p->getPlaybackRenderer<quorbleara::QuorblePlaybackRenderer>()->readers)
            waited += reader.buffered != nullptr ? reader.buffered->waitedReads.load() : 0;
    EXPECT_EQ (waited, 0);

    for (auto& p : processors)
        p->releaseResources();
    doc.host.destroyDocumentController();
}
