#include "analysis/FinishTrack.h"
#include "MadeSignals.h"

#include <gtest/gtest.h>

using namespace quorbletest;

namespace
{
constexpr double stepsPerSecond = 4000.0; // the made envelopes' 48 kHz

struct Finished
{
    std::vector<float> x;
    quorble::TrackIn in;
    quorble::TrackOut out;
};

/** Finishes a track with kept hits at `hitSteps` (decided by `hand`), over
    hand-made envelopes. */
Finished finish (const quorble::detail::Signals& signals, std::vector<long long> hitSteps,
                 float depthDb = 40.0f, float tailMs = 500.0f, float cleanPercent = 0.0f,
                 quorble::Drum drum = quorble::Drum::tom, int32_t hand = quorble::handNone)
{
    Finished r;
    r.x.assign (signals.band.size() * 12, 0.0f);
    r.in = trackOf (r.x, drum, 48000.0);
    r.in.settings.depthDb = depthDb;
    r.in.settings.tailMs = tailMs;
    r.in.settings.cleanPercent = cleanPercent;
    for (long long s : hitSteps)
    {
        quorble::Hit h;
        h.sample = s * 12;
        h.hand = hand;
        r.out.hits.push_back (h);
    }
    quorble::finishTrack (r.in, r.out, signals, {});
    return r;
}

/** A drum that rings on at one level for as long as the stretch lasts. */
quorble::detail::Signals ringing (long long steps, long long hitStep)
{
    return envelopes (steps, { { hitStep, 0.5f, 0.0f, 0.5f, 1e12 } });
}
} // namespace

// Fully open 2 ms before the hit, after a 1.5 ms rise, whatever the drum's
// pitch: before its stroke the mic holds only its noise floor and bleed.
TEST (Gate, Opens2MsBeforeTheHit)
{
    const long long m = 4000;
    const auto r = finish (ringing (8000, m), { m });
    const auto& g = r.out.gain;
    EXPECT_FLOAT_EQ (g[(size_t) (m - 8)], 1.0f);
    EXPECT_LT (g[(size_t) (m - 9)], 1.0f);
    EXPECT_FLOAT_EQ (g[(size_t) (m - 14)], 0.01f);
    EXPECT_GT (g[(size_t) (m - 13)], 0.01f);
    EXPECT_FLOAT_EQ (g[(size_t) (m - 15)], 0.01f);
    for (long long i = m - 14; i < m - 8; ++i)
        EXPECT_LT (g[(size_t) i], g[(size_t) i + 1]);
}

// A drum that rings on (for two seconds, then the stretch is silent) is
// closed by the tail: linear in dB over 80 ms from the tail time, and cut to
// the floor at tail + 50 ms.
TEST (Gate, TailClosesARingingDrum)
{
    const long long m = 4000;
    auto signals = ringing (12000, m);
    std::fill (signals.bandSlow.begin() + 12000 - 4000, signals.bandSlow.end(), 1e-5f);
    const auto r = finish (signals, { m }, 40.0f, 500.0f);
    const auto at = [&] (double ms) { return r.out.gain[(size_t) (m + (long long) (ms * 0.001 * stepsPerSecond))]; };
    EXPECT_FLOAT_EQ (at (0.0), 1.0f);
    EXPECT_FLOAT_EQ (at (499.0), 1.0f);
    EXPECT_NEAR (at (520.0), std::pow (0.01f, 0.25f), 1e-4f);
    EXPECT_NEAR (at (540.0), 0.1f, 1e-4f);
    EXPECT_LT (at (549.75), 0.1f);
    EXPECT_GT (at (549.75), 0.01f);
    EXPECT_FLOAT_EQ (at (550.0), 0.01f);
    EXPECT_FLOAT_EQ (at (900.0), 0.01f);
}

