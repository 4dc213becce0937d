#include "analysis/Analyse.h"
#include "analysis/CrossTrack.h"
#include "analysis/Detect.h"
#include "analysis/Measure.h"
#include "demo/DemoKit.h"
#include "MadeSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quorbletest;
using quorble::Drum;

namespace
{
float strokeHz (Drum drum)
{
    switch (drum)
    {
        case Drum::kick: return 55.0f;
        case Drum::tom:  return 120.0f;
        default:         return 200.0f;
    }
}

quorble::TrackIn fixedPitch (quorble::TrackIn t, float hz)
{
    t.settings.focusHz = hz;
    return t;
}

/** Kept hits of a track at `samples`, the last at `levelDb`. */
quorble::TrackOut keptHits (std::vector<long long> samples, float levelDb)
{
    quorble::TrackOut out;
    for (long long sample : samples)
    {
        quorble::Hit h;
        h.sample = sample;
        h.levelDb = levelDb;
        out.hits.push_back (h);
    }
    return out;
}
} // namespace

// Each mic hears the first track's drum; the second hears it 10 dB louder.
TEST (LouderElsewhere, WhichDrumsCompare)
{
    struct Case { Drum mine, other; bool compared; };
    const Case cases[] = {
        { Drum::kick, Drum::snare, true },         { Drum::snare, Drum::kick, true },
        { Drum::kick, Drum::tom, true },           { Drum::tom, Drum::snare, true },
        { Drum::tom, Drum::tom, true },            { Drum::snareBottom, Drum::kick, true },
        { Drum::snare, Drum::snareBottom, false }, { Drum::snareBottom, Drum::snare, false },
        { Drum::kick, Drum::kick, false },         { Drum::snare, Drum::snare, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << quorble::drumWord (c.mine) << " against " << quorble::drumWord (c.other));
        const float hz = strokeHz (c.mine);
        const auto quiet = strokes (48000.0, 1.0, { { 0.4, hz, 0.1, 0.1 } });
        const auto loud = strokes (48000.0, 1.0, { { 0.4, hz, 0.316, 0.1 } });
        const std::vector<quorble::TrackIn> tracks { fixedPitch (trackOf (quiet, c.mine, 48000.0), hz),
                                                     fixedPitch (trackOf (loud, c.other, 48000.0), hz) };
        const auto result = quorble::analyse (tracks, {});
        ASSERT_EQ (result[0].hits.size(), 1u);
        const auto& hit = result[0].hits[0];
        if (c.compared)
        {
            EXPECT_EQ (hit.verdict, quorble::louderElsewhere);
            EXPECT_NEAR (hit.otherDb, 10.0f, 1.5f);
        }
        else
        {
            EXPECT_EQ (hit.verdict, quorble::kept);
            EXPECT_EQ (hit.otherDb, -100.0f);
        }
    }
}

TEST (LouderElsewhere, DifferentRatesAreNotCompared)
{
    const auto quiet = strokes (48000.0, 1.0, { { 0.4, 55.0, 0.1, 0.1 } });
    const auto loud = strokes (44100.0, 1.0, { { 0.4, 55.0, 0.316, 0.1 } });
    const std::vector<quorble::TrackIn> tracks { fixedPitch (trackOf (quiet, Drum::kick, 48000.0), 55.0f),
                                                 fixedPitch (trackOf (loud, Drum::snare, 44100.0), 55.0f) };
    const auto result = quorble::analyse (tracks, {});
    ASSERT_EQ (result[0].hits.size(), 1u);
    EXPECT_EQ (result[0].hits[0].verdict, quorble::kept);
    EXPECT_EQ (result[0].hits[0].otherDb, -100.0f);
}

