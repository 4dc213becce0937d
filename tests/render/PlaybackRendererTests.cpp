// The playback renderer as a host drives it: bound through the scripted host,
// prepared on the message thread, blocks played on the host's audio thread,
// with hand-made published results.
#include "host/RoleOnlyInstance.h"
#include "render/QuorblePlaybackRenderer.h"

#include "AllocationCounter.h"
#include "render/GateGain.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace testing_support;
using quorbleara::QuorblePlaybackRenderer;
using quorbleara::Results;
using Realtime = juce::AudioProcessor::Realtime;
using AlwaysNonRealtime = juce::ARARenderer::AlwaysNonRealtime;

namespace
{
constexpr double rate = 48000.0;

/** Noise in ±0.5, one independent sequence per channel. */
juce::AudioBuffer<float> constant (int samples, float value)
{
    juce::AudioBuffer<float> b (1, samples);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), value, samples);
    return b;
}

/** A stretch of a lane with a gate curve of one gain per 12 samples. */
Results::Stretch stretch (long long start, long long count, const std::function<float (long long)>& gainAtStep)
{
    // The gains are spaced from the stretch's own start, not from the start of the source, so gain
    // k belongs to source sample start + 12 * k.
    Results::Stretch s;
    s.start = start;
    s.count = count;
    s.out.step = 12;
    // The bound is inclusive so that the curve reaches the end of the stretch: 30000 samples give
    // 2501 gains, the last at sample 30000. With 40000 samples the last gain sits at 39996 and is
    // held for the remaining three.
    for (long long k = 0; k <= count / 12; ++k)
        s.out.gain.push_back (gainAtStep (k));
    return s;
}

// Every step gets the same gain, so interpolation has no effect and a test can multiply by one
// number.
Results::Stretch flat (long long start, long long count, float gain)
{
    return stretch (start, count, [gain] (long long) { return gain; });
}

/** A one-band plan over a whole stretch: every bin of every frame gets `gain`. */
quorble::CleanPlan uniformPlan (long long count, float gain)
{
    // The single band runs from bin 0 to numBins, so one gain per frame is enough and gains has
    // exactly frameCount entries. For 48000 samples that is 93 + 4 = 97 frames.
    quorble::CleanPlan plan;
    plan.bandCount = 1;
    plan.bandEdges = { 0, quorble::CleanPlan::numBins };
    plan.bandCentres = { 512.0f };
    plan.frameCount = count / 512 + 4;
    plan.gains.assign ((size_t) plan.frameCount, gain);
    return plan;
}

// Builds a result with a single lane. The key is compared with the track's sequence and the source
// with its audio source, both as the plug-in's own objects, so callers pass plugIn (...) pointers;
// a key that matches no sequence leaves the track without a gate.
std::shared_ptr<Results> resultWith (const void* key, const void* source, std::vector<Results::Stretch> stretches)
{
    auto r = std::make_shared<Results>();
    Results::Lane lane;
    lane.key = key;
    lane.source = source;
    lane.sampleRate = rate;
    lane.stretches = std::move (stretches);
    r->lanes.push_back (std::move (lane));
    return r;
}

/** Counts the host reads of one source (its start and length). */
struct CountingAccess : arahost::ReadObserver
{
    CountingAccess (arahost::ScriptedHost& h, arahost::HostAudioSource* s) : host (h), source (s)
    {
        host.observeReads (source, this);
    }

    // Uses the host reference, so an instance has to be declared after the Rig whose host it
    // watches; it is then destroyed first.
    ~CountingAccess() override
    {
        host.observeReads (source, nullptr);
    }

    // Called during a read, which can happen on another thread than the test's, hence the lock
    // shared with taken().
    void didRead (long long start, long long count) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        reads.emplace_back (start, (int) count);
    }

    // Hands over the list and empties it under one lock, so a call reports just the reads since
    // the previous call and an empty list means that nothing was read in between.
    std::vector<std::pair<long long, int>> taken()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto r = reads;
        reads.clear();
        return r;
    }

    arahost::ScriptedHost& host;
    arahost::HostAudioSource* source;
    std::mutex mutex;
    std::vector<std::pair<long long, int>> reads;
};

/** A document with bound instances whose playback renderers the test plays. */
struct Rig
{
    Document doc;
    // Held by pointer so that an instance keeps its address when the vector grows: tests keep
    // renderer references from earlier calls while adding another. Declared after doc, so the
    // instances are destroyed before the document.
    std::vector<std::unique_ptr<arahost::RoleOnlyInstance>> instances;

    // The unbinding runs in the destructor body, while both the document and the instances still
    // exist.
    ~Rig()
    {
        for (auto& i : instances)
            doc.host.unbind (*i);
    }

    // Makes a new instance per call, binds it in the playback renderer role and then assigns the
    // regions. The returned reference lives as long as the Rig. Preparing is left to the test, so
    // regions can also join afterwards.
    QuorblePlaybackRenderer& renderer (std::initializer_list<arahost::HostPlaybackRegion*> regions)
    {
        instances.push_back (std::make_unique<arahost::RoleOnlyInstance>());
        auto& instance = *instances.back();
        doc.host.bind (instance, arahost::ScriptedHost::playbackRendererRole);
        for (auto* region : regions)
            doc.host.assignRegion (instance, region);
        auto* r = instance.getPlaybackRenderer<QuorblePlaybackRenderer>();
        // A throw, because gtest's fatal assertions need a function returning void and there would
        // be no renderer to refer to.
        if (r == nullptr)
            throw std::runtime_error ("the controller made no playback renderer of ours");
        return *r;
    }

