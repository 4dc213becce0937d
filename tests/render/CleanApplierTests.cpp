#include "render/CleanApplier.h"

#include "AllocationCounter.h"
#include "analysis/CleanPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace
{
using quorble::CleanApplier;
using quorble::CleanPlan;

constexpr double sampleRate = 48000.0;

/** Made samples, one vector per channel; counts its reads and can be told to
    fail from a position on. */
struct BufferSource : quorble::SampleSource
{
    std::vector<std::vector<float>> channels;
    int reads = 0;
    long long failFrom = std::numeric_limits<long long>::max();

    long long length() const { return (long long) channels[0].size(); }

    bool read (long long start, int count, float* const* outputs) override
    {
        ++reads;
        if (start < 0 || start + count > length() || start + count > failFrom)
            return false;
        for (size_t ch = 0; ch < channels.size(); ++ch)
            std::copy_n (channels[ch].begin() + start, count, outputs[ch]);
        return true;
    }
};

BufferSource noise (int channelCount, long long length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    BufferSource source;
    source.channels.assign ((size_t) channelCount, std::vector<float> ((size_t) length));
    for (auto& channel : source.channels)
        for (auto& x : channel)
            x = value (random);
    return source;
}

BufferSource tones (long long length, std::initializer_list<double> hz)
{
    BufferSource source;
    source.channels.assign (1, std::vector<float> ((size_t) length, 0.0f));
    for (long long i = 0; i < length; ++i)
        for (double f : hz)
            source.channels[0][(size_t) i] += (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * f * (double) i / sampleRate));
    return source;
}

/** A plan over the analysis's band layout covering a stretch of `length` samples, with the gain of
    every frame and band from `gainOf (frame, band centre in Hz)`. */
CleanPlan makePlan (long long length, const std::function<float (long long, float)>& gainOf)
{
    CleanPlan plan;
    plan.bandEdges = quorble::detail::cleanBandEdges();
    plan.bandCount = (int32_t) plan.bandEdges.size() - 1;
    for (int k = 0; k < plan.bandCount; ++k)
        plan.bandCentres.push_back ((float) (plan.bandEdges[(size_t) k] + plan.bandEdges[(size_t) k + 1] - 1) / 2.0f);

    plan.frameCount = (length + 2048) / 512 + 1;
    for (long long c = 0; c < plan.frameCount; ++c)
        for (int k = 0; k < plan.bandCount; ++k)
            plan.gains.push_back (gainOf (c, plan.bandCentres[(size_t) k] * (float) sampleRate / 2048.0f));
    return plan;
}

CleanPlan randomPlan (long long length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> gain (0.2f, 1.0f);
    return makePlan (length, [&] (long long, float) { return gain (random); });
}

using Output = std::vector<std::vector<float>>;

/** Runs the applier over `start` … `start` + total − 1 in blocks of the given
    sizes (repeated as needed); the sample values come back per channel. */
Output render (CleanApplier& applier, const CleanPlan& plan, BufferSource& source, long long start, long long total,
               const std::vector<int>& blockSizes, bool* allRead = nullptr)
{
    const int channelCount = (int) source.channels.size();
    Output out ((size_t) channelCount, std::vector<float> ((size_t) total, 0.0f));
    std::vector<float*> outputs ((size_t) channelCount);
    long long done = 0;
    bool ok = true;
    for (size_t b = 0; done < total && ok; ++b)
    {
        const int count = (int) std::min<long long> (blockSizes[b % blockSizes.size()], total - done);
        for (int ch = 0; ch < channelCount; ++ch)
            outputs[(size_t) ch] = out[(size_t) ch].data() + done;
        ok = applier.process (plan, &plan, source, channelCount, source.length(), start + done, count, outputs.data());
        done += count;
    }
    if (allRead != nullptr)
        *allRead = ok;
    return out;
}