// The other mic's level at the hit is found first; the hit's own level is
// then set 3.0 dB and 3.1 dB below it. Each mic's drum is also struck alone
// (at 0.5 s and 1.2 s), heard 20 dB down in the other mic: the two mics'
// gains are even, and the levels compare as they are.
TEST (LouderElsewhere, MoreThan3DbLouderIsRefused)
{
    const auto take = [] (double late)
    {
        const auto kick = strokes (48000.0, 1.7, { { 0.5 - late, 55.0, 0.3, 0.1 }, { 0.7 - late, 55.0, 0.3, 0.1 }, { 1.202 - late, 55.0, 0.03, 0.1 } });
        const auto other = strokes (48000.0, 1.7, { { 0.502 - late, 55.0, 0.03, 0.1 }, { 0.7 - late, 55.0, 0.3, 0.1 }, { 1.2 - late, 55.0, 0.3, 0.1 } });
        return std::make_pair (kick, other);
    };
    const auto [kick, other] = take (0.0);
    const std::vector<quorble::TrackIn> tracks { trackOf (kick, Drum::kick, 48000.0, 10.0),
                                                 trackOf (other, Drum::snare, 48000.0, 10.0) };
    const std::vector<quorble::detail::Decimated> decimated { quorble::detail::decimate (tracks[0]),
                                                              quorble::detail::decimate (tracks[1]) };
    const std::vector<float> frequencies { 55.0f, 200.0f };

    quorble::Analysis outs { keptHits ({ 24000, 33600 }, 0.0f), keptHits ({ 57600 }, 0.0f) };
    quorble::detail::markLouderElsewhere (tracks, decimated, frequencies, outs);
    const float heard = outs[0].hits[1].otherDb;
    EXPECT_NEAR (heard, 20.0f * std::log10 (0.3f), 2.0f);

    for (float louder : { 3.0f, 3.1f })
    {
        float level = heard - louder;
        while (heard - level > louder) // exactly `louder` in the test's arithmetic
            level = std::nextafter (level, 1000.0f);
        outs[0] = keptHits ({ 24000, 33600 }, level);
        quorble::detail::markLouderElsewhere (tracks, decimated, frequencies, outs);
        EXPECT_NEAR (outs[0].hits[1].otherDb, louder, 1e-5f);
        EXPECT_EQ (outs[0].hits[1].verdict, louder > 3.0f ? quorble::louderElsewhere : quorble::kept) << louder;
    }

    // The other track's buffer starts 0.2 s later: the hit is looked for at
    // its own time on the time line there.
    const auto early = take (0.2).second;
    auto shifted = tracks;
    shifted[1] = trackOf (early, Drum::snare, 48000.0, 10.2);
    const std::vector<quorble::detail::Decimated> shiftedDecimated { decimated[0], quorble::detail::decimate (shifted[1]) };
    outs = { keptHits ({ 24000, 33600 }, 0.0f), keptHits ({ 48000 }, 0.0f) };
    quorble::detail::markLouderElsewhere (shifted, shiftedDecimated, frequencies, outs);
    EXPECT_NEAR (outs[0].hits[1].otherDb, heard, 0.1f);
    outs = { keptHits ({ 24000, 33600 }, 0.0f), keptHits ({ 57600 }, 0.0f) };
    quorble::detail::markLouderElsewhere (tracks, shiftedDecimated, frequencies, outs); // misaligned
    EXPECT_LT (outs[0].hits[1].otherDb, heard - 12.0f); // only the tail of the stroke 0.2 s earlier
}

