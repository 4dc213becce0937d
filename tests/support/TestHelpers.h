#pragma once

// Shared helpers for tests: a scripted host around our document controller,
// made-up audio, and the log file.

#include "ara/QuorbleDocumentController.h"
#include "ara/TrackName.h"
#include "host/InProcess.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace testing_support
{
inline const ARA::ARAFactory* factory()
{
    return createARAFactory();
}

/** The plug-in's own object behind what the host made (the document
    controller lives in this process). */
inline quorbleara::QuorbleAudioSource* plugIn (const arahost::HostAudioSource* s)
{
    return arahost::inProcess<quorbleara::QuorbleAudioSource> (s);
}

inline juce::ARAAudioModification* plugIn (const arahost::HostAudioModification* m) { return arahost::inProcess (m); }
inline juce::ARARegionSequence* plugIn (const arahost::HostRegionSequence* s) { return arahost::inProcess (s); }
inline juce::ARAPlaybackRegion* plugIn (const arahost::HostPlaybackRegion* r) { return arahost::inProcess (r); }

/** A scripted host with its controller's timer stopped, so a test steps the
    scheduler itself. */
struct Document
{
    arahost::ScriptedHost host { factory() };
    quorbleara::QuorbleDocumentController& controller = *host.specialisation<quorbleara::QuorbleDocumentController>();

    explicit Document (bool manualTimer = true)
    {
        if (manualTimer)
            controller.stopTimer();
    }

    /** Pretends the last host edit ended long ago. */
    void quietSinceLongAgo() { controller.lastEditEndMs = juce::Time::getMillisecondCounter() - 10000; }

    /** Ticks the scheduler n times. */
    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            controller.timerCallback();
    }

    /** Ticks until every source is measured (level jobs run in the background). */
    bool measureAll (int timeoutMs = 10000)
    {
        quietSinceLongAgo();
        const auto start = juce::Time::getMillisecondCounter();
        for (;;)
        {
            tick();
            if (controller.trackCount.load() > 0 && controller.measuredTrackCount.load() == controller.trackCount.load())
                return true;
            if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
                return false;
            juce::Thread::sleep (5);
        }
    }

    /** Measures, then steps the schedule until a result other than `before`
        is published and nothing runs; the result published then. */
    std::shared_ptr<const quorbleara::Results> nextResult (std::shared_ptr<const quorbleara::Results> before,
                                                           int timeoutMs = 60000)
    {
        if (! measureAll())
            return nullptr;
        arahost::ScriptedHost::runMessageThreadUntil ([&]
        {
            tick();
            const auto now = controller.currentResults();
            return now != nullptr && now != before && ! controller.analysing.load();
        }, timeoutMs);
        return controller.currentResults();
    }
};

/** The host's play head while it renders offline: playing, at `position`. */
struct OfflineHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (position);
        info.setIsPlaying (true);
        return info;
    }
    long long position = 0;
};

/** What a bound, prepared mono instance plays over the first `total`
    samples of the time line, offline, block by block from the start as a
    host's offline render does (with a pre-roll: a result the renderer takes
    up fades in over its first 40 ms). */
inline std::vector<float> renderOffline (juce::AudioProcessor& p, long long total, int blockSize)
{
    OfflineHead head;

    p.setPlayHead (&head);
    std::vector<float> out ((size_t) std::max (0LL, total), 0.0f);
    juce::AudioBuffer<float> buffer (1, blockSize);
    juce::MidiBuffer midi;
    for (long long pos = -4 * blockSize; pos < total; pos += blockSize)
    {
        const int n = (int) std::min<long long> (blockSize, total - std::max (0LL, pos));
        head.position = std::max (0LL, pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 1, 0, n);
        p.processBlock (view, midi);
        if (pos >= 0)
            std::copy (view.getReadPointer (0), view.getReadPointer (0) + n, out.begin() + pos);
    }
    p.setPlayHead (nullptr);
    return out;
}

/** The seconds of a lane's kept marks, in order. */
inline std::vector<double> keptMarks (const quorble::DisplayLane& lane)
{
    std::vector<double> marks;
    for (const auto& m : lane.marks)
        if (m.kind == quorble::kept)
            marks.push_back (m.seconds);
    return marks;
}

inline juce::AudioBuffer<float> silence (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    return b;
}

inline juce::AudioBuffer<float> sine (double freq, double rate, int samples, float amp = 0.5f)
{
    juce::AudioBuffer<float> b (1, samples);
    for (int i = 0; i < samples; ++i)
        b.setSample (0, i, amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * i / rate));
    return b;
}

/** Noise in ±0.5, one independent sequence per channel. */
inline juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-0.5f, 0.5f);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, value (random));
    return b;
}

/** A clean plan over `count` samples with 49 even bands of gains between
    0.05 and 1, varied by the seed, as an analysis could make. */
inline quorble::CleanPlan variedPlan (long long count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (0.05f, 1.0f);
    quorble::CleanPlan plan;
    plan.bandCount = 49;
    for (int k = 0; k <= plan.bandCount; ++k)
        plan.bandEdges.push_back (k * quorble::CleanPlan::numBins / plan.bandCount);
    for (int k = 0; k < plan.bandCount; ++k)
        plan.bandCentres.push_back (0.5f * (float) (plan.bandEdges[(size_t) k] + plan.bandEdges[(size_t) k + 1] - 1));
    plan.frameCount = count / 512 + 4;
    for (long long i = 0; i < plan.frameCount * plan.bandCount; ++i)
        plan.gains.push_back (value (random));
    return plan;
}

inline juce::String readLog()
{
    return quorblelog::logFile().loadFileAsString();
}

inline void clearLog()
{
    quorblelog::logFile().deleteFile();
}
} // namespace testing_support