    /** Prepares on the message thread, offline unless told otherwise. */
    static void prepare (QuorblePlaybackRenderer& r, int channels = 2, int maxBlock = 512,
                         AlwaysNonRealtime offline = AlwaysNonRealtime::yes)
    {
        r.prepareToPlay (rate, maxBlock, channels, juce::AudioProcessor::singlePrecision, offline);
    }

    /** One block on the host's audio thread; the buffer is filled with 1.0
        first, so a silent block shows that it was cleared. */
    bool play (QuorblePlaybackRenderer& r, juce::AudioBuffer<float>& buffer, long long pos, bool playing = true,
               Realtime realtime = Realtime::no)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, buffer.getNumSamples());
        juce::AudioPlayHead::PositionInfo info;
        info.setTimeInSamples (pos);
        info.setIsPlaying (playing);
        bool ok = false;
        // ok is written by the audio thread and returned right below, so this depends on the call
        // coming back after the block has finished.
        doc.host.runOnAudioThread ([&] { ok = r.processBlock (buffer, realtime, info); });
        return ok;
    }

    /** Plays [start, start + length) in consecutive blocks and returns what came out. */
    juce::AudioBuffer<float> render (QuorblePlaybackRenderer& r, long long start, int length, int block = 512,
                                     int channels = 2, bool* allOk = nullptr)
    {
        // Block and output are separate buffers, so the renderer sees block-sized buffers as from
        // a host, and the pieces are joined afterwards.
        juce::AudioBuffer<float> out (channels, length), b (channels, block);
        bool ok = true;
        for (int done = 0; done < length; done += block)
        {
            // The last block may be shorter: 12000 samples in blocks of 333 make 36 full blocks
            // and one of 12. The final argument of setSize keeps the memory already allocated.
            const int n = std::min (block, length - done);
            b.setSize (channels, n, false, false, true);
            // play stands left of && so that the remaining blocks are still played after one has
            // failed; the other order would skip them and leave their output stale.
            ok = play (r, b, start + done) && ok;
            for (int c = 0; c < channels; ++c)
                out.copyFrom (c, done, b, c, 0, n);
        }
        if (allOk != nullptr)
            *allOk = ok;
        return out;
    }
};

float peak (const juce::AudioBuffer<float>& b, int channel)
{
    return b.getMagnitude (channel, 0, b.getNumSamples());
}

// Compares with exactly zero on all channels. Since play fills the buffer with 1.0 beforehand, a
// channel the renderer left untouched does not pass as silent.
bool silent (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        if (peak (b, c) != 0.0f)
            return false;
    return true;
}

const juce::String noProblems = "; problems: this track's audio not ready 0, cleaning read failures 0, host editing 0, "
                                "no analysis 0; analyses replaced 0";
} // namespace

//==============================================================================
TEST (PlaybackRenderer, ControllerMakesItAndRenderersShareOneReadingThread)
{
    // Weak, so that the test itself does not keep the thread alive and expired() tells whether the
    // renderers let go of it.
    std::weak_ptr<quorbleara::SharedTimeSliceThread> first;
    {
        Rig rig;
        auto& a = rig.renderer ({});
        auto& b = rig.renderer ({});
        // Fatal on null, since the lines below dereference the pointer. Both renderers have no
        // regions, so the thread does not depend on having something to read.
        ASSERT_NE (a.readingThread, nullptr);
        EXPECT_EQ (a.readingThread, b.readingThread);
        EXPECT_TRUE (a.readingThread->isThreadRunning());
        EXPECT_EQ (a.readingThread->getThreadName(), "Hushling ARA reading thread");
        EXPECT_EQ (a.controller, static_cast<quorbleara::ProcessingLockInterface*> (&rig.doc.controller));
        first = a.readingThread;
    }
    // The last renderer took the thread with it; the next one starts anew.
    EXPECT_TRUE (first.expired());
    auto next = quorbleara::getSharedTimeSliceThread();
    EXPECT_TRUE (next->isThreadRunning());
}