// Real sessions' mics differ by 10 to 20 dB of preamp gain: a mic recorded
// quieter or hotter changes no verdict on any track (which drum a hit is
// louder in is told from how the take's own strokes put each pair of mics),
// and within a track a hit keeps its level against the track's others.
TEST (LouderElsewhere, VerdictsDoNotDependOnTheMicsGains)
{
    const auto take = quorble::demo::DemoKit::render (44100.0, 3, 24.0);
    const auto analysed = [&] (const std::vector<float>& gainsDb)
    {
        std::vector<std::vector<float>> scaled;
        std::vector<quorble::TrackIn> tracks;
        for (size_t i = 0; i < take.tracks.size(); ++i)
        {
            const auto g = std::pow (10.0f, gainsDb[i] / 20.0f);
            scaled.push_back (take.tracks[i].samples);
            for (auto& v : scaled.back())
                v *= g;
        }
        for (size_t i = 0; i < take.tracks.size(); ++i)
            tracks.push_back (trackOf (scaled[i], take.tracks[i].drum, 44100.0, 0.0, take.tracks[i].name.c_str()));
        return quorble::analyse (tracks, {});
    };

    // Kick In, Snare Top, Snare Bottom, Tom 1, Tom 2, Floor Tom.
    const auto even = analysed ({ 0, 0, 0, 0, 0, 0 });
    const std::vector<std::vector<float>> gains {
        { -12, 0, 0, 0, 0, 0 }, { 0, 0, 10, 0, 0, 0 }, { 0, 0, 0, 10, 0, 0 }, { 0, 0, 0, 0, -12, 0 },
        { 0, 0, 0, 0, 0, -20 }, { 6, -14, 10, -20, 12, 0 }, { -60, 0, 0, 0, 0, 0 }, { 0, -60, 0, 0, -60, 0 },
    };
    for (const auto& g : gains)
    {
        const auto result = analysed (g);
        for (size_t i = 0; i < take.tracks.size(); ++i)
        {
            SCOPED_TRACE (testing::Message() << take.tracks[i].name << " with gains " << g[0] << ", " << g[1] << ", " << g[2]
                                             << ", " << g[3] << ", " << g[4] << ", " << g[5] << " dB");
            EXPECT_GT (even[i].keptCount, 0);
            EXPECT_EQ (result[i].keptCount, even[i].keptCount);
            EXPECT_NEAR (result[i].pitchHz, even[i].pitchHz, 0.01f);
            ASSERT_EQ (result[i].hits.size(), even[i].hits.size());
            for (size_t h = 0; h < even[i].hits.size(); ++h)
            {
                const auto& a = even[i].hits[h];
                const auto& b = result[i].hits[h];
                EXPECT_EQ (b.sample, a.sample);
                EXPECT_EQ (b.verdict, a.verdict) << "at " << (double) a.sample / 44100.0 << " s";
                EXPECT_NEAR (b.relDb, a.relDb, 0.01f);
            }
        }
    }
}

// A tom mic hears a kick and a floor tom struck together, each 11 dB above
// the bleed their strokes alone put there (at 1.0 to 2.6 s); together they
// put their bleed there together, and the hit that stands above each but
// not 10 dB above their sum is theirs.
TEST (LouderElsewhere, DrumsStruckTogetherPutTheirBleedTogether)
{
    const double rate = 48000.0;
    std::vector<Stroke> kick { { 0.5, 90.0, 0.5, 0.1 } }, floorTom { { 0.5, 140.0, 0.5, 0.1 } }, heardByTom { { 0.502, 90.0, 0.05, 0.1 }, { 0.502, 140.0, 0.05, 0.1 } };
    for (double at : { 1.0, 1.4, 1.8 })
    {
        kick.push_back ({ at, 90.0, 0.5, 0.1 });
        heardByTom.push_back ({ at + 0.002, 90.0, 0.5 * 0.0426, 0.1 });
        floorTom.push_back ({ at + 0.8, 140.0, 0.5, 0.1 });
        heardByTom.push_back ({ at + 0.802, 140.0, 0.5 * 0.0426, 0.1 });
    }
    const auto tomMic = strokes (rate, 3.0, heardByTom), kickMic = strokes (rate, 3.0, kick), floorMic = strokes (rate, 3.0, floorTom);
    const std::vector<quorble::TrackIn> tracks { trackOf (tomMic, Drum::tom, rate), trackOf (kickMic, Drum::kick, rate),
                                                 trackOf (floorMic, Drum::tom, rate) };
    std::vector<quorble::detail::Decimated> decimated;
    for (const auto& t : tracks)
        decimated.push_back (quorble::detail::decimate (t));
    const std::vector<float> frequencies { 110.0f, 90.0f, 140.0f };
    const auto at = [rate] (std::initializer_list<double> seconds)
    {
        std::vector<long long> samples;
        for (double s : seconds)
            samples.push_back (std::llround (s * rate));
        return samples;
    };
    quorble::Analysis outs { keptHits (at ({ 0.5 }), -20.0f), keptHits (at ({ 0.5, 1.0, 1.4, 1.8 }), -6.0f),
                             keptHits (at ({ 0.5, 1.8, 2.2, 2.6 }), -6.0f) };
    std::vector<std::vector<double>> kept;
    for (size_t i = 0; i < tracks.size(); ++i)
        kept.push_back (quorble::detail::keptSeconds (tracks[i], outs[i]));
    std::vector<float> standOut;
    quorble::detail::markLouderElsewhere (0, tracks, decimated, frequencies, outs[0], kept, true, &standOut);
    ASSERT_EQ (standOut.size(), 1u);
    EXPECT_GE (standOut[0], 10.0f) << "each drum's bleed alone does not account for it";
    EXPECT_LT (standOut[0], 13.0f);
    EXPECT_EQ (outs[0].hits[0].verdict, quorble::louderElsewhere);
}

