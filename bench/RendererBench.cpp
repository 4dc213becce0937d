// How much CPU the playback renderer takes per second of one mono drum track,
// with a gate curve and a 49-band clean plan active over the whole track (the
// most it ever cleans), in 256-sample blocks: offline (plain reader) and
// realtime (buffering reader on the shared reading thread, reads that never
// wait). Then the worst block of eight tracks on one audio thread playing a
// loop over and over.
//
// Uses a track of the drum corpus when it is found (HUSHLING_CORPUS, or
// ../shared/corpus beside the repository), else 60 s of made audio.
//
//   hushling_bench renderer [corpus folder | --no-corpus]
#include "BenchCorpus.h"
#include "host/RoleOnlyInstance.h"
#include "ara/QuorbleDocumentController.h"
#include "host/InProcess.h"
#include "render/QuorblePlaybackRenderer.h"
#include "bench/BenchRegistry.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>
#include <time.h>

namespace
{
constexpr int blockSize = 256;

// Realtime blocks are played this many times faster than real time: fast
// enough for a short run, slow enough that the reading thread (which may nap
// 100 ms when its buffers are full) always stays ahead of the playhead.
constexpr double realtimeSpeedUp = 20.0;

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

/** The CPU time that reading the thread's CPU clock twice adds between the
    two readings, with nothing else between them. Reading it is a system call
    (about 1.6 us on a virtual machine), which is a tenth of what a block
    costs: a realtime run, which reads it around every block, takes this off
    each block. The median of many tries. */
double clockReadingSeconds()
{
    std::vector<double> tries (20001);
    for (auto& t : tries)
    {
        const double before = threadCpuSeconds();
        t = threadCpuSeconds() - before;
    }
    std::nth_element (tries.begin(), tries.begin() + (long) tries.size() / 2, tries.end());
    return tries[tries.size() / 2];
}

struct Track
{
    juce::String what;
    juce::AudioBuffer<float> samples;
    double rate = 48000.0;
};

Track loadTrack (int argc, char** argv)
{
    Track t;
    const bool noCorpus = argc > 1 && juce::String (argv[1]) == "--no-corpus";
    auto corpus = noCorpus ? juce::File() : findCorpus (argc > 1 ? juce::String (argv[1]) : juce::String());
    if (! corpus.getChildFile ("groove/mix/Snare Top.flac").existsAsFile())
        corpus = juce::File();
    if (corpus != juce::File())
    {
        const auto file = corpus.getChildFile ("groove/mix/Snare Top.flac");
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (file) })
        {
            t.samples.setSize (1, (int) reader->lengthInSamples);
            reader->read (&t.samples, 0, t.samples.getNumSamples(), 0, true, false);
            t.rate = reader->sampleRate;
            t.what = "corpus track " + file.getFullPathName();
            return t;
        }
    }

    // Decaying noise bursts, eight per second, over a quiet noise floor.
    t.rate = 48000.0;
    t.samples.setSize (1, (int) (60 * t.rate));
    std::mt19937 random (1);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    for (int i = 0; i < t.samples.getNumSamples(); ++i)
    {
        const double sinceHit = std::fmod (i / t.rate, 0.125);
        t.samples.setSample (0, i, value (random) * (0.01f + 0.5f * (float) std::exp (-sinceHit * 40.0)));
    }
    t.what = "60 s of made audio (no corpus found)";
    return t;
}

/** One stretch over the whole track: a gate curve of one gain per 0.25 ms
    and a 49-band clean plan with varied gains in every frame. */
std::shared_ptr<quorbleara::Results> resultFor (const arahost::ScriptedHost::Track& track, long long count, double rate)
{
    std::mt19937 random (2);
    std::uniform_real_distribution<float> value (0.05f, 1.0f);

    quorbleara::Results::Stretch s;
    s.start = 0;
    s.count = count;
    s.out.sampleRate = rate;
    s.out.step = std::max (1, (int) std::lround (0.00025 * rate));
    for (long long k = 0; k <= count / s.out.step; ++k)
        s.out.gain.push_back (k % 400 < 150 ? 1.0f : 0.01f);

    auto& plan = s.out.plan;
    plan.bandCount = 49;
    for (int k = 0; k <= plan.bandCount; ++k)
        plan.bandEdges.push_back (k * quorble::CleanPlan::numBins / plan.bandCount);
    for (int k = 0; k < plan.bandCount; ++k)
        plan.bandCentres.push_back (0.5f * (float) (plan.bandEdges[(size_t) k] + plan.bandEdges[(size_t) k + 1] - 1));
    plan.frameCount = count / 512 + 4;
    plan.gains.resize ((size_t) (plan.frameCount * plan.bandCount));
    for (auto& g : plan.gains)
        g = value (random);

    auto r = std::make_shared<quorbleara::Results>();
    quorbleara::Results::Lane lane;
    lane.key = arahost::inProcess (track.sequence);
    lane.source = arahost::inProcess (track.source);
    lane.sampleRate = track.source->getSampleRate();
    lane.stretches.push_back (std::move (s));
    r->lanes.push_back (std::move (lane));
    return r;
}