TEST (PlaybackRenderer, PlaysTheRegionAtItsSamplePositionsUngatedWithoutResult)
{
    Rig rig;
    auto& host = rig.doc.host;
    const auto samples = noise (1, 96000, 1);
    auto* source = host.addSource ("Kick.wav", samples, rate);
    auto* sequence = host.addSequence ("Kick", 0);
    // On the time line from 0.5 s for 1 s, from 0.25 s of the source:
    // first sample 24000, end 72000, first source sample 12000.
    auto* region = host.addRegion (host.addModification (source), sequence, 0.5, 1.0, 0.25, 1.0);
    auto& r = rig.renderer ({ region });
    Rig::prepare (r);

    // The first block starts 256 samples before the region, so its sample 256 must be source
    // sample 12000. The third has 200 samples left before the end at 72000 and then 312 of
    // silence. The last lies wholly outside.
    for (long long pos : { 23744LL, 50000LL, 71800LL, 100000LL })
    {
        juce::AudioBuffer<float> out (2, 512);
        EXPECT_TRUE (rig.play (r, out, pos));
        for (int j = 0; j < 512; ++j)
        {
            const long long t = pos + j;
            const float want = (t >= 24000 && t < 72000) ? samples.getSample (0, (int) (12000 + t - 24000)) : 0.0f;
            ASSERT_EQ (out.getSample (0, j), want) << "at " << t;
            ASSERT_EQ (out.getSample (1, j), want) << "at " << t;
        }
    }
    EXPECT_EQ (r.blockCount.load(), 4);
    EXPECT_EQ (r.unanalysedCount.load(), 3); // the block after the region plays no part
    // Counts blocks played without a result, including the one at 100000 where no region sounds,
    // while unanalysedCount leaves that block out.
    EXPECT_EQ (r.noResultBlocks.load(), 4);
    EXPECT_TRUE (r.lastPlaying.load());
    // The position published to the controller is the start of the latest block, even when that
    // block is outside the region.
    EXPECT_EQ (rig.doc.controller.playheadSample.load(), 100000);
    EXPECT_TRUE (rig.doc.controller.playheadPlaying.load());
    EXPECT_TRUE (r.describe().startsWith ("no analysis yet; "));
}

TEST (PlaybackRenderer, RegionLongerThanItsAudioPlaysOnlyItsContent)
{
    Rig rig;
    auto& host = rig.doc.host;
    const auto samples = noise (1, 48000, 2);
    auto* source = host.addSource ("Tom.wav", samples, rate);
    // Two seconds on the time line over one second of audio.
    auto* region = host.addRegion (host.addModification (source), host.addSequence ("Tom", 0), 0.0, 2.0, 0.0, 2.0);
    auto& r = rig.renderer ({ region });
    Rig::prepare (r);

    juce::AudioBuffer<float> out (2, 512);
    // Source samples 47800 to 47999 fill the first 200 samples; the other 312 are still inside the
    // region but past the audio, and must be silent without making the block fail.
    EXPECT_TRUE (rig.play (r, out, 47800));
    for (int j = 0; j < 512; ++j)
        ASSERT_EQ (out.getSample (0, j), j < 200 ? samples.getSample (0, 47800 + j) : 0.0f) << j;

    // Wholly past the content, inside the region: silent, and nothing fails.
    EXPECT_TRUE (rig.play (r, out, 60000));
    EXPECT_TRUE (silent (out));
    EXPECT_EQ (r.readFailures.load(), 0);
}

TEST (PlaybackRenderer, GatesEachRunWithItsStretchAndTheGapsBetweenAtTheLanesRest)
{
    // Two stretches with a gap: the gate curve of each applies inside it, the
    // lane's rest between them (1 for a track not heard whole, its floor for
    // one that was). The same output for every block size, also for blocks
    // longer than the prepared maximum (played in pieces).
    for (auto [block, rest] : { std::pair { 512, 1.0f }, { 333, 1.0f }, { 2000, 1.0f }, { 512, 0.01f }, { 333, 0.01f } })
    {
        SCOPED_TRACE (testing::Message() << block << " samples a block, " << rest << " between stretches");
        Rig rig;
        const auto samples = noise (1, 96000, 3);
        const auto track = rig.doc.host.addTrack ("Snare", samples, rate, 0);
        auto& r = rig.renderer ({ track.region });
        Rig::prepare (r, 2, 512);

        const auto s1 = stretch (0, 30000, [] (long long k) { return 0.01f + 0.99f * (float) (0.5 + 0.5 * std::sin ((double) k / 40.0)); });
        const auto s2 = stretch (40000, 40000, [] (long long k) { return (k / 100) % 2 == 0 ? 1.0f : 0.1f; });
        auto result = resultWith (plugIn (track.sequence), plugIn (track.source), { s1, s2 });
        result->lanes[0].restGain = rest;
        rig.doc.controller.setResults (result);

        const long long start = 29000;
        const auto out = rig.render (r, start, 12000, block);
        for (int j = 0; j < out.getNumSamples(); ++j)
        {
            const long long q = start + j;
            const float g = q < 30000 ? quorble::gateGainAt (s1.out, q) : q < 40000 ? rest : quorble::gateGainAt (s2.out, q - 40000);
            ASSERT_NEAR (out.getSample (0, j), samples.getSample (0, (int) q) * g, 1e-6f) << "at " << q;
            ASSERT_EQ (out.getSample (1, j), out.getSample (0, j));
        }
        EXPECT_GT (r.gatedCount.load(), 0);
        EXPECT_EQ (r.describe(), "gate applied" + noProblems);
    }
}