float largestDifference (const Output& out, const BufferSource& source, long long start)
{
    float largest = 0.0f;
    for (size_t ch = 0; ch < out.size(); ++ch)
        for (size_t i = 0; i < out[ch].size(); ++i)
            largest = std::max (largest, std::abs (out[ch][i] - source.channels[ch][(size_t) start + i]));
    return largest;
}

/** Amplitude of the tone of `hz` in samples `from` … `from` + count − 1
    (count spanning whole periods of every tone present). */
double toneAmplitude (const std::vector<float>& x, long long from, long long count, double hz)
{
    double s = 0.0, c = 0.0;
    for (long long i = from; i < from + count; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * hz * (double) i / sampleRate;
        s += x[(size_t) i] * std::sin (phase);
        c += x[(size_t) i] * std::cos (phase);
    }
    return 2.0 / (double) count * std::sqrt (s * s + c * c);
}

constexpr float floatPrecision = 1e-5f;

TEST (CleanApplier, UntouchedPlansGiveBackTheInput)
{
    const long long length = 10007; // not a multiple of the hop
    CleanPlan noBands;
    noBands.frameCount = (length + 2048) / 512 + 1;

    const struct
    {
        const char* what;
        CleanPlan plan;
    } cases[] {
        { "all gains 1.0", makePlan (length, [] (long long, float) { return 1.0f; }) },
        { "no bands", noBands },
    };

    for (const auto& c : cases)
    {
        auto source = noise (2, length, 1);
        CleanApplier applier;

        const auto whole = render (applier, c.plan, source, 0, length, { (int) length });
        EXPECT_LT (largestDifference (whole, source, 0), floatPrecision) << c.what;

        // The stretch's first and last samples on their own, where fewer
        // than four frames lie inside the stretch.
        for (long long at : { 0LL, length - 1 })
        {
            const auto one = render (applier, c.plan, source, at, 1, { 1 });
            EXPECT_LT (largestDifference (one, source, at), floatPrecision) << c.what << ", sample " << at;
        }
        bool cleans = true;
        EXPECT_EQ (applier.alike (c.plan, 0, (int) length, cleans), (int) length) << c.what;
        EXPECT_FALSE (cleans) << c.what;
    }
}

