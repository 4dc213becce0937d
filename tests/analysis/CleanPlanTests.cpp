#include "analysis/CleanPlan.h"
#include "MadeSignals.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorbletest;
using quorble::makeCleanPlan;

namespace
{
/** Tom strokes every 0.8 s over steady hiss, each with a cymbal ringing on
    above 3 kHz. */
struct Kit
{
    double rate;
    std::vector<float> x;
    std::vector<long long> hits;

    explicit Kit (double r, double seconds = 4.0) : rate (r)
    {
        std::vector<Stroke> list;
        for (double at = 0.3; at < seconds - 0.5; at += 0.8)
        {
            list.push_back ({ at, 120.0, 0.5, 0.15 });
            hits.push_back (std::llround (at * rate));
        }
        x = strokes (rate, seconds, list);
        uint32_t seed = 12345;
        float hp = 0.0f, previous = 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float noise = (float) seed / 4294967296.0f - 0.5f;
            hp = 0.5f * (hp + noise - previous); // a little above a quarter of the rate
            previous = noise;
            double sinceHit = 1e9;
            for (long long h : hits)
                if ((long long) i >= h)
                    sinceHit = (double) ((long long) i - h) / rate;
            x[i] += 0.003f * noise + (float) (0.2 * std::exp (-sinceHit / 0.6)) * hp;
        }
    }
};

long long frameCountFor (long long count)
{
    return (count + 2048) / 512 + 1;
}
} // namespace

TEST (CleanPlanTest, BandEdges)
{
    const auto edges = quorble::detail::cleanBandEdges();
    ASSERT_EQ (edges.size(), 50u);
    for (size_t k = 0; k < 12; ++k)
        EXPECT_EQ (edges[k], 1 + 3 * (int) k); // 1, 4, … 34
    EXPECT_EQ (edges[12], 38);
    EXPECT_EQ (edges[47], 888);
    EXPECT_EQ (edges[48], 968);
    EXPECT_EQ (edges[49], 1025);
    for (size_t k = 12; k + 1 < edges.size(); ++k)
        EXPECT_GT (edges[k + 1] - edges[k], 3);

    const Kit kit (48000.0, 2.0);
    const auto plan = makeCleanPlan (kit.x.data(), (long long) kit.x.size(), kit.rate, kit.hits, 24000, 55.0f,
                                     quorble::Drum::tom, {});
    EXPECT_EQ (plan.bandCount, 49);
    EXPECT_EQ (plan.bandEdges, edges);
    ASSERT_EQ (plan.bandCentres.size(), 49u);
    EXPECT_FLOAT_EQ (plan.bandCentres[0], 2.0f);
    EXPECT_FLOAT_EQ (plan.bandCentres[48], 996.0f);
}

TEST (CleanPlanTest, UntouchedWhereThereIsNothingToClean)
{
    const Kit kit (48000.0, 2.0);
    struct Case { const char* what; long long count; float cleanPercent; bool hits; bool cancel; };
    const Case cases[] = {
        { "Clean 0", (long long) kit.x.size(), 0.0f, true, false },
        { "under 2048 samples", 2047, 100.0f, true, false },
        { "no kept hit", (long long) kit.x.size(), 100.0f, false, false },
        { "cancelled", (long long) kit.x.size(), 100.0f, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto plan = makeCleanPlan (kit.x.data(), c.count, kit.rate, c.hits ? kit.hits : std::vector<long long> {},
                                         24000, c.cleanPercent, quorble::Drum::tom, [&] { return c.cancel; });
        EXPECT_EQ (plan.frameCount, frameCountFor (c.count));
        EXPECT_EQ (plan.bandCount, 49);
        ASSERT_EQ (plan.gains.size(), (size_t) (plan.frameCount * 49));
        EXPECT_TRUE (std::all_of (plan.gains.begin(), plan.gains.end(), [] (float g) { return g == 1.0f; }));
    }
}

// The 2048 samples before each hit and its first 15 ms keep their sound;
// so does everything after tail + 2048 samples, where the gate is closed.
// In between the hiss and the cymbal are turned down, not the tom.
TEST (CleanPlanTest, LeavesTheAttacksAndTakesTheRing)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        const Kit kit (rate);
        const long long tail = (long long) (0.3 * rate);
        const auto plan = makeCleanPlan (kit.x.data(), (long long) kit.x.size(), rate, kit.hits, tail, 100.0f,
                                         quorble::Drum::tom, {});
        const long long frames = plan.frameCount;
        ASSERT_EQ (frames, frameCountFor ((long long) kit.x.size()));
        const auto gain = [&] (long long c, int k) { return plan.gains[(size_t) (c * 49 + k)]; };

        std::vector<char> touchable ((size_t) frames, 0);
        for (long long h : kit.hits)
            for (long long c = std::max (0LL, (h - 2048) / 512); c <= std::min ((h + tail + 2048) / 512, frames - 1); ++c)
                touchable[(size_t) c] = 1;
        for (long long h : kit.hits)
            for (long long c = std::max (0LL, (h - 2048) / 512); c <= std::min ((h + (long long) (0.015 * rate)) / 512, frames - 1); ++c)
                touchable[(size_t) c] = 0;

        float lowest = 1.0f;
        for (long long c = 0; c < frames; ++c)
            for (int k = 0; k < 49; ++k)
            {
                if (! touchable[(size_t) c])
                {
                    ASSERT_EQ (gain (c, k), 1.0f) << "frame " << c << ", band " << k;
                }
                EXPECT_GE (gain (c, k), 0.0f);
                EXPECT_LE (gain (c, k), 1.0f);
                lowest = std::min (lowest, gain (c, k));
            }
        EXPECT_LT (lowest, 0.1f);

        // 200 ms after the second hit the cymbal's top bands are down by more
        // than 20 dB; the tom's band (around 120 Hz) loses at most the 12 dB
        // of the floor subtraction, which takes the quietest power of the
        // ±10 frames around for the floor, the tom's own decay included.
        const long long c = (kit.hits[1] + (long long) (0.2 * rate)) / 512;
        const int tomBand = (int) (120.0 * 2048.0 / rate) / 3;
        EXPECT_GE (gain (c, tomBand), 0.25f);
        EXPECT_LT (gain (c, 46), 0.1f);
    }
}