TEST (PlaybackRenderer, ListenCleaningAndBypassFollowTheirTable)
{
    struct Case
    {
        const char* name;
        float gain;
        int plan;        // 0 none, otherwise the uniform gain of every bin + 1
        bool listen;
        bool bypass;
        // With g the gate gain times the cleaning gain, the output is g × input, and (1 - g) ×
        // input while listening. Gate 0.5 with cleaning gain 0 gives g = 0, so listening plays the
        // whole input. Bypass passes the input whatever the other settings are.
        float factor;    // output = factor × input
        // Zero demands exact equality, used where the output is plain silence or the untouched
        // input. The widest margin goes to the rows where the signal has to survive the cleaning.
        float tolerance;
    };
    const Case cases[] = {
        { "inside a hit, uncleaned, listen: silent", 1.0f, 0, true, false, 0.0f, 0.0f },
        { "between hits, listen: the bleed the gate removes", 0.01f, 0, true, false, 0.99f, 1e-6f },
        { "between hits: turned down", 0.01f, 0, false, false, 0.01f, 1e-6f },
        { "cleaning that keeps everything", 1.0f, 2, false, false, 1.0f, 1e-5f },
        { "cleaning that keeps everything, listen", 1.0f, 2, true, false, 0.0f, 1e-5f },
        { "cleaning that takes everything", 0.5f, 1, false, false, 0.0f, 1e-6f },
        { "cleaning that takes everything, listen", 0.5f, 1, true, false, 1.0f, 1e-6f },
        { "bypassed: ungated, listen has no effect", 0.01f, 1, true, true, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        const auto samples = noise (1, 48000, 4);
        const auto track = rig.doc.host.addTrack ("Kick", samples, rate, 0);
        auto& r = rig.renderer ({ track.region });
        Rig::prepare (r);

        auto s = flat (0, 48000, c.gain);
        // The shift by one leaves 0 free to mean no plan: 1 becomes a gain of 0.0 for all bins, 2
        // a gain of 1.0.
        if (c.plan > 0)
            s.out.plan = uniformPlan (48000, (float) (c.plan - 1));
        rig.doc.controller.setResults (resultWith (plugIn (track.sequence), plugIn (track.source), { s }));
        rig.doc.controller.listen = c.listen;
        r.bypassed = c.bypass;

        const long long start = 10000;
        const auto out = rig.render (r, start, 2048);
        for (int j = 0; j < out.getNumSamples(); ++j)
            ASSERT_NEAR (out.getSample (0, j), c.factor * samples.getSample (0, (int) start + j), c.tolerance) << j;
        EXPECT_EQ (r.cleanFailures.load(), 0);
        // 2048 samples in blocks of 512 make four blocks. A bypassed block counts as one without a
        // result even though a result is published.
        EXPECT_EQ (r.noResultBlocks.load(), c.bypass ? 4 : 0);
    }
}

TEST (PlaybackRenderer, NewResultCrossfadesOver40msFromTheLastGainPlayed)
{
    Rig rig;
    // A constant input makes the output show the gain directly: 0.5 times whatever gain was
    // applied at that sample.
    const auto track = rig.doc.host.addTrack ("Snare", constant (96000, 0.5f), rate, 0);
    auto& r = rig.renderer ({ track.region });
    Rig::prepare (r);
    auto& controller = rig.doc.controller;

    // Without a result the track plays at gain 1; the first result takes
    // over at once (there is nothing to fade from).
    auto out = rig.render (r, 0, 512);
    EXPECT_EQ (peak (out, 0), 0.5f);
    controller.setResults (resultWith (plugIn (track.sequence), plugIn (track.source), { flat (0, 96000, 0.25f) }));
    out = rig.render (r, 512, 1024);
    for (int j = 0; j < out.getNumSamples(); ++j)
        ASSERT_EQ (out.getSample (0, j), 0.5f * 0.25f) << j;
    // Going from no result to the first one is not counted as a change, so describe() does not
    // report it as a replaced analysis.
    EXPECT_EQ (r.resultChanges.load(), 0);

    // A newer result: from 0.25 to 1.0 over 1920 samples, across blocks.
    controller.setResults (resultWith (plugIn (track.sequence), plugIn (track.source), { flat (0, 96000, 1.0f) }));
    // Continues right where the last rendering ended, at 512 + 1024, so the last gain played is
    // 0.25. The 2560 samples are five blocks, and the fade ends inside the fourth.
    out = rig.render (r, 1536, 2560);
    for (int k = 0; k < out.getNumSamples(); ++k)
    {
        // The weight of the old gain falls from 1 to 0 over 40 ms × 48000 Hz = 1920 samples.
        // Halfway, at k = 960, g = 1 + 0.5 × (0.25 - 1) = 0.625 and the output is 0.3125.
        const float g = k < 1920 ? 1.0f + ((float) (1920 - k) / 1920.0f) * (0.25f - 1.0f) : 1.0f;
        ASSERT_NEAR (out.getSample (0, k), 0.5f * g, 1e-6f) << k;
    }
    EXPECT_EQ (r.resultChanges.load(), 1);
    EXPECT_EQ (r.fadeRemaining, 0);
}

TEST (PlaybackRenderer, SoloSilencesTheOtherTracksAndNotItself)
{
    struct Case
    {
        int solo; // -1 none, else the soloed track
        bool withResult;
    };
    // Solo must work without a result as well, so it cannot rely on the lanes of a published
    // result to tell the tracks apart.
    for (const auto c : { Case { -1, false }, Case { 0, false }, Case { 1, false }, Case { 0, true }, Case { 1, true } })
    {
        SCOPED_TRACE ("solo " + std::to_string (c.solo) + (c.withResult ? " with result" : " without result"));
        Rig rig;
        const auto kick = rig.doc.host.addTrack ("Kick", noise (1, 48000, 5), rate, 0);
        const auto snare = rig.doc.host.addTrack ("Snare", noise (1, 48000, 6), rate, 1);
        const arahost::ScriptedHost::Track tracks[] = { kick, snare };
        // One renderer per track, each in its own instance but under the same document controller,
        // so both see the same solo setting and result.
        QuorblePlaybackRenderer* renderers[] = { &rig.renderer ({ kick.region }), &rig.renderer ({ snare.region }) };

        if (c.withResult)
        {
            auto results = std::make_shared<Results>();
            // The controller takes one result for the whole document, so the lanes of both tracks
            // are gathered before publishing. Calling setResults once per track would replace the
            // first track's lane with the second's.
            for (const auto& t : tracks)
                results->lanes.push_back (resultWith (plugIn (t.sequence), plugIn (t.source), { flat (0, 48000, 1.0f) })->lanes[0]);
            rig.doc.controller.setResults (results);
        }
        // Solo is named by the plug-in's sequence object, the same pointer that serves as lane
        // key; null means that no track is soloed.
        rig.doc.controller.soloLane = c.solo < 0 ? nullptr : plugIn (tracks[c.solo].sequence);

        for (int t = 0; t < 2; ++t)
        {
            Rig::prepare (*renderers[t]);
            const auto out = rig.render (*renderers[t], 1000, 512);
            const bool audible = c.solo < 0 || c.solo == t;
            EXPECT_EQ (peak (out, 0) > 0.0f, audible) << "track " << t;
            EXPECT_EQ (peak (out, 1) > 0.0f, audible) << "track " << t;
        }
    }
}

TEST (PlaybackRenderer, SourceChannelsMixIntoTheOutputs)
{
    struct Case
    {
        const char* name;
        int sourceChannels;
        int rendererChannels;
        int bufferChannels;
        std::vector<int> fromChannel; // per output, the source channel it plays; -1 silent
    };
    // Output o plays source channel min (o, sourceChannels - 1) if o is below the prepared channel
    // count, and is silent otherwise. Two source channels on three outputs thus give 0, 1, 1, and
    // one prepared channel in a two-channel buffer gives 0 and silence.
    const Case cases[] = {
        { "mono source feeds both outputs", 1, 2, 2, { 0, 0 } },
        { "stereo source on a mono renderer feeds its first channel", 2, 1, 1, { 0 } },
        { "stereo on stereo", 2, 2, 2, { 0, 1 } },
        { "outputs beyond the prepared channels stay silent", 2, 1, 2, { 0, -1 } },
        { "more outputs than source channels repeat the last", 2, 3, 3, { 0, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        const auto samples = noise (c.sourceChannels, 48000, 7);
        const auto track = rig.doc.host.addTrack ("Tom", samples, rate, 0);
        auto& r = rig.renderer ({ track.region });
        // The prepared channel count and that of the buffers played below are set separately,
        // because a host buffer may have more channels than were prepared.
        Rig::prepare (r, c.rendererChannels);

        const auto out = rig.render (r, 2000, 1024, 512, c.bufferChannels);
        for (int o = 0; o < c.bufferChannels; ++o)
            for (int j = 0; j < 1024; ++j)
                ASSERT_EQ (out.getSample (o, j), c.fromChannel[(size_t) o] < 0 ? 0.0f
                                                    : samples.getSample (c.fromChannel[(size_t) o], 2000 + j))
                    << "output " << o << " sample " << j;
    }
}

TEST (PlaybackRenderer, TakesAtAnotherRatePlayConvertedAndOnlyTooManyChannelsStaySilent)
{
    struct Case
    {
        double sourceRate;
        int channels;
        bool plays;
    };
    // A take at any rate plays (converted); more than 8 channels never do.
    for (const auto c : { Case { 44100.0, 1, true }, Case { 96000.0, 2, true }, Case { 47999.4, 1, true },
                          Case { 48000.4, 1, true }, Case { 48000.0, 8, true }, Case { 48000.0, 9, false } })
    {
        SCOPED_TRACE (juce::String (c.sourceRate) + " Hz, " + juce::String (c.channels) + " channels");
        for (const auto realtime : { AlwaysNonRealtime::yes, AlwaysNonRealtime::no })
        {
            Rig rig;
            const auto track = rig.doc.host.addTrack ("Tom", noise (c.channels, 48000, 8), c.sourceRate, 0);
            auto& r = rig.renderer ({ track.region });
            Rig::prepare (r, 2, 512, realtime);

            bool ok = false;
            auto out = rig.render (r, 1000, 512, 512, 2, &ok);
            // A buffering reader has not read ahead at the first block.
            for (int tries = 0; realtime == AlwaysNonRealtime::no && silent (out) && tries < 200; ++tries)
            {
                juce::Thread::sleep (5);
                out = rig.render (r, 1000, 512, 512, 2, &ok);
            }
            EXPECT_EQ (ok, c.plays);
            EXPECT_EQ (! silent (out), c.plays);
        }
    }
}

TEST (PlaybackRenderer, ATakeAtAnotherRatePlaysAtItsPlaceOnTheTimeLine)
{
    // A 997 Hz tone recorded at 44.1 kHz (or 96 kHz), placed at 0.5 s from
    // 0.25 s of the take, in a 48 kHz session: what plays is the same tone at
    // the same moments, to within what the converter allows (-60 dB).
    for (const double takeRate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (takeRate);
        Rig rig;
        auto& host = rig.doc.host;
        const double f = 997.0;
        juce::AudioBuffer<float> take (1, (int) (2.0 * takeRate));
        for (int i = 0; i < take.getNumSamples(); ++i)
            take.setSample (0, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * f * i / takeRate)));
        auto* source = host.addSource ("Tom.wav", take, takeRate);
        auto* region = host.addRegion (host.addModification (source), host.addSequence ("Tom", 0), 0.5, 1.0, 0.25, 1.0);
        auto& r = rig.renderer ({ region });
        Rig::prepare (r);

        const long long start = 24000 + 2000;
        const auto out = rig.render (r, start, 40000);
        double error = 0.0, signal = 0.0;
        for (int j = 0; j < out.getNumSamples(); ++j)
        {
            const double seconds = (double) (start + j) / rate - 0.5 + 0.25;
            const double want = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * f * seconds);
            error += juce::square (out.getSample (0, j) - want);
            signal += want * want;
        }
        EXPECT_LT (10.0 * std::log10 (error / signal), -60.0);
        // Before the region nothing plays, and the region ends at 1.5 s.
        EXPECT_TRUE (silent (rig.render (r, 20000, 3000)));
        EXPECT_TRUE (silent (rig.render (r, 72000, 3000)));
    }
}