// A drum whose slow envelope loses 0.5 dB per ms down to the bleed in its
// band (the level it keeps where it is silent) stays open while it rings
// 6 dB above the bleed and above 50 dB under the track's loudest hit (40 dB
// for a snare bottom, whose bleed comes in bursts), closing linearly in dB
// as it comes down to the higher of the two. It never closes sooner than by
// its drop alone (open to 26 dB down, closed at 50 dB) while it rings above
// the bleed, and down at the bleed it is closed however little it dropped
// (a noise floor 34 or 20 dB under a quiet mic's drum), unless the user kept
// the hit by hand: then by its drop.
TEST (Gate, FollowsTheDrumsDecayDownToTheBleed)
{
    using quorble::Drum;
    struct Case { float bleedDb; double ms; float gain; Drum drum; int32_t hand = quorble::handNone; };
    const Case cases[] = {
        { 70.0f, 67.0, 1.0f, Drum::tom },       // 33.5 dB down (by the drop alone: 0.24)
        { 70.0f, 85.0, 1.0f, Drum::tom },       // 42.5 dB down, 7.5 dB above the 50 dB limit (by the drop: 0.042)
        { 70.0f, 72.0, 1.0f, Drum::tom },       // 36 dB down (by the drop alone: 0.15)
        { 70.0f, 72.0, 0.2154f, Drum::snareBottom }, // 4 dB above its 40 dB limit: a third closed
        { 70.0f, 85.0, 0.0422f, Drum::snareBottom }, // below it: by the drop alone
        { 70.0f, 67.0, 1.0f, Drum::snareBottom }, // 33.5 dB down, 6.5 dB above it
        { 70.0f, 100.0, 0.01f, Drum::tom }, { 70.0f, 300.0, 0.01f, Drum::tom },
        { 34.0f, 55.0, 1.0f, Drum::tom },       // 27.5 dB down, 6.5 dB above the bleed (by the drop alone: 0.75)
        { 34.0f, 65.0, 0.0316f, Drum::tom },    // 32.5 dB down, 1.5 dB above the bleed: three quarters closed
        { 34.0f, 300.0, 0.01f, Drum::tom },     // at the bleed, 34 dB down (by the drop alone: 0.2154)
        { 20.0f, 300.0, 0.01f, Drum::tom },     // at the bleed, 20 dB down (by the drop alone: open to the tail)
        { 34.0f, 300.0, 0.2154f, Drum::tom, quorble::handKeep },
        { 20.0f, 300.0, 1.0f, Drum::tom, quorble::handAdd },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bleed " << c.bleedDb << " dB down, " << c.ms << " ms, drum " << (int) c.drum);
        const long long m = 4000;
        auto signals = ringing (12000, m);
        const float bleed = 0.5f * std::pow (10.0f, -c.bleedDb / 20.0f);
        for (long long k = 0; k < 12000; ++k)
            signals.bandSlow[(size_t) k] = k < m ? bleed
                                                 : std::max (bleed, 0.5f * std::pow (10.0f, -0.5f * (float) (k - m) / 4.0f / 20.0f));
        const auto r = finish (signals, { m }, 40.0f, 500.0f, 0.0f, c.drum, c.hand);
        EXPECT_NEAR (r.out.gain[(size_t) (m + (long long) (c.ms * 0.001 * stepsPerSecond))], c.gain, c.gain * 0.01f);
    }
}

TEST (Gate, DepthSetsTheFloor)
{
    struct Case { float depthDb; float floor; };
    for (auto c : { Case { 40.0f, 0.01f }, Case { 0.0f, 1.0f }, Case { 20.0f, 0.1f } })
    {
        const auto r = finish (ringing (12000, 4000), { 4000 }, c.depthDb, 200.0f);
        EXPECT_FLOAT_EQ (r.out.floorGain, c.floor);
        EXPECT_FLOAT_EQ (r.out.gain.front(), c.floor);
        EXPECT_FLOAT_EQ (r.out.gain.back(), c.floor);
        for (float g : r.out.gain)
        {
            EXPECT_GE (g, c.floor);
            EXPECT_LE (g, 1.0f);
        }
    }
}

TEST (Gate, RefusedHitsLeaveItAtTheFloor)
{
    auto signals = ringing (8000, 4000);
    Finished r;
    r.x.assign (8000 * 12, 0.0f);
    r.in = trackOf (r.x, quorble::Drum::kick, 48000.0);
    quorble::Hit refused;
    refused.sample = 4000 * 12;
    refused.verdict = quorble::louderElsewhere;
    r.out.hits = { refused };
    signals.levelDb = { -10.0f, -20.0f };
    quorble::finishTrack (r.in, r.out, signals, {});

    EXPECT_EQ (r.out.keptCount, 0);
    EXPECT_EQ (r.out.step, 12);
    EXPECT_EQ (r.out.levelDb, signals.levelDb);
    ASSERT_EQ (r.out.gain.size(), 8000u);
    for (float g : r.out.gain)
        EXPECT_FLOAT_EQ (g, 0.01f);
    EXPECT_EQ (r.out.hits.size(), 1u); // finishing never changes the hits
    for (float g : r.out.plan.gains)
        EXPECT_EQ (g, 1.0f);
}

// Where two ring-outs overlap the larger gain wins; a hit in the first
// 2 ms opens the gate from the first step.
TEST (Gate, OverlappingHitsAndAHitAtTheStart)
{
    auto signals = ringing (12000, 2000);
    std::fill (signals.bandSlow.begin() + 6000, signals.bandSlow.end(), 1e-5f); // silent after 1 s of ring
    const auto one = finish (signals, { 2000 }, 40.0f, 300.0f);
    const auto two = finish (signals, { 2000, 2800 }, 40.0f, 300.0f);
    for (size_t i = 0; i < one.out.gain.size(); ++i)
        EXPECT_GE (two.out.gain[i], one.out.gain[i]);
    EXPECT_FLOAT_EQ (two.out.gain[(size_t) (2800 + 0.29 * stepsPerSecond)], 1.0f);

    const auto early = finish (envelopes (4000, { { 4, 0.5f, 0.0f, 0.5f, 1e12 } }), { 4 });
    EXPECT_FLOAT_EQ (early.out.gain[0], 1.0f);
}

TEST (Gate, CancelKeepsThePreviousPlan)
{
    auto signals = ringing (8000, 4000);
    std::vector<float> x (8000 * 12, 0.0f);
    quorble::TrackIn in = trackOf (x, quorble::Drum::kick, 48000.0);
    quorble::TrackOut out;
    quorble::Hit h;
    h.sample = 4000 * 12;
    out.hits = { h };
    out.plan.frameCount = 123;
    quorble::finishTrack (in, out, signals, [] { return true; });
    EXPECT_EQ (out.plan.frameCount, 123);
    EXPECT_EQ (out.keptCount, 1);
    EXPECT_FLOAT_EQ (out.gain[4000], 1.0f);
}