TEST (DecimateTest, FactorAndRate)
{
    struct Case { double rate; int factor; };
    for (auto c : { Case { 48000.0, 8 }, Case { 44100.0, 7 }, Case { 96000.0, 8 }, Case { 22050.0, 3 }, Case { 8000.0, 1 } })
    {
        std::vector<float> x (1001, 0.25f);
        const auto d = quorble::detail::decimate (trackOf (x, Drum::kick, c.rate));
        EXPECT_EQ (d.factor, c.factor) << c.rate;
        EXPECT_DOUBLE_EQ (d.rate, c.rate / c.factor);
        EXPECT_EQ (d.samples.size(), (size_t) (1000 / c.factor + 1));
        EXPECT_NEAR (d.samples.back(), 0.25f, 0.01f); // the low-pass keeps a constant
    }
}

// Five strokes of a 120 Hz tom and one at 2 kHz: the odd one is refused only
// once the track has six kept hits.
TEST (ShapeTest, FiveHitsAreNotTestedSixAre)
{
    for (int toms : { 4, 5 })
    {
        SCOPED_TRACE (toms);
        std::vector<Stroke> list;
        quorble::TrackOut out;
        for (int i = 0; i <= toms; ++i)
        {
            const double at = 0.5 + 0.5 * i; // each stroke has died away before the next
            list.push_back ({ at, i == 2 ? 2000.0 : 120.0, 0.5, 0.04 });
            quorble::Hit h;
            h.sample = std::llround (at * 48000.0);
            out.hits.push_back (h);
        }
        quorble::Hit quiet; // not kept: never given a shape
        quiet.sample = 24000;
        quiet.verdict = quorble::tooQuiet;
        out.hits.push_back (quiet);

        const auto x = strokes (48000.0, 4.0, list);
        quorble::detail::markForeignShapes (trackOf (x, Drum::tom, 48000.0), out);

        for (int i = 0; i <= toms; ++i)
        {
            const auto& h = out.hits[(size_t) i];
            if (toms == 4)
            {
                EXPECT_EQ (h.verdict, quorble::kept);
                EXPECT_EQ (h.shapeDist, 0.0f);
            }
            else
            {
                EXPECT_EQ (h.verdict, i == 2 ? quorble::notThisDrum : quorble::kept) << i;
                EXPECT_GT (h.shapeDist, i == 2 ? 12.0f : 0.0f) << i;
            }
        }
        EXPECT_EQ (out.hits.back().shapeDist, 0.0f);
        EXPECT_EQ (out.hits.back().verdict, quorble::tooQuiet);
    }
}

TEST (ShapeTest, ShareOfEachOctave)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        const double tones[] = { 70.0, 140.0, 280.0, 560.0, 1120.0, 2240.0, 4480.0, 8960.0 };
        for (size_t band = 0; band < 8; ++band)
        {
            const auto x = strokes (rate, 0.5, { { 0.1, tones[band], 0.5, 0.5 } });
            const auto shape = quorble::detail::shapeOf (x.data(), (long long) x.size(), std::llround (0.1 * rate), rate);
            float total = 0.0f;
            for (float s : shape)
                total += s;
            EXPECT_NEAR (total, 1.0f, 1e-4f);
            EXPECT_GT (shape[band], 0.9f) << rate << " Hz, band " << band;
        }
    }
    std::vector<float> silence (4800, 0.0f);
    for (float s : quorble::detail::shapeOf (silence.data(), 4800, 100, 48000.0))
        EXPECT_EQ (s, 0.0f);
}