TEST (PlaybackRenderer, OverlappingClipsOfATrackSoundTogether)
{
    // Two clips of one track overlapping from 0.5 s to 1 s: one renderer with
    // both plays their sum, and two renderers with one clip each play the
    // same between them.
    Rig rig;
    auto& host = rig.doc.host;
    const auto a = noise (1, 96000, 21), b = noise (1, 96000, 22);
    auto* sequence = host.addSequence ("Tom", 0);
    auto* first = host.addRegion (host.addModification (host.addSource ("A.wav", a, rate)), sequence, 0.0, 1.0, 0.0, 1.0);
    auto* second = host.addRegion (host.addModification (host.addSource ("B.wav", b, rate)), sequence, 0.5, 1.0, 0.25, 1.0);
    auto& both = rig.renderer ({ first, second });
    auto& one = rig.renderer ({ first });
    auto& other = rig.renderer ({ second });
    for (auto* r : { &both, &one, &other })
        Rig::prepare (*r);

    const auto sum = rig.render (both, 0, 96000);
    const auto x = rig.render (one, 0, 96000);
    const auto y = rig.render (other, 0, 96000);
    for (int t = 0; t < 96000; ++t)
    {
        const float fromA = t < 48000 ? a.getSample (0, t) : 0.0f;
        const float fromB = t >= 24000 && t < 72000 ? b.getSample (0, t - 24000 + 12000) : 0.0f;
        ASSERT_EQ (sum.getSample (0, t), fromA + fromB) << "at " << t;
        ASSERT_EQ (x.getSample (0, t) + y.getSample (0, t), fromA + fromB) << "at " << t;
    }
}

