#include "analysis/CleanPlan.h"
#include "MadeSignals.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorbletest;
using quorble::makeCleanPlan;

namespace
{
/** Tom strokes every 0.8 s over steady hiss, the second with a cymbal
    ringing on above 3 kHz. */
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
            const double sinceHit = hits.size() > 1 && (long long) i >= hits[1] ? (double) ((long long) i - hits[1]) / rate : 1e9;
            x[i] += 0.003f * noise + (float) (0.2 * std::exp (-sinceHit / 0.6)) * hp;
        }
    }
};

long long frameCountFor (long long count)
{
    return (count + 2048) / 512 + 1;
}

/** Noise from -0.5 to 0.5, the same on every run. */
std::vector<float> whiteNoise (size_t n, uint32_t seed)
{
    std::vector<float> v (n);
    for (auto& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = (float) seed / 4294967296.0f - 0.5f;
    }
    return v;
}

/** The plan's band that holds `hz`. */
int bandOf (double hz, double rate)
{
    const auto edges = quorble::detail::cleanBandEdges();
    const int bin = (int) std::lround (hz * 2048.0 / rate);
    int k = 0;
    while (k + 2 < (int) edges.size() && edges[(size_t) k + 1] <= bin)
        ++k;
    return k;
}

/** A plan's gain in band `band` in the frame centred nearest `seconds`. */
float gainAt (const quorble::CleanPlan& plan, double seconds, int band, double rate)
{
    const long long c = std::max (0LL, std::llround ((seconds * rate - 1024.0) / 512.0));
    return plan.gains[(size_t) (c * plan.bandCount + band)];
}

/** A plan's gains from `from` to `to` seconds: the lowest over the bands
    from `firstBand` to `lastBand`. */
float lowestGain (const quorble::CleanPlan& plan, double from, double to, int firstBand, int lastBand, double rate)
{
    float lowest = 1.0f;
    for (double t = from; t <= to; t += 512.0 / rate)
        for (int k = firstBand; k <= lastBand; ++k)
            lowest = std::min (lowest, gainAt (plan, t, k, rate));
    return lowest;
}

constexpr float oneDb = 0.8913f;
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
// In between the cymbal is turned down, not the tom.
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

        // The cymbal decays four times slower than the tom: some of it is
        // turned down by at least 4 dB, while the tom's band (around
        // 120 Hz) is left as it is.
        EXPECT_GE (lowestGain (plan, (double) kit.hits[1] / rate, (double) kit.hits[1] / rate + 0.3,
                               bandOf (120.0, rate), bandOf (120.0, rate), rate), oneDb);
        EXPECT_LT (lowest, 0.6f);
    }
}

// Stage A: a tom that rings for most of a second under steady bleed, with
// seconds of bleed alone between its hits. The floor is the bleed measured
// there, never the tom's own decay a moment later: the tom's band keeps its
// level through the whole tail at any Clean, while a band that holds only
// bleed is turned down, the more the higher the Clean.
TEST (CleanPlanTest, SlowDecayUnderSteadyBleedKeepsItsFundamental)
{
    const double rate = 44100.0;
    std::vector<Stroke> list;
    std::vector<long long> hits;
    for (double at : { 0.5, 3.5, 6.5 })
    {
        list.push_back ({ at, 100.0, 0.5, 0.35 });
        hits.push_back (std::llround (at * rate));
    }
    auto x = strokes (rate, 8.0, list);
    const auto bleed = whiteNoise (x.size(), 777);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += 0.02f * bleed[i];

    const int tomBand = bandOf (100.0, rate), bleedBand = bandOf (5000.0, rate);
    float bleedGain[2] {};
    const float cleans[] { 55.0f, 100.0f };
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (cleans[i]);
        const auto plan = makeCleanPlan (x.data(), (long long) x.size(), rate, hits, (long long) (0.9 * rate), cleans[i],
                                         quorble::Drum::tom, {});
        float worst = 1.0f;
        for (long long h : hits)
        {
            const double at = (double) h / rate;
            worst = std::min (worst, lowestGain (plan, at, at + 0.9, tomBand - 1, tomBand + 1, rate));
            bleedGain[i] = std::max (bleedGain[i], gainAt (plan, at + 0.6, bleedBand, rate));
        }
        EXPECT_GE (worst, oneDb);
    }
    EXPECT_LT (bleedGain[1], 0.5f);
    EXPECT_LT (bleedGain[1], bleedGain[0]);
}