namespace
{
/** A snare bottom that takes the hits of the track named `top`. */
quorble::TrackIn bottomOf (const std::vector<float>& x, double rate, double start, const char* top)
{
    auto t = trackOf (x, Drum::snareBottom, rate, start, "Snare Bottom");
    t.snareTop = top;
    return t;
}
} // namespace

// The top buffer starts at 10.0 s, the bottom at 10.5 s (and at another
// rate). The bottom takes the hits of the top it is paired with, not of the
// first snare.
TEST (SnareBottom, TakesTheSnareHitsMovedToItsBuffer)
{
    for (double bottomRate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (bottomRate);
        std::vector<float> top (48000 * 4, 0.0f), bottom ((size_t) (bottomRate * 2), 0.0f), kick (48000, 0.0f);
        const std::vector<quorble::TrackIn> tracks { trackOf (kick, Drum::kick, 48000.0, 10.0),
                                                     trackOf (top, Drum::snare, 48000.0, 10.0, "Snare Top"),
                                                     bottomOf (bottom, bottomRate, 10.5, "Snare Top"),
                                                     trackOf (top, Drum::snare, 48000.0, 10.0, "Audio 07") };
        quorble::Analysis outs (4);
        outs[3] = keptHits ({ 24000 }, -1.0f);
        outs[1].pitchHz = 190.0f;
        outs[1].refDb = -7.0f;
        for (double s : { 0.2, 1.0, 2.0, 2.4, 3.0 })
        {
            quorble::Hit h;
            h.sample = std::llround (s * 48000.0);
            h.levelDb = (float) -s;
            h.verdict = s == 2.0 ? quorble::tooQuiet : quorble::kept;
            outs[1].hits.push_back (h);
        }
        outs[2] = keptHits ({ 100 }, -3.0f);
        std::vector<float> frequencies { 50.0f, 190.0f, 220.0f };

        EXPECT_EQ (quorble::detail::takeSnareHits (tracks, outs, frequencies), std::vector<size_t> { 2 });
        EXPECT_EQ (frequencies[2], 190.0f);
        EXPECT_EQ (outs[2].pitchHz, 190.0f);
        EXPECT_EQ (outs[2].refDb, -7.0f);
        ASSERT_EQ (outs[2].hits.size(), 3u); // 0.2 s moved to the start, the quiet one and 3.0 s dropped
        EXPECT_EQ (outs[2].hits[0].sample, 0);
        EXPECT_EQ (outs[2].hits[1].sample, std::llround (0.5 * bottomRate));
        EXPECT_EQ (outs[2].hits[2].sample, std::llround (1.9 * bottomRate));
        EXPECT_EQ (outs[2].hits[2].levelDb, -2.4f);
    }
}

// Without its top among the tracks (none paired, or the one paired not in
// this stretch), a snare bottom keeps its own hits, beside any other snare.
TEST (SnareBottom, WithoutItsTopKeepsItsOwnHits)
{
    std::vector<float> x (48000, 0.0f);
    for (const char* top : { "", "Snare Top" })
    {
        const std::vector<quorble::TrackIn> tracks { trackOf (x, Drum::tom, 48000.0), bottomOf (x, 48000.0, 0.0, top),
                                                     trackOf (x, Drum::snare, 48000.0, 0.0, "Audio 07") };
        quorble::Analysis outs { keptHits ({ 10 }, -1.0f), keptHits ({ 500 }, -2.0f), keptHits ({ 900 }, -2.0f) };
        std::vector<float> frequencies { 100.0f, 220.0f, 200.0f };
        EXPECT_TRUE (quorble::detail::takeSnareHits (tracks, outs, frequencies).empty()) << top;
        ASSERT_EQ (outs[1].hits.size(), 1u);
        EXPECT_EQ (outs[1].hits[0].sample, 500);
        EXPECT_EQ (frequencies[1], 220.0f);
    }
}