TEST (PlaybackRenderer, HeldLocksGiveSilenceAndAreCounted)
{
    Rig rig;
    const auto track = rig.doc.host.addTrack ("Kick", noise (1, 48000, 9), rate, 0);
    auto& r = rig.renderer ({ track.region });
    Rig::prepare (r);
    juce::AudioBuffer<float> out (2, 512);

    // The host editing the document holds the processing lock.
    rig.doc.host.beginEditing();
    // The block returns true: a lock that is held costs one silent block but is not an error.
    EXPECT_TRUE (rig.play (r, out, 1000));
    rig.doc.host.endEditing();
    EXPECT_TRUE (silent (out));

    // The message thread making readers holds the readers lock.
    r.readersLock.enterWrite();
    EXPECT_TRUE (rig.play (r, out, 1000));
    r.readersLock.exitWrite();
    EXPECT_TRUE (silent (out));

    EXPECT_EQ (r.lockMisses.load(), 2);
    // A block that did not get its lock is counted as a miss and not as a block, so blockCount
    // starts with the block played after both locks are free.
    EXPECT_EQ (r.blockCount.load(), 0);
    EXPECT_TRUE (r.describe().contains (", host editing 2, "));

    EXPECT_TRUE (rig.play (r, out, 1000));
    EXPECT_FALSE (silent (out));
    EXPECT_EQ (r.blockCount.load(), 1);
}

TEST (PlaybackRenderer, StoppedTransportIsSilentAndPrimesOncePerNewPosition)
{
    for (int maxBlock : { 512, 48 })
    {
        SCOPED_TRACE (maxBlock);
        Rig rig;
        auto& host = rig.doc.host;
        auto* source = host.addSource ("Kick.wav", noise (1, 96000, 10), rate);
        auto* region = host.addRegion (host.addModification (source), host.addSequence ("Kick", 0), 0.5, 1.0, 0.25, 1.0);
        auto& r = rig.renderer ({ region });
        Rig::prepare (r, 2, maxBlock);
        // Made after prepare, so reads done while preparing are not in the list.
        CountingAccess access (rig.doc.host, source);
        // A stopped transport reads at most 64 samples at a new position, and no more than the
        // prepared block: 64 for 512, 48 for 48.
        const int primed = std::min (maxBlock, 64);

        juce::AudioBuffer<float> out (2, maxBlock);
        using Reads = std::vector<std::pair<long long, int>>;
        struct Step
        {
            long long pos;
            Reads reads;
        };
        // Region from time-line sample 24000 to 72000, from source sample 12000.
        const Step steps[] = {
            { 30000, { { 18000, primed } } },
            { 30000, {} },                    // same position: nothing
            { 40000, { { 28000, primed } } },
            { 1000, {} },                     // before the region
            { 72000, {} },                    // at its end
            { 30000, { { 18000, primed } } }, // new again after another position
        };
        for (const auto& s : steps)
        {
            EXPECT_TRUE (rig.play (r, out, s.pos, false));
            EXPECT_TRUE (silent (out));
            EXPECT_EQ (access.taken(), s.reads) << "at " << s.pos;
            EXPECT_EQ (rig.doc.controller.playheadSample.load(), s.pos);
        }
        EXPECT_FALSE (r.lastPlaying.load());
        EXPECT_FALSE (rig.doc.controller.playheadPlaying.load());
        // Stopped blocks count as blocks, but describe() still says "not played yet" because the
        // transport never ran.
        EXPECT_EQ (r.blockCount.load(), 6);
        EXPECT_EQ (r.describe(), "not played yet" + noProblems);
    }
}