// Stage B: a cymbal struck just before a tom's hit keeps ringing into its
// tail, far slower than the tom decays; what it adds beyond the tom's own
// decay (learned from its hits, one of them before the cymbal) is turned
// down in the upper bands, and the tom's band is left alone. With no cymbal,
// a drum whose upper modes decay with it (or faster) keeps every band. The
// track is never free of the tom's ring, so there is no bleed floor and
// stage B acts alone.
TEST (CleanPlanTest, TakesOnlyWhatRingsBeyondTheDrumsOwnDecay)
{
    const double rate = 44100.0;
    const std::vector<long long> hits { std::llround (0.3 * rate), std::llround (1.1 * rate), std::llround (1.9 * rate) };
    std::vector<Stroke> drum;
    for (long long h : hits)
    {
        const double at = (double) h / rate;
        drum.push_back ({ at, 100.0, 0.5, 0.15 });
        drum.push_back ({ at, 1900.0, 0.05, 0.15 });
        drum.push_back ({ at, 4100.0, 0.03, 0.08 });
    }
    const auto tom = strokes (rate, 2.8, drum);

    auto withCymbal = tom;
    const auto noise = whiteNoise (tom.size(), 4242);
    const long long struck = std::llround (1.0 * rate);
    float hp = 0.0f, previous = 0.0f;
    for (size_t i = (size_t) struck; i < tom.size(); ++i)
    {
        hp = 0.5f * (hp + noise[i] - previous); // mostly above a quarter of the rate
        previous = noise[i];
        withCymbal[i] += (float) (0.2 * std::exp (-(double) (i - (size_t) struck) / rate / 2.0)) * hp;
    }

    const long long tail = (long long) (0.5 * rate);
    const int top = bandOf (6000.0, rate), tomBand = bandOf (100.0, rate);
    {
        SCOPED_TRACE ("a cymbal rings on");
        const auto plan = makeCleanPlan (withCymbal.data(), (long long) withCymbal.size(), rate, hits, tail, 100.0f,
                                         quorble::Drum::tom, {});
        EXPECT_LT (lowestGain (plan, 1.5, 1.5, top, top, rate), 0.3f);
        EXPECT_GE (lowestGain (plan, 1.1, 1.6, tomBand - 1, tomBand + 1, rate), oneDb);
    }
    {
        SCOPED_TRACE ("the drum alone");
        const auto plan = makeCleanPlan (tom.data(), (long long) tom.size(), rate, hits, tail, 100.0f,
                                         quorble::Drum::tom, {});
        EXPECT_GE (*std::min_element (plan.gains.begin(), plan.gains.end()), oneDb);
    }
}

// Stage B below 700 Hz: another drum heard in this mic while its own drum
// rings out (a tom fill in a snare's tail) stands far beyond the snare's own
// decay and is turned down in its band; the snare's own band keeps its ring,
// and the tom's band is left alone where the snare is heard alone.
TEST (CleanPlanTest, AnotherDrumInTheTailIsTurnedDownBelowTheCymbals)
{
    const double rate = 44100.0;
    const std::vector<long long> hits { std::llround (0.3 * rate), std::llround (1.3 * rate), std::llround (2.3 * rate) };
    std::vector<Stroke> snare, both;
    for (long long h : hits)
    {
        const double at = (double) h / rate;
        snare.push_back ({ at, 200.0, 0.5, 0.08 });
        snare.push_back ({ at, 330.0, 0.2, 0.06 });
    }
    both = snare;
    both.push_back ({ 0.6, 110.0, 0.2, 0.3 }); // the tom's bleed, no hit of this track
    const auto alone = strokes (rate, 3.0, snare), withTom = strokes (rate, 3.0, both);

    const long long tail = (long long) (0.5 * rate);
    const int tomBand = bandOf (110.0, rate), snareBand = bandOf (200.0, rate);
    ASSERT_NE (tomBand, snareBand);
    {
        SCOPED_TRACE ("a tom is heard in the snare's tail");
        const auto plan = makeCleanPlan (withTom.data(), (long long) withTom.size(), rate, hits, tail, 100.0f,
                                         quorble::Drum::snare, {});
        EXPECT_LT (lowestGain (plan, 0.7, 0.75, tomBand, tomBand, rate), 0.25f);
        EXPECT_GE (lowestGain (plan, 0.3, 0.8, snareBand, snareBand, rate), oneDb);
    }
    {
        SCOPED_TRACE ("the snare alone");
        const auto plan = makeCleanPlan (alone.data(), (long long) alone.size(), rate, hits, tail, 100.0f,
                                         quorble::Drum::snare, {});
        EXPECT_GE (lowestGain (plan, 0.3, 0.8, 0, snareBand + 2, rate), oneDb);
    }
}

// A drum struck once or twice tells nothing of how each band of it decays:
// its upper modes may ring on long after its strongest low one, as a cymbal
// would. The Clean leaves its ring alone then, in every band, rather than
// take the drum's own ring for a cymbal; struck often enough to learn that
// decay from, the same drum keeps its ring by what was learned.
TEST (CleanPlanTest, ADrumStruckOnceKeepsItsRing)
{
    const double rate = 44100.0;
    for (int struck : { 1, 2, 4 })
    {
        SCOPED_TRACE (struck);
        std::vector<Stroke> drum;
        std::vector<long long> hits;
        for (int i = 0; i < struck; ++i)
        {
            const double at = 0.5 + 1.5 * i;
            hits.push_back (std::llround (at * rate));
            drum.push_back ({ at, 100.0, 0.5, 0.1 });
            drum.push_back ({ at, 1700.0, 0.1, 0.5 });  // rings five times longer than the fundamental
            drum.push_back ({ at, 3900.0, 0.05, 0.4 });
        }
        auto x = strokes (rate, 1.5 * struck + 1.5, drum);
        const auto hiss = whiteNoise (x.size(), 99);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += 1e-5f * hiss[i];
        const auto plan = makeCleanPlan (x.data(), (long long) x.size(), rate, hits, (long long) (0.9 * rate), 100.0f,
                                         quorble::Drum::tom, {});
        for (long long h : hits)
        {
            const double at = (double) h / rate;
            EXPECT_GE (lowestGain (plan, at, at + 0.9, bandOf (1700.0, rate) - 1, bandOf (1700.0, rate) + 1, rate), oneDb);
            EXPECT_GE (lowestGain (plan, at, at + 0.9, bandOf (3900.0, rate) - 1, bandOf (3900.0, rate) + 1, rate), oneDb);
        }
    }
}
