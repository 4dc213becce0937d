#include "analysis/Analyse.h"
#include "analysis/Detect.h"
#include "MadeSignals.h"

#include <gtest/gtest.h>

using namespace quorbletest;
using quorble::detail::detect;

namespace
{
std::vector<long long> detectSteps (const std::vector<quorble::detail::Candidate>& found)
{
    std::vector<long long> steps;
    for (const auto& c : found)
        steps.push_back (c.detectStep);
    return steps;
}
} // namespace

TEST (Detect, LoneKickGivesOneKeptHitAtItsOnset)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        auto x = strokes (rate, 1.5, { { 0.5, 55.0, 0.6, 0.12 } });
        const std::vector<quorble::TrackIn> tracks { trackOf (x, quorble::Drum::kick, rate) };
        const auto result = quorble::analyse (tracks, {});
        ASSERT_EQ (result.size(), 1u);
        ASSERT_EQ (result[0].hits.size(), 1u);
        const auto& hit = result[0].hits[0];
        EXPECT_EQ (hit.verdict, quorble::kept);
        EXPECT_NEAR ((double) hit.sample, 0.5 * rate, 0.001 * rate);
        EXPECT_EQ (result[0].keptCount, 1);
        EXPECT_FLOAT_EQ (hit.relDb, 0.0f);
    }
}

// Three periods of a 50 Hz drum is 60 ms (240 steps): a second onset inside
// it is the same stroke ringing; one after it is a stroke of its own.
TEST (Detect, OnsetsCloserThanTheRearmTimeGiveOne)
{
    struct Case { long long gapSteps; size_t expected; };
    for (auto c : { Case { 100, 1 }, Case { 160, 1 }, Case { 300, 2 } })
    {
        SCOPED_TRACE (c.gapSteps);
        const auto s = envelopes (8000, { { 1000, 0.5f, 0.0f, 0.5f, 60.0 }, { 1000 + c.gapSteps, 0.5f, 0.0f, 0.5f, 60.0 } });
        const auto found = detect (s, 50.0f);
        ASSERT_EQ (found.size(), c.expected);
        EXPECT_EQ (found[0].detectStep, 1000);
        if (c.expected == 2)
        {
            EXPECT_EQ (found[1].detectStep, 1000 + c.gapSteps);
        }
    }

    // The same with strokes: a kick struck twice 40 ms apart is one hit.
    auto x = strokes (48000.0, 1.5, { { 0.5, 55.0, 0.6, 0.12 }, { 0.54, 55.0, 0.6, 0.12 } });
    const auto result = quorble::analyse ({ trackOf (x, quorble::Drum::kick, 48000.0) }, {});
    ASSERT_EQ (result[0].hits.size(), 1u);
    EXPECT_NEAR ((double) result[0].hits[0].sample, 24000.0, 48.0);
}

// A small ripple 45 ms before a kick (the last kick's ring, or bleed) is a
// candidate of its own and starts the re-arm time (three periods, 55 ms):
// the kick after it is still found, and the ripple keeps only its own level,
// so it is refused as too quiet. Without that, the kick is lost.
TEST (Detect, ALouderOnsetAfterARippleIsAHit)
{
    const std::vector<Stroke> kicks { { 0.3, 55.0, 0.6, 0.1 }, { 1.0, 55.0, 0.6, 0.1 }, { 1.7, 55.0, 0.5, 0.1 } };
    auto list = kicks;
    list.push_back ({ 0.955, 55.0, 0.03, 0.04 }); // the ripple, 28 dB down
    const auto x = strokes (48000.0, 2.2, list);
    for (bool louderOnsetRearms : { true, false })
    {
        SCOPED_TRACE (louderOnsetRearms);
        quorble::HitRules rules;
        rules.louderOnsetRearms = louderOnsetRearms;
        auto track = trackOf (x, quorble::Drum::kick, 48000.0);
        track.settings.focusHz = 64.0f;
        const auto result = quorble::analyse ({ track }, {}, {}, {}, {}, rules);
        std::vector<double> kept;
        bool rippleSeen = false;
        for (const auto& h : result[0].hits)
        {
            const double at = (double) h.sample / 48000.0;
            if (std::abs (at - 0.955) < 0.005)
            {
                rippleSeen = true;
                EXPECT_EQ (h.verdict, quorble::tooQuiet);
            }
            if (h.verdict == quorble::kept)
                kept.push_back (at);
        }
        EXPECT_TRUE (rippleSeen);
        if (louderOnsetRearms)
        {
            ASSERT_EQ (kept.size(), 3u);
            for (size_t i = 0; i < 3; ++i)
                EXPECT_NEAR (kept[i], kicks[i].seconds, 0.002);
        }
        else
        {
            EXPECT_EQ (kept.size(), 2u); // the ripple's re-arm time hides the kick
        }
    }

    // A stroke's own rise is never a second onset, however much the band
    // grows after the detector fired.
    EXPECT_EQ (detectSteps (detect (envelopes (6000, { { 1000, 0.05f, 0.0f, 0.6f, 400.0 }, { 1010, 0.6f, 0.0f, 0.0f, 400.0 } }), 55.0f)),
               std::vector<long long> { 1000 });
}