TEST (PlaybackRenderer, RegionWithoutReaderGetsOneFromTheMessageThread)
{
    Rig rig;
    const auto samples = noise (2, 48000, 11);
    const auto track = rig.doc.host.addTrack ("Snare", samples, rate, 0);
    auto& r = rig.renderer ({});
    Rig::prepare (r);

    // A region that joins while prepared has its reader at once, without the
    // audio thread asking the message thread for one, and buffers for its
    // channels (the renderer was prepared with none, so for one).
    rig.doc.host.assignRegion (*rig.instances.back(), track.region);
    EXPECT_EQ (r.readers.size(), 1u);
    juce::AudioBuffer<float> out (2, 512);
    EXPECT_TRUE (rig.play (r, out, 0));
    EXPECT_FALSE (r.needReaders.load());
    EXPECT_EQ (out.getSample (0, 100), samples.getSample (0, 100));
    EXPECT_EQ (out.getSample (1, 100), samples.getSample (1, 100));

    // A reader lost some other way: the block stays silent and only raises a
    // flag (posting a message would lock); the controller's next step on the
    // message thread makes a new reader.
    {
        const quorbleara::ScopedWriteLock lock (r.readersLock);
        r.readers.clear();
    }
    EXPECT_FALSE (rig.play (r, out, 0));
    EXPECT_TRUE (silent (out));
    EXPECT_TRUE (r.needReaders.load());
    EXPECT_TRUE (arahost::ScriptedHost::runMessageThreadUntil ([&]
    {
        rig.doc.controller.timerCallback();
        return ! r.needReaders.load() && r.readers.size() == 1;
    }, 5000));

    EXPECT_TRUE (rig.play (r, out, 0));
    EXPECT_EQ (out.getSample (0, 100), samples.getSample (0, 100));
}

TEST (PlaybackRenderer, DescribeTellsWhatHappenedAndWhatWentWrong)
{
    Rig rig;
    auto& host = rig.doc.host;
    auto& controller = rig.doc.controller;
    const auto track = host.addTrack ("Kick", noise (1, 48000, 12), rate, 0);
    auto& r = rig.renderer ({ track.region });
    Rig::prepare (r);
    juce::AudioBuffer<float> out (2, 512);

    EXPECT_EQ (r.describe(), "not played yet" + noProblems);

    rig.play (r, out, 0);
    EXPECT_EQ (r.describe(), "no analysis yet; problems: this track's audio not ready 0, cleaning read failures 0, "
                             "host editing 0, no analysis 1; analyses replaced 0");

    // A result without this track's lane.
    controller.setResults (resultWith (&controller, plugIn (track.source), { flat (0, 48000, 1.0f) }));
    rig.play (r, out, 512);
    EXPECT_TRUE (r.describe().startsWith ("NO GATE FOR THIS TRACK; "));

    // Gated near the source's end (a stretch reaching past it: the missing
    // samples read as silence), then problems: a result replaced, a failing
    // read and the host editing. It stays "gate applied".
    auto s = flat (0, 60000, 1.0f);
    s.out.plan = uniformPlan (60000, 1.0f);
    controller.setResults (resultWith (plugIn (track.sequence), plugIn (track.source), { s }));
    EXPECT_TRUE (rig.play (r, out, 47000));
    EXPECT_FALSE (silent (out)); // played uncleaned
    host.setReadFailure (track.source, true);
    EXPECT_FALSE (rig.play (r, out, 1024));
    host.setReadFailure (track.source, false);
    host.beginEditing();
    rig.play (r, out, 1024);
    host.endEditing();

    EXPECT_EQ (r.describe(), "gate applied; problems: this track's audio not ready 1, cleaning read failures 0, "
                             "host editing 1, no analysis 1; analyses replaced 1");
}

