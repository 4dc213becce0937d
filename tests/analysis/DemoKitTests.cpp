/*
 * Renders drum takes from a seed and uses the stroke list that comes with each one as the truth to
 * test against. The first tests check the take itself: that it repeats, which mic owns which drum,
 * and how the bleed arrives. The last passes the same tracks through the analysis and matches its
 * hits to the strokes by time. One track index runs through it all: a stroke lists the indexes of
 * its own mics, and results are read in the order the tracks went in. Each test renders its own
 * take, so none depends on another having run.
 */
#include "analysis/Analyse.h"
#include "demo/DemoKit.h"
#include "MadeSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace quorble::demo;

namespace
{
// Level over the samples from `from` up to, not including, `from + count`. The range must lie
// inside x, and count must be above zero or the division gives no number.
double rms (const std::vector<float>& x, long long from, long long count)
{
    double sum = 0.0;
    for (long long i = from; i < from + count; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return std::sqrt (sum / (double) count);
}

// A stroke with an empty track list, as cymbals have, is owned by no track.
bool owns (const DemoHit& hit, size_t track)
{
    return std::find (hit.tracks.begin(), hit.tracks.end(), (int) track) != hit.tracks.end();
}

/** A stroke no other drum stroke comes near (200 ms before, 50 ms after) and
    whose drum was not struck in the 600 ms before. */
bool isolated (const DemoTake& take, const DemoHit& hit)
{
    for (const auto& other : take.hits)
    {
        // The stroke is told from the others by its address, so `hit` must be an element of
        // `take.hits` itself. A copy would meet its original at d = 0 and never count as isolated.
        if (&other == &hit || ! isDrum (other.instrument))
            continue;
        // Negative when the other stroke came first. Another drum 0.1 s earlier (d = -0.1) spoils
        // the isolation and one 0.4 s earlier does not, but the same drum 0.4 s earlier still
        // does.
        const double d = other.seconds - hit.seconds;
        if ((d > -0.2 && d < 0.05) || (other.instrument == hit.instrument && d > -0.6 && d <= 0.0))
            return false;
    }
    return true;
}

// Returns the first hit in list order inside the window, not the nearest, or null when there is
// none. The pointer leads into `out.hits`, so it holds only while that list is unchanged.
const quorble::Hit* hitNear (const quorble::TrackOut& out, double rate, const DemoHit& truth, double before, double after)
{
    for (const auto& h : out.hits)
    {
        const double d = (double) h.sample / rate - truth.seconds;
        if (d >= -before && d <= after)
            return &h;
    }
    return nullptr;
}
} // namespace

TEST (DemoKitTest, SameSeedSameTakeAtAnyRate)
{
    const auto a = DemoKit::render (48000.0, 5, 6.0);
    const auto b = DemoKit::render (48000.0, 5, 6.0);
    const auto other = DemoKit::render (48000.0, 6, 6.0);
    const auto slow = DemoKit::render (44100.0, 5, 6.0);
    ASSERT_EQ (a.tracks.size(), 6u);
    for (size_t i = 0; i < a.tracks.size(); ++i)
    {
        EXPECT_EQ (a.tracks[i].samples, b.tracks[i].samples);
        EXPECT_NE (a.tracks[i].samples, other.tracks[i].samples);
        // 6 s at 48000 Hz is 288000 samples, and at 44100 Hz 264600.
        EXPECT_EQ (a.tracks[i].samples.size(), 288000u);
        EXPECT_EQ (slow.tracks[i].samples.size(), 264600u);
    }
    ASSERT_EQ (a.hits.size(), slow.hits.size());
    for (size_t i = 0; i < a.hits.size(); ++i)
    {
        // Times must be exactly equal, because the rate may only change the rounding to samples: a
        // stroke at 0.5 s falls on sample 24000 at one rate and 22050 at the other.
        EXPECT_EQ (a.hits[i].seconds, slow.hits[i].seconds);
        EXPECT_EQ (a.hits[i].instrument, slow.hits[i].instrument);
        EXPECT_EQ (a.hits[i].sample, std::llround (a.hits[i].seconds * 48000.0));
        EXPECT_EQ (slow.hits[i].sample, std::llround (a.hits[i].seconds * 44100.0));
        if (i > 0)
        {
            EXPECT_GE (a.hits[i].seconds, a.hits[i - 1].seconds);
        }
    }
}

TEST (DemoKitTest, TracksAndTheirDrums)
{
    const auto take = DemoKit::render (44100.0, 1, 30.0);
    struct Expected { const char* name; quorble::Drum drum; Instrument owns; float hz; };
    // The row order is the track order, which is why snare strokes must list tracks 1 and 2 below.
    const Expected expected[] = {
        { "Kick In", quorble::Drum::kick, Instrument::kick, 58.0f },
        { "Snare Top", quorble::Drum::snare, Instrument::snare, 196.0f },
        { "Snare Bottom", quorble::Drum::snareBottom, Instrument::snare, 196.0f },
        { "Tom 1", quorble::Drum::tom, Instrument::tom1, 147.0f },
        { "Tom 2", quorble::Drum::tom, Instrument::tom2, 110.0f },
        { "Floor Tom", quorble::Drum::tom, Instrument::floorTom, 82.0f },
    };
    ASSERT_EQ (take.tracks.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (take.tracks[i].name, expected[i].name);
        EXPECT_EQ (take.tracks[i].drum, expected[i].drum);
        EXPECT_EQ (take.tracks[i].owns, expected[i].owns);
        EXPECT_EQ (take.tracks[i].pitchHz, expected[i].hz);
    }

    int ghosts = 0, graces = 0, cymbals = 0;
    for (const auto& h : take.hits)
    {
        ghosts += h.ghost;
        graces += h.grace;
        cymbals += ! isDrum (h.instrument);
        if (h.instrument == Instrument::snare)
            EXPECT_EQ (h.tracks, (std::vector<int> { 1, 2 }));
        else if (! isDrum (h.instrument))
            EXPECT_TRUE (h.tracks.empty());
        else
            EXPECT_EQ (h.tracks.size(), 1u);
        if (h.ghost)
        {
            EXPECT_LE (h.velocity, 0.11f);
        }
    }
    // Without enough of each kind in the take, the checks in the loop above would pass having
    // tested little.
    EXPECT_GT (ghosts, 5);
    EXPECT_GT (graces, 0);
    EXPECT_GT (cymbals, 50);
    for (auto instrument : { Instrument::kick, Instrument::tom1, Instrument::tom2, Instrument::floorTom,
                             Instrument::hiHat, Instrument::ride, Instrument::crash })
        EXPECT_TRUE (std::any_of (take.hits.begin(), take.hits.end(), [&] (const DemoHit& h) { return h.instrument == instrument; }))
            << instrumentName (instrument);
}

// Every mic hears every drum: its own loudest and first, the others later and
// well above the hiss.
TEST (DemoKitTest, EveryMicHearsEveryDrum)
{
    const double rate = 48000.0;
    const auto take = DemoKit::render (rate, 2, 40.0);
    const long long window = (long long) (0.03 * rate);
    for (auto instrument : { Instrument::kick, Instrument::snare, Instrument::tom1, Instrument::tom2, Instrument::floorTom })
    {
        SCOPED_TRACE (instrumentName (instrument));
        const auto stroke = std::find_if (take.hits.begin(), take.hits.end(), [&] (const DemoHit& h) {
            return h.instrument == instrument && ! h.ghost && ! h.grace && isolated (take, h);
        });
        // Stops here if no stroke qualifies, since the end iterator must not be read below.
        ASSERT_NE (stroke, take.hits.end());
        // For a snare this is track 1, the top mic; the bottom mic is skipped in the loop as
        // another of its own.
        const size_t own = (size_t) stroke->tracks[0];
        const auto& ownMic = take.tracks[own].samples;
        const double ownLevel = rms (ownMic, stroke->sample, window);

        for (size_t i = 0; i < take.tracks.size(); ++i)
        {
            if (owns (*stroke, i))
                continue;
            SCOPED_TRACE (take.tracks[i].name);
            const auto& mic = take.tracks[i].samples;
            EXPECT_GT (rms (mic, stroke->sample, window), 1e-3); // the hiss is 1e-4
            EXPECT_LT (rms (mic, stroke->sample, window), ownLevel);

            // The lag at which the mic best matches the own mic: the bleed is late.
            long long bestLag = 0;
            double best = 0.0;
            // At 48 kHz this tries lags from about -96 to 240 samples. The negative ones let bleed
            // that came too early show up as a failure. The stroke needs that much room before it,
            // and the window plus 240 samples after it.
            for (long long lag = -(long long) (0.002 * rate); lag <= (long long) (0.005 * rate); ++lag)
            {
                double sum = 0.0;
                for (long long k = 0; k < window; ++k)
                    sum += (double) ownMic[(size_t) (stroke->sample + k)] * mic[(size_t) (stroke->sample + k + lag)];
                // The size of the sum counts, not its sign, so a mic that hears the stroke with
                // inverted polarity still matches. If nothing correlates the lag stays 0 and the
                // check below fails.
                if (std::abs (sum) > best)
                {
                    best = std::abs (sum);
                    bestLag = lag;
                }
            }
            EXPECT_GT (bestLag, 0);
        }
    }
}

// The whole analysis on the kit with its bleed: every clear, isolated stroke
// of a drum is kept on its own mic, and no other drum's stroke is kept there.
TEST (DemoKitTest, AnalyseKeepsEachDrumAndRefusesTheBleed)
{
    struct Case { double rate; int seed; double seconds; };
    for (auto c : { Case { 48000.0, 1, 48.0 }, Case { 44100.0, 2, 30.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, seed " << c.seed);
        const auto take = DemoKit::render (c.rate, c.seed, c.seconds);
        std::vector<quorble::TrackIn> tracks;
        for (const auto& t : take.tracks)
            tracks.push_back (quorbletest::trackOf (t.samples, t.drum, c.rate, 0.0, t.name.c_str()));
        const auto result = quorble::analyse (tracks, {});
        ASSERT_EQ (result.size(), 6u);

        int bleedCandidates = 0, bleedRefused = 0;
        for (size_t i = 0; i < result.size(); ++i)
        {
            SCOPED_TRACE (take.tracks[i].name);
            // Within 3 % of the true pitch, so a 58 Hz kick may be off by 1.74 Hz.
            EXPECT_NEAR (result[i].pitchHz, take.tracks[i].pitchHz, 0.03f * take.tracks[i].pitchHz);

            // One stroke is one hit: a stroke seen first by its weak start and
            // then by its body is never two hits within 5 ms, faster than any
            // drum is struck twice (a hand edit would refuse only one of them).
            for (size_t h = 1; h < result[i].hits.size(); ++h)
                EXPECT_GE (result[i].hits[h].sample - result[i].hits[h - 1].sample, std::llround (0.005 * c.rate))
                    << "two hits at " << (double) result[i].hits[h].sample / c.rate << " s";

            int clear = 0, clearKept = 0, strokes = 0, strokesKept = 0;
            for (const auto& truth : take.hits)
            {
                if (! isDrum (truth.instrument))
                    continue;
                if (owns (truth, i))
                {
                    const auto* hit = hitNear (result[i], c.rate, truth, 0.005, 0.01);
                    // A stroke with no hit near it counts as lost, just like one whose hit was
                    // refused.
                    const bool kept = hit != nullptr && hit->verdict == quorble::kept;
                    ++strokes;
                    strokesKept += kept;
                    // Ghosts, graces, soft strokes and crowded ones count only in the printed
                    // totals; losing one does not fail the test.
                    if (! truth.ghost && ! truth.grace && truth.velocity >= 0.5f && isolated (take, truth))
                    {
                        ++clear;
                        clearKept += kept;
                        EXPECT_TRUE (kept) << instrumentName (truth.instrument) << " at " << truth.seconds << " s";
                    }
                    continue;
                }

                // Another drum's stroke, with none of this mic's own near it.
                const bool ownNear = std::any_of (take.hits.begin(), take.hits.end(), [&] (const DemoHit& o) {
                    // A hit of this mic's own drum within 100 ms, before or after, could be
                    // mistaken for the bleed and wrongly expected to be refused.
                    return owns (o, i) && std::abs (o.seconds - truth.seconds) < 0.1;
                });
                if (ownNear)
                    continue;
                // Allows 15 ms after the stroke rather than 10, as bleed reaches this mic late.
                // Finding no hit at all also passes: there is nothing to refuse.
                if (const auto* hit = hitNear (result[i], c.rate, truth, 0.005, 0.015))
                {
                    ++bleedCandidates;
                    bleedRefused += hit->verdict != quorble::kept;
                    EXPECT_NE (hit->verdict, quorble::kept) << instrumentName (truth.instrument) << " at " << truth.seconds << " s";
                }
            }
            // Makes sure the check on clear strokes really ran for this track, at least twice.
            EXPECT_GE (clear, 2);
            std::printf ("    %-12s %2d of %2d clear isolated strokes kept, %3d of %3d strokes in all\n",
                         take.tracks[i].name.c_str(), clearKept, clear, strokesKept, strokes);
        }
        // Totals over all six tracks, for reading only; a bleed hit that was kept has already
        // failed above.
        std::printf ("    other drums' bleed: %d hits found, %d refused\n", bleedCandidates, bleedRefused);
    }
}