struct Outcome
{
    double cpuSeconds = 0.0;
    double clockSecondsPerBlock = 0.0; // taken off cpuSeconds for every block timed alone
    double wallSeconds = 0.0;
    int readFailures = 0;
    int cleanFailures = 0;
    int gated = 0;
};

Outcome run (const Track& t, bool realtime)
{
    using quorbleara::QuorbleDocumentController;
    arahost::ScriptedHost host (createARAFactory());
    auto& controller = *host.specialisation<QuorbleDocumentController>();
    controller.stopTimer(); // no analysis in the background: only the renderer runs

    const auto track = host.addTrack ("Snare Top", t.samples, t.rate, 0);
    arahost::RoleOnlyInstance instance;
    host.bind (instance, arahost::ScriptedHost::playbackRendererRole);
    host.assignRegion (instance, track.region);
    auto& renderer = *instance.getPlaybackRenderer<quorbleara::QuorblePlaybackRenderer>();
    renderer.prepareToPlay (t.rate, blockSize, 2, juce::AudioProcessor::singlePrecision,
                            realtime ? juce::ARARenderer::AlwaysNonRealtime::no : juce::ARARenderer::AlwaysNonRealtime::yes);
    controller.setResults (resultFor (track, t.samples.getNumSamples(), t.rate));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::AudioPlayHead::PositionInfo info;
    const auto mode = realtime ? juce::AudioProcessor::Realtime::yes : juce::AudioProcessor::Realtime::no;

    if (realtime)
    {
        // A stopped transport at the start fills the read-ahead, as a host
        // does before playback starts.
        info.setTimeInSamples (0);
        info.setIsPlaying (false);
        host.runOnAudioThread ([&] { renderer.processBlock (buffer, mode, info); });
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }

    Outcome o;
    host.runOnAudioThread ([&]
    {
        // Offline, the blocks follow each other and the whole run is timed
        // at once; realtime, the thread sleeps between blocks, so each block
        // is timed alone and the clock's own cost is taken off.
        if (realtime)
            o.clockSecondsPerBlock = clockReadingSeconds();
        long long blocks = 0;
        const auto wallStart = juce::Time::getMillisecondCounterHiRes();
        const double runStart = threadCpuSeconds();
        info.setIsPlaying (true);
        for (long long pos = 0; pos < t.samples.getNumSamples(); pos += blockSize)
        {
            info.setTimeInSamples (pos);
            if (! realtime)
            {
                renderer.processBlock (buffer, mode, info);
                continue;
            }

            const double before = threadCpuSeconds();
            renderer.processBlock (buffer, mode, info);
            o.cpuSeconds += threadCpuSeconds() - before;
            ++blocks;

            const double dueMs = 1000.0 * (double) (pos + blockSize) / t.rate / realtimeSpeedUp;
            const double aheadMs = dueMs - (juce::Time::getMillisecondCounterHiRes() - wallStart);
            if (aheadMs > 0.0)
                std::this_thread::sleep_for (std::chrono::microseconds ((long long) (aheadMs * 1000.0)));
        }
        if (realtime)
            o.cpuSeconds = std::max (0.0, o.cpuSeconds - (double) blocks * o.clockSecondsPerBlock);
        else
            o.cpuSeconds = threadCpuSeconds() - runStart;
        o.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
    });

    o.readFailures = renderer.readFailures.load();
    o.cleanFailures = renderer.cleanFailures.load();
    o.gated = renderer.gatedCount.load();
    host.unbind (instance);
    return o;
}
/** A loop played over and over by eight tracks on one audio thread, as a
    drum session loops a bar: the worst block's CPU, how many blocks took
    longer than they last, and how many blocks after the first round missed
    audio (the loop's start not read ahead). */
struct LoopOutcome
{
    double worstMicros = 0.0;
    double budgetMicros = 0.0;
    int overBudget = 0;
    int missesAfterFirstRound = 0;
    int blocks = 0;
};