// Samples are cleaned where a frame over them has a gain below 1: frame 10
// covers samples 5120 to 7167, and nothing else does. A run is cut where
// that changes.
TEST (CleanApplier, ARunCleansExactlyWhereAFrameOverItTurnsABandDown)
{
    const long long length = 20000;
    const auto plan = makePlan (length, [] (long long c, float hz) { return c == 10 && hz > 1000.0f ? 0.5f : 1.0f; });
    const CleanApplier applier;
    const struct
    {
        long long start;
        int count, alike;
        bool cleans;
    } cases[] = {
        { 0, 5120, 5120, false }, { 0, (int) length, 5120, false }, { 5119, 1, 1, false }, { 5119, 2, 1, false },
        { 5120, 100, 100, true }, { 6000, 5000, 1168, true }, { 7167, 1, 1, true }, { 7168, 5000, 5000, false },
        { 100, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        bool cleans = ! c.cleans;
        EXPECT_EQ (applier.alike (plan, c.start, c.count, cleans), c.alike) << c.start << " + " << c.count;
        EXPECT_EQ (cleans, c.cleans) << c.start << " + " << c.count;
    }
}

TEST (CleanApplier, TurnedDownBandAttenuatesItsToneOnlyWhereThePlanSaysSo)
{
    // Bands above 2 kHz are turned down 20 dB in the second half of the
    // stretch only, which also shows the gains are read frame by frame.
    const long long length = 48000;
    auto source = tones (length, { 300.0, 5000.0 });
    const long long halfFrame = ((length + 2048) / 512 + 1) / 2;
    const auto plan = makePlan (length, [&] (long long frame, float hz) {
        return frame >= halfFrame && hz > 2000.0f ? 0.1f : 1.0f;
    });

    CleanApplier applier;
    const auto out = render (applier, plan, source, 0, length, { 480 });

    // 0.2 s windows: whole periods of both tones, each inside one half.
    const auto amplitude = [&] (long long from, double hz) { return toneAmplitude (out[0], from, 9600, hz); };

    EXPECT_NEAR (amplitude (4800, 300.0), 0.5, 0.005);
    EXPECT_NEAR (amplitude (4800, 5000.0), 0.5, 0.005);
    EXPECT_NEAR (amplitude (33600, 300.0), 0.5, 0.005);
    EXPECT_NEAR (amplitude (33600, 5000.0), 0.05, 0.005);
}

TEST (CleanApplier, BinGainsRunInStraightLinesBetweenBandCentres)
{
    // Gains falling linearly with each band's centre frequency: a tone
    // between two centres (14715 Hz lies halfway between two wide upper
    // bands) must get the gain of that line at its own frequency, not the
    // gain of the band it falls in.
    const long long length = 48000;
    auto source = tones (length, { 1000.0, 14715.0 });
    const auto line = [] (double hz) { return 1.0 - hz / 20000.0; };
    const auto plan = makePlan (length, [&] (long long, float hz) { return (float) line (hz); });

    CleanApplier applier;
    const auto out = render (applier, plan, source, 0, length, { 1024 });

    for (double hz : { 1000.0, 14715.0 })
        EXPECT_NEAR (toneAmplitude (out[0], 19200, 9600, hz), 0.5 * line (hz), 0.002) << hz << " Hz";
}

TEST (CleanApplier, BlockStartingMidFrameComputesOnlyItsFramesAndTheNextReusesThem)
{
    auto source = noise (1, 20000, 2);
    const auto plan = makePlan (source.length(), [] (long long, float) { return 1.0f; });
    CleanApplier applier;
    std::vector<float> out (400);
    float* outputs[] { out.data() };

    const auto readsFor = [&] (long long start, int count, const void* key) {
        source.reads = 0;
        EXPECT_TRUE (applier.process (plan, key, source, 1, source.length(), start, count, outputs));
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR (out[(size_t) i], source.channels[0][(size_t) (start + i)], floatPrecision) << start + i;
        return source.reads;
    };

    // Samples 1000..1099 lie in frames -2..2 (each 2048 long, 512 apart).
    EXPECT_EQ (readsFor (1000, 100, &plan), 5);
    // 1100..1199 lie in frames -1..2: all computed already.
    EXPECT_EQ (readsFor (1100, 100, &plan), 0);
    // 1200..1599 reach into frame 3 as well.
    EXPECT_EQ (readsFor (1200, 400, &plan), 1);
    // The same frames of another plan are that plan's own.
    int otherPlan = 0;
    EXPECT_EQ (readsFor (1200, 400, &otherPlan), 5);
    // A cleared cache computes everything anew.
    applier.clearCache();
    EXPECT_EQ (readsFor (1200, 400, &otherPlan), 5);
}

TEST (CleanApplier, ReadFailureMidBlockReturnsFalseKeepingWhatWasAdded)
{
    auto source = noise (1, 20000, 3);
    // Frames -3..2 read fine; frame 3 (samples 1536..3583) cannot be read.
    source.failFrom = 3100;
    const auto plan = makePlan (source.length(), [] (long long, float) { return 1.0f; });
    CleanApplier applier;

    bool allRead = true;
    const auto out = render (applier, plan, source, 0, 4096, { 4096 }, &allRead);
    EXPECT_FALSE (allRead);

    // Samples 0..511 had all their frames added; nothing reached 3072 on.
    for (size_t i = 0; i < 512; ++i)
        EXPECT_NEAR (out[0][i], source.channels[0][i], floatPrecision) << i;
    for (size_t i = 3072; i < 4096; ++i)
        EXPECT_EQ (out[0][i], 0.0f) << i;
}

TEST (CleanApplier, BlocksOfAnySizeGiveTheSameOutputAsOneBlock)
{
    auto source = noise (2, 30000, 4);
    const auto plan = randomPlan (source.length(), 5);
    const long long start = 777, total = source.length() - start;

    CleanApplier oneBlock;
    const auto expected = render (oneBlock, plan, source, start, total, { (int) total });

    CleanApplier manyBlocks;
    const auto actual = render (manyBlocks, plan, source, start, total, { 1, 7, 511, 512, 513, 1000, 2049, 3, 64, 6000 });

    for (size_t ch = 0; ch < expected.size(); ++ch)
        for (size_t i = 0; i < expected[ch].size(); ++i)
            ASSERT_NEAR (actual[ch][i], expected[ch][i], 1e-6f) << "channel " << ch << ", sample " << start + (long long) i;

    // The last sample on its own, as after a jump: the parts of its frames
    // past the stretch's end must be silence, not what an applier read before.
    CleanApplier jumped;
    const auto last = render (jumped, plan, source, source.length() - 1, 1, { 1 });
    for (size_t ch = 0; ch < expected.size(); ++ch)
        EXPECT_NEAR (last[ch][0], expected[ch].back(), 1e-6f) << "channel " << ch;
}

TEST (CleanApplier, ProcessingAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "ThreadSanitizer's runtime owns operator new: nothing to count with";
    {
        // The counter must see an allocation, or the check below proves nothing.
        static char* volatile sink = nullptr;
        AllocationCounter counter;
        sink = new char[64];
        delete[] sink;
        ASSERT_EQ (counter.count(), 1);
    }

    auto source = noise (2, 40000, 6);
    const auto plan = randomPlan (source.length(), 7);
    CleanApplier applier;
    applier.prepare();

    std::vector<float> left (1000), right (1000);
    float* outputs[] { left.data(), right.data() };
    bool allRead = true, failed = false;
    long long allocations = 0;
    {
        AllocationCounter counter;
        for (long long start = 0; start + 1000 <= source.length(); start += 1000)
            allRead = applier.process (plan, &plan, source, 2, source.length(), start, 1000, outputs) && allRead;
        // A failing read, of frames long gone from the cache.
        source.failFrom = 0;
        failed = ! applier.process (plan, &plan, source, 2, source.length(), 0, 1000, outputs);
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (allRead);
    EXPECT_TRUE (failed);
}
} // namespace

TEST (CleanApplier, PlansWithOtherBandCentresTakeTurnsWithoutMixingTheirBands)
{
    // Where each bin lies among the bands is worked out once per plan; two
    // plans whose centres differ, used in turn by one applier, must each
    // sound exactly as they do through an applier of their own.
    const long long length = 12000;
    auto source = noise (1, length, 5);
    const auto first = randomPlan (length, 6);
    auto second = makePlan (length, [] (long long c, float hz) { return hz < 2000.0f ? 1.0f : (c % 2 == 0 ? 0.3f : 0.7f); });
    for (auto& centre : second.bandCentres)
        centre = centre * 0.9f + 1.5f;

    CleanApplier own1, own2, shared;
    const auto expected1 = render (own1, first, source, 0, length, { 300 });
    const auto expected2 = render (own2, second, source, 0, length, { 300 });

    Output got1 (1, std::vector<float> ((size_t) length)), got2 = got1;
    for (long long at = 0; at < length; at += 300)
    {
        const int count = (int) std::min<long long> (300, length - at);
        float* out1[] { got1[0].data() + at };
        float* out2[] { got2[0].data() + at };
        ASSERT_TRUE (shared.process (first, &first, source, 1, length, at, count, out1));
        ASSERT_TRUE (shared.process (second, &second, source, 1, length, at, count, out2));
    }
    EXPECT_EQ (got1, expected1);
    EXPECT_EQ (got2, expected2);
}