// A tom's ring that beats between two modes: 600 ms after the stroke (past
// the hold-off) its envelope passes through a null and swells back, or a
// second stroke comes into the ring. The swell lifts neither the slow band
// envelope nor the whole signal above the ring before it, and is no hit;
// the stroke is one. Without that test the swell is a hit of its own.
TEST (Detect, ASwellInTheRingIsNoHit)
{
    const auto ring = [] (bool strokeAgain)
    {
        auto s = envelopes (12000, { { 1000, 0.5f, 0.0f, 0.5f, 3000.0 } });
        for (long long k = 3400; k < 12000; ++k)
        {
            // A 6 ms null at steps 3400 to 3424, whole signal and band alike.
            const float null = k < 3424 ? 0.15f : 1.0f;
            s.band[(size_t) k] *= null;
            s.whole[(size_t) k] *= null;
            if (strokeAgain && k >= 3424)
            {
                const float stroke = 0.5f * (float) std::exp (-(double) (k - 3424) / 3000.0);
                s.band[(size_t) k] = std::max (s.band[(size_t) k], stroke);
                s.whole[(size_t) k] = std::max (s.whole[(size_t) k], 2.0f * stroke);
            }
        }
        // The slow band envelope follows the band as the measurement's does.
        double slow = 0.0;
        for (size_t k = 0; k < s.band.size(); ++k)
        {
            const double v = s.band[k];
            slow += (v > slow ? 1.0 - std::exp (-1.0 / 16.0) : 1.0 - std::exp (-1.0 / 120.0)) * (v - slow);
            s.bandSlow[k] = (float) slow;
        }
        return s;
    };

    EXPECT_EQ (detectSteps (detect (ring (false), 100.0f)), std::vector<long long> { 1000 });
    EXPECT_EQ (detectSteps (detect (ring (true), 100.0f)), (std::vector<long long> { 1000, 3424 }));
    EXPECT_EQ (detectSteps (detect (ring (false), 100.0f, true, false)), (std::vector<long long> { 1000, 3424 }));
}

TEST (Detect, NothingInTheFirst41Steps)
{
    for (long long at : { 0LL, 10LL, 30LL, 40LL })
        for (const auto& c : detect (envelopes (4000, { { at, 0.5f, 0.0f, 0.5f, 400.0 } }), 100.0f))
            EXPECT_GE (c.detectStep, 41) << "burst at step " << at;

    EXPECT_EQ (detectSteps (detect (envelopes (4000, { { 41, 0.5f, 0.0f, 0.5f, 400.0 } }), 100.0f)),
               std::vector<long long> { 41 });
}

// A stroke louder in the band below belongs to a lower drum: it gives no
// candidate, yet it holds the detector off as a candidate would.
TEST (Detect, LouderBelowGivesNoCandidateButDisarms)
{
    const Burst lower { 1000, 0.3f, 0.5f, 0.6f, 200.0 };
    const Burst own { 1040, 0.6f, 0.0f, 0.6f, 200.0 };

    EXPECT_TRUE (detect (envelopes (6000, { lower }), 100.0f).empty());
    EXPECT_EQ (detectSteps (detect (envelopes (6000, { own }), 100.0f)), std::vector<long long> { 1040 });
    EXPECT_TRUE (detect (envelopes (6000, { lower, own }), 100.0f).empty());

    // The band below must be more than 1.2 times louder.
    EXPECT_EQ (detectSteps (detect (envelopes (6000, { { 1000, 0.5f, 0.58f, 0.6f, 200.0 } }), 100.0f)),
               std::vector<long long> { 1000 });
    EXPECT_TRUE (detect (envelopes (6000, { { 1000, 0.5f, 0.62f, 0.6f, 200.0 } }), 100.0f).empty());
}