TEST (PlaybackRenderer, BufferedReaderPlaysOnceTheReadingThreadHasTheSamples)
{
    Rig rig;
    const auto samples = noise (1, 200000, 13);
    const auto track = rig.doc.host.addTrack ("Kick", samples, rate, 0);
    auto& r = rig.renderer ({ track.region });
    // Not offline, so the reader gets its samples from the reading thread, and a block can come
    // before they have arrived.
    Rig::prepare (r, 2, 256, AlwaysNonRealtime::no);
    ASSERT_EQ (r.readers.size(), 1u);
    EXPECT_TRUE (static_cast<bool> (r.readers.begin()->second.setTimeout)); // buffered

    auto s = flat (0, 200000, 0.5f);
    s.out.plan = uniformPlan (200000, 1.0f);
    rig.doc.controller.setResults (resultWith (plugIn (track.sequence), plugIn (track.source), { s }));

    // The stopped transport moves the read-ahead to the playhead; playback
    // there succeeds once the reading thread has caught up (a realtime read
    // waits at most 3 ms).
    const long long pos = 100000;
    juce::AudioBuffer<float> out (2, 256);
    EXPECT_TRUE (rig.play (r, out, pos, false, Realtime::yes));
    bool ok = false;
    for (int attempt = 0; attempt < 500 && ! ok; ++attempt)
    {
        // Both conditions are needed: a block can return true while the cleaning still lacked
        // samples, which shows in cleanFailures alone.
        ok = rig.play (r, out, pos, true, Realtime::yes) && r.cleanFailures.load() == 0;
        if (! ok)
        {
            // Cleared before the next attempt, as the count of an earlier one would keep ok false
            // for good. It also leaves the count at zero for the check after the 40 blocks.
            r.cleanFailures = 0;
            juce::Thread::sleep (10);
        }
    }
    ASSERT_TRUE (ok);

    // Then it keeps up: consecutive realtime blocks, gated and cleaned.
    bool allOk = false;
    // Called on the spot: 40 blocks of 256 give 10240 consecutive samples, the first block
    // repeating the position that has just succeeded. Just channel 0 is kept, as the comparison
    // below needs no other.
    const auto played = [&]
    {
        juce::AudioBuffer<float> result (2, 256 * 40), b (2, 256);
        allOk = true;
        for (int k = 0; k < 40; ++k)
        {
            allOk = rig.play (r, b, pos + 256 * k, true, Realtime::yes) && allOk;
            result.copyFrom (0, 256 * k, b, 0, 0, 256);
        }
        return result;
    }();
    EXPECT_TRUE (allOk);
    EXPECT_EQ (r.cleanFailures.load(), 0);
    for (int j = 0; j < played.getNumSamples(); ++j)
        ASSERT_NEAR (played.getSample (0, j), 0.5f * samples.getSample (0, (int) pos + j), 1e-5f) << j;
}

TEST (PlaybackRenderer, ProcessBlockAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "ThreadSanitizer's runtime owns operator new: nothing to count with";
    {
        // The counter must see an allocation, or the checks below prove nothing.
        static char* volatile sink = nullptr;
        AllocationCounter counter;
        sink = new char[64];
        delete[] sink;
        ASSERT_EQ (counter.count(), 1);
    }

    for (auto mode : { AlwaysNonRealtime::yes, AlwaysNonRealtime::no })
    {
        SCOPED_TRACE (mode == AlwaysNonRealtime::yes ? "offline" : "realtime");
        Rig rig;
        auto& controller = rig.doc.controller;
        const auto kick = rig.doc.host.addTrack ("Kick", noise (2, 96000, 14), rate, 0);
        const auto snare = rig.doc.host.addTrack ("Snare", noise (1, 96000, 15), rate, 1);
        auto& r = rig.renderer ({ kick.region, snare.region });
        Rig::prepare (r, 2, 512, mode);
        const auto realtime = mode == AlwaysNonRealtime::no ? Realtime::yes : Realtime::no;

        auto makeResult = [&] (unsigned seed)
        {
            auto s = stretch (0, 96000, [] (long long k) { return k % 300 < 100 ? 1.0f : 0.02f; });
            s.out.plan = variedPlan (96000, seed);
            return resultWith (plugIn (kick.sequence), plugIn (kick.source), { s });
        };
        controller.setResults (makeResult (1));
        controller.soloLane = plugIn (kick.sequence);

        juce::AudioBuffer<float> block (2, 512), longBlock (2, 1500);
        juce::AudioPlayHead::PositionInfo info;
        long long allocations = -1;
        auto run = [&] (juce::AudioBuffer<float>& b, long long pos, bool playing)
        {
            info.setTimeInSamples (pos);
            info.setIsPlaying (playing);
            rig.doc.host.runOnAudioThread ([&]
            {
                AllocationCounter counter;
                r.processBlock (b, realtime, info);
                allocations = counter.count();
            });
            return allocations;
        };

        long long total = 0;
        total += run (block, 3000, false);
        total += run (block, 9000, false);
        if (realtime == Realtime::yes)
        {
            // A realtime read never waits for the reading thread: on a busy
            // machine let it catch up with the playhead first, so the blocks
            // counted below are gated ones.
            for (int attempt = 0; attempt < 500 && r.gatedCount.load() == 0; ++attempt)
            {
                rig.play (r, block, 9000, true, Realtime::yes);
                if (r.gatedCount.load() == 0)
                    juce::Thread::sleep (10);
            }
            r.gatedCount = 0;
        }
        for (int k = 0; k < 40; ++k)
        {
            if (k == 20)
                controller.setResults (makeResult (2)); // a crossfade and an emptied cache
            controller.listen = (k % 3 == 0);
            total += run (block, 9000 + 512 * k, true);
        }
        total += run (longBlock, 40000, true);
        EXPECT_EQ (total, 0);
        EXPECT_GT (r.gatedCount.load(), 0);
    }
}