LoopOutcome runLoop (const Track& t)
{
    constexpr int tracks = 8, rounds = 5;
    constexpr double loopSeconds = 2.0, loopSpeedUp = 4.0;
    using quorbleara::QuorbleDocumentController;
    arahost::ScriptedHost host (createARAFactory());
    auto& controller = *host.specialisation<QuorbleDocumentController>();
    controller.stopTimer();

    std::vector<arahost::ScriptedHost::Track> made;
    std::vector<std::unique_ptr<arahost::RoleOnlyInstance>> instances;
    std::vector<quorbleara::QuorblePlaybackRenderer*> renderers;
    auto results = std::make_shared<quorbleara::Results>();
    for (int i = 0; i < tracks; ++i)
    {
        made.push_back (host.addTrack ("Tom " + juce::String (i + 1), t.samples, t.rate, i));
        instances.push_back (std::make_unique<arahost::RoleOnlyInstance>());
        host.bind (*instances.back(), arahost::ScriptedHost::playbackRendererRole);
        host.assignRegion (*instances.back(), made.back().region);
        renderers.push_back (instances.back()->getPlaybackRenderer<quorbleara::QuorblePlaybackRenderer>());
        renderers.back()->prepareToPlay (t.rate, blockSize, 2, juce::AudioProcessor::singlePrecision,
                                         juce::ARARenderer::AlwaysNonRealtime::no);
        results->lanes.push_back (resultFor (made.back(), t.samples.getNumSamples(), t.rate)->lanes[0]);
    }
    controller.setResults (results);

    const long long loopStart = (long long) (0.25 * (double) t.samples.getNumSamples());
    const long long loopEnd = std::min ((long long) t.samples.getNumSamples(), loopStart + (long long) (loopSeconds * t.rate));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (false);
    info.setTimeInSamples (loopStart);
    host.runOnAudioThread ([&] { for (auto* r : renderers) r->processBlock (buffer, juce::AudioProcessor::Realtime::yes, info); });
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    LoopOutcome o;
    o.budgetMicros = 1e6 * blockSize / t.rate;
    host.runOnAudioThread ([&]
    {
        const double clock = clockReadingSeconds();
        info.setIsPlaying (true);
        for (int round = 0; round < rounds; ++round)
        {
            const auto roundStart = juce::Time::getMillisecondCounterHiRes();
            for (long long pos = loopStart; pos < loopEnd; pos += blockSize)
            {
                info.setTimeInSamples (pos);
                int missesBefore = 0;
                for (auto* r : renderers)
                    missesBefore += r->readFailures.load();
                const double before = threadCpuSeconds();
                for (auto* r : renderers)
                    r->processBlock (buffer, juce::AudioProcessor::Realtime::yes, info);
                const double micros = 1e6 * std::max (0.0, threadCpuSeconds() - before - clock);
                int missesAfter = 0;
                for (auto* r : renderers)
                    missesAfter += r->readFailures.load();

                o.worstMicros = std::max (o.worstMicros, micros);
                o.overBudget += micros > o.budgetMicros ? 1 : 0;
                if (round > 0 && missesAfter != missesBefore)
                    ++o.missesAfterFirstRound;
                ++o.blocks;

                const double dueMs = 1000.0 * (double) (pos + blockSize - loopStart) / t.rate / loopSpeedUp;
                const double aheadMs = dueMs - (juce::Time::getMillisecondCounterHiRes() - roundStart);
                if (aheadMs > 0.0)
                    std::this_thread::sleep_for (std::chrono::microseconds ((long long) (aheadMs * 1000.0)));
            }
        }
    });

    for (auto& i : instances)
        host.unbind (*i);
    return o;
}
} // namespace

HUSHLING_BENCHMARK (renderer, "playback renderer CPU per second of one track, offline and realtime")
{
    const auto track = loadTrack (argc, argv);
    const double seconds = track.samples.getNumSamples() / track.rate;
    std::printf ("playback renderer, one track: %s, %.1f s at %.0f Hz, %d-sample blocks, gate curve and 49-band clean plan throughout, best of 5 runs\n",
                 track.what.toRawUTF8(), seconds, track.rate, blockSize);

    // Best of five runs of each: the least disturbed by whatever else the
    // machine was doing (a realtime run sleeps between blocks, and what runs
    // meanwhile leaves the caches cold for the next one).
    for (bool realtime : { false, true })
    {
        auto o = run (track, realtime);
        for (int again = 1; again < 5; ++again)
            if (const auto next = run (track, realtime); next.cpuSeconds < o.cpuSeconds)
                o = next;
        std::printf ("  %-8s  %.3f s CPU on the audio thread = %.2f ms per second of audio (%.2f %% of one core)"
                     "; read failures %d, cleaning failures %d, gated parts %d",
                     realtime ? "realtime" : "offline", o.cpuSeconds, 1000.0 * o.cpuSeconds / seconds,
                     100.0 * o.cpuSeconds / seconds, o.readFailures, o.cleanFailures, o.gated);
        if (realtime)
            std::printf ("; %.2f us of clock reading taken off each block", 1e6 * o.clockSecondsPerBlock);
        std::printf ("\n");
    }

    const auto loop = runLoop (track);
    std::printf ("  loop      8 tracks on one audio thread, a 2 s loop played 5 times: worst block %.1f us of CPU"
                 " (a block lasts %.0f us), %d of %d blocks over; blocks missing audio after the first round: %d\n",
                 loop.worstMicros, loop.budgetMicros, loop.overBudget, loop.blocks, loop.missesAfterFirstRound);
    return 0;
}