TEST (Detect, OnsetIsWhereTheWholeSignalRises)
{
    // The whole signal rises 8 steps before the band does.
    auto s = envelopes (4000, { { 1000, 0.5f, 0.0f, 0.0f, 300.0 }, { 992, 0.0f, 0.0f, 0.8f, 300.0 } });
    const auto found = detect (s, 100.0f);
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].sample, 992 * 12);
    EXPECT_FLOAT_EQ (found[0].peak, 0.5f);
}

TEST (HitLevels, QuietTestAgainstThe97thPercentile)
{
    auto candidate = [] (float db) {
        quorble::detail::Candidate c;
        c.peak = std::pow (10.0f, db / 20.0f);
        return c;
    };
    const std::vector<quorble::detail::Candidate> candidates { candidate (-6.0f), candidate (-29.5f), candidate (-30.5f) };

    quorble::TrackOut out;
    quorble::detail::levelHits (candidates, 64.0f, 24.0f, out);
    EXPECT_EQ (out.pitchHz, 64.0f);
    EXPECT_NEAR (out.refDb, -6.0f, 1e-4f);
    ASSERT_EQ (out.hits.size(), 3u);
    EXPECT_NEAR (out.hits[1].relDb, -23.5f, 1e-4f);
    EXPECT_EQ (out.hits[0].verdict, quorble::kept);
    EXPECT_EQ (out.hits[1].verdict, quorble::kept);
    EXPECT_EQ (out.hits[2].verdict, quorble::tooQuiet);
    EXPECT_EQ (out.hits[2].otherDb, -100.0f);

    quorble::detail::levelHits (candidates, 64.0f, 30.0f, out); // a higher sensitivity admits quieter hits
    EXPECT_EQ (out.hits[2].verdict, quorble::kept);

    // With many hits the reference is the 97th percentile, not the loudest.
    std::vector<quorble::detail::Candidate> many;
    for (int i = 0; i < 100; ++i)
        many.push_back (candidate (-0.5f * (float) (99 - i)));
    quorble::detail::levelHits (many, 64.0f, 24.0f, out);
    EXPECT_NEAR (out.refDb, -1.0f, 1e-4f);
}

TEST (HitLevels, NoCandidateGivesMinus100AndNoHits)
{
    quorble::TrackOut out;
    out.hits.resize (3);
    quorble::detail::levelHits ({}, 50.0f, 24.0f, out);
    EXPECT_EQ (out.refDb, -100.0f);
    EXPECT_TRUE (out.hits.empty());
}

// One stroke, one hit, however its candidates fall: a snare's stroke seen
// first by its weak start (the stick) and 8.5 to 15 ms later by its body,
// which the detector traces back to just after that start, is one hit at
// the start with the body's level; so is one whose start the detector fired
// on only 6 to 10 ms late (its band rising after its whole signal), whose
// body it traces back into that start. A hand edit refusing it refuses the
// stroke, and the summaries count it once.
TEST (Detect, OneStrokeGivesOneHit)
{
    struct Case { long long bandLate, bodySteps; };
    for (const auto c : { Case { 0, 34 }, Case { 0, 40 }, Case { 0, 48 }, Case { 0, 60 }, Case { 24, 40 }, Case { 40, 40 } })
    {
        SCOPED_TRACE (testing::Message() << "band " << c.bandLate << " steps late, body " << c.bodySteps << " after it");
        const long long band = 1000 + c.bandLate;
        const auto s = envelopes (6000, { { 1000, 0.0f, 0.0f, 0.2f, 400.0 }, { band, 0.02f, 0.0f, 0.0f, 400.0 },
                                          { band + c.bodySteps, 0.3f, 0.0f, 0.6f, 400.0 } });
        const auto found = detect (s, 220.0f);
        ASSERT_EQ (found.size(), 1u);
        EXPECT_EQ (found[0].sample, 1000 * 12);
        EXPECT_FLOAT_EQ (found[0].peak, 0.3f);
    }
}