// Through the whole analysis: the bottom mic's own strokes are replaced by the
// top's, and it is finished with the top's frequency.
TEST (SnareBottom, AnalyseGivesTheBottomTheTopsHits)
{
    const auto top = strokes (48000.0, 3.0, { { 0.5, 190.0, 0.5, 0.08 }, { 1.5, 190.0, 0.5, 0.08 } });
    const auto bottom = strokes (48000.0, 2.9, { { 0.3, 190.0, 0.5, 0.08 }, { 1.4, 190.0, 0.5, 0.08 } });
    const auto result = quorble::analyse ({ fixedPitch (trackOf (top, Drum::snare, 48000.0, 1.0, "Snare Top"), 190.0f),
                                            bottomOf (bottom, 48000.0, 1.1, "Snare Top") },
                                          {});
    ASSERT_EQ (result[0].hits.size(), 2u);
    ASSERT_EQ (result[1].hits.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ (result[1].hits[i].sample, result[0].hits[i].sample - 4800);
    EXPECT_EQ (result[1].pitchHz, 190.0f);
    EXPECT_EQ (result[1].keptCount, 2);
}

namespace
{
/** Two close mics over a kick and a floor tom, each hearing the other drum
    26 dB down and 2 ms late: twelve kicks, and floor-tom strokes of their own
    and on four of the kicks, louder in the kick mic's band than in the tom's
    own mic. */
struct KickAndFloorTom
{
    static constexpr double rate = 48000.0;
    static constexpr float bleed = 0.05f; // -26 dB
    std::vector<Stroke> kicks, toms;
    std::vector<float> kickMic, tomMic;

    KickAndFloorTom()
    {
        for (int i = 0; i < 12; ++i)
            kicks.push_back ({ 0.5 + 0.75 * i, 60.0, 0.8, 0.1 });
        for (double at : { 0.5, 2.0, 3.5, 6.5 })       // with a kick
            toms.push_back ({ at, 80.0, 0.25, 0.25 });
        for (double at : { 1.625, 4.625, 7.625 })      // alone
            toms.push_back ({ at, 80.0, 0.25, 0.25 });

        auto heard = [] (std::vector<Stroke> list, float gain, double late)
        {
            for (auto& s : list)
            {
                s.amplitude *= gain;
                s.seconds += late;
            }
            return list;
        };
        kickMic = mix (strokes (rate, 9.5, kicks), strokes (rate, 9.5, heard (toms, bleed, 0.002)));
        tomMic = mix (strokes (rate, 9.5, toms), strokes (rate, 9.5, heard (kicks, bleed, 0.002)));
    }

    static std::vector<float> mix (std::vector<float> a, const std::vector<float>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            a[i] += b[i];
        return a;
    }

    quorble::Analysis analyse (bool bleedAsHeard) const
    {
        quorble::HitRules rules;
        rules.bleedAsHeard = bleedAsHeard;
        return quorble::analyse ({ fixedPitch (trackOf (kickMic, Drum::kick, rate), 60.0f),
                                   fixedPitch (trackOf (tomMic, Drum::tom, rate), 80.0f) },
                                 {}, {}, {}, {}, rules);
    }
};

/** The verdict of the hit within 10 ms of `seconds`, or -1 when there is none. */
int verdictAt (const quorble::TrackOut& out, double rate, double seconds)
{
    for (const auto& h : out.hits)
        if (std::abs ((double) h.sample / rate - seconds) < 0.01)
            return h.verdict;
    return -1;
}
} // namespace

// The kick mic hears the kick louder than the tom mic hears its tom, in the
// tom's own band: still, a tom stroke on a kick stands far above the kick's
// bleed, as the kicks alone show it arriving in the tom mic, and is kept;
// the kick's bleed alone is still refused. Judged by loudness alone, the tom
// strokes on the kicks are refused.
TEST (LouderElsewhere, ADrumPlayedWithALouderOneIsKept)
{
    const KickAndFloorTom kit;
    const double rate = KickAndFloorTom::rate;
    for (bool bleedAsHeard : { true, false })
    {
        SCOPED_TRACE (bleedAsHeard);
        const auto result = kit.analyse (bleedAsHeard);
        const auto& kick = result[0];
        const auto& tom = result[1];
        for (const auto& k : kit.kicks)
            EXPECT_EQ (verdictAt (kick, rate, k.seconds), quorble::kept) << "kick at " << k.seconds;

        for (const auto& t : kit.toms)
        {
            const bool withKick = std::any_of (kit.kicks.begin(), kit.kicks.end(), [&] (const Stroke& k) { return k.seconds == t.seconds; });
            const int verdict = verdictAt (tom, rate, t.seconds);
            if (withKick && ! bleedAsHeard)
            {
                EXPECT_EQ (verdict, quorble::louderElsewhere) << "tom on a kick at " << t.seconds;
            }
            else
            {
                EXPECT_EQ (verdict, quorble::kept) << "tom at " << t.seconds;
            }
        }
        // Every other hit on the tom mic is the kick's bleed, never kept.
        EXPECT_GT (tom.hits.size(), kit.toms.size() + 4);
        for (const auto& h : tom.hits)
        {
            const double at = (double) h.sample / rate;
            const bool own = std::any_of (kit.toms.begin(), kit.toms.end(), [&] (const Stroke& t) { return std::abs (t.seconds - at) < 0.01; });
            if (! own)
            {
                EXPECT_NE (h.verdict, quorble::kept) << "bleed at " << at;
            }
        }
    }
}

// A tom mic that hears the snare almost as loud as the snare's own mic (20 dB
// more bleed than a kit usually has) and the kick, 3 ms late. Nobody plays the
// tom: no hit stands above the bleed those mics account for, so none is kept,
// though the snare mic is never 3 dB louder in the tom's band. When the tom
// is played, its strokes are kept as before.
TEST (Unplayed, ATrackOfBleedAloneKeepsNoHit)
{
    const double rate = 48000.0;
    std::vector<Stroke> kicks, snares, toms;
    for (int i = 0; i < 10; ++i)
    {
        kicks.push_back ({ 0.5 + 0.8 * i, 55.0, 0.6, 0.1 });
        snares.push_back ({ 0.9 + 0.8 * i, 180.0, 0.5, 0.08 });
    }
    for (double at : { 1.3, 4.5, 7.7 })
        toms.push_back ({ at, 100.0, 0.5, 0.2 });
    auto heard = [] (std::vector<Stroke> list, double gain)
    {
        for (auto& s : list)
        {
            s.amplitude *= gain;
            s.seconds += 0.003;
        }
        return list;
    };
    const auto kickMic = strokes (rate, 9.0, kicks);
    const auto snareMic = strokes (rate, 9.0, snares);
    auto bleedOnly = heard (snares, 0.8);
    const auto kickBleed = heard (kicks, 0.1);
    bleedOnly.insert (bleedOnly.end(), kickBleed.begin(), kickBleed.end());
    auto played = bleedOnly;
    played.insert (played.end(), toms.begin(), toms.end());

    for (bool tomPlayed : { false, true })
        for (bool unplayedKeepsNone : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "tom played " << tomPlayed << ", rule " << unplayedKeepsNone);
            const auto tomMic = strokes (rate, 9.0, tomPlayed ? played : bleedOnly);
            quorble::HitRules rules;
            rules.unplayedKeepsNone = unplayedKeepsNone;
            const auto result = quorble::analyse ({ fixedPitch (trackOf (kickMic, Drum::kick, rate), 55.0f),
                                                    fixedPitch (trackOf (snareMic, Drum::snare, rate), 180.0f),
                                                    fixedPitch (trackOf (tomMic, Drum::tom, rate), 100.0f) },
                                                  {}, {}, {}, {}, rules);
            const auto& tom = result[2];
            if (tomPlayed)
            {
                for (const auto& t : toms)
                    EXPECT_EQ (verdictAt (tom, rate, t.seconds), quorble::kept) << "tom at " << t.seconds;
            }
            else if (unplayedKeepsNone)
            {
                EXPECT_EQ (tom.keptCount, 0);
                EXPECT_GT (tom.hits.size(), 5u);
            }
            else
            {
                EXPECT_GT (tom.keptCount, 5); // the snare's bleed, kept
            }
            EXPECT_EQ (result[0].keptCount, 10);
            EXPECT_EQ (result[1].keptCount, 10);
        }
}
