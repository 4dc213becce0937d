#include "analysis/Analyse.h"
#include "analysis/PitchFrom.h"
#include "MadeSignals.h"

#include <gtest/gtest.h>

using namespace quorbletest;
using quorble::Drum;
using quorble::detail::pitchFrom;

namespace
{
/** Strokes of one drum every 0.6 s from 0.3 s on, and their onsets. */
struct Drumming
{
    std::vector<float> x;
    std::vector<long long> onsets;

    Drumming (double rate, std::vector<std::pair<double, double>> partials, int count = 6)
    {
        std::vector<Stroke> list;
        for (int i = 0; i < count; ++i)
        {
            const double at = 0.3 + 0.6 * i;
            onsets.push_back (std::llround (at * rate));
            for (auto [hz, amplitude] : partials)
                list.push_back ({ at, hz, amplitude, 0.2 });
        }
        x = strokes (rate, 0.3 + 0.6 * count, list);
    }
};
} // namespace

TEST (Pitch, FoundWithinABin)
{
    struct Case { double rate; double hz; Drum drum; };
    const Case cases[] = { { 48000.0, 130.0, Drum::tom }, { 44100.0, 63.0, Drum::kick }, { 96000.0, 185.0, Drum::snare },
                           { 48000.0, 70.0, Drum::tom }, { 22050.0, 400.0, Drum::snareBottom } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, drum at " << c.hz);
        const Drumming d (c.rate, { { c.hz, 0.5 }, { 2.7 * c.hz, 0.2 } });
        const auto estimate = pitchFrom (d.x.data(), (long long) d.x.size(), c.rate, d.onsets,
                                         quorble::detail::pitchRange (c.drum));
        ASSERT_TRUE (estimate.has_value());
        EXPECT_NEAR (*estimate, c.hz, c.rate / 32768.0);
    }
}

// The strongest peak lies at 115 Hz, just above the kick's range: the best
// value inside the range wins. A weak tone inside loses to the skirt of the
// strong one at the range's edge.
TEST (Pitch, StaysInsideTheKindsRange)
{
    EXPECT_EQ (quorble::detail::pitchRange (Drum::kick), std::make_pair (30.0f, 110.0f));
    const float bin = 48000.0f / 32768.0f;
    {
        const Drumming d (48000.0, { { 115.0, 0.5 }, { 70.0, 0.4 } });
        const auto kick = pitchFrom (d.x.data(), (long long) d.x.size(), 48000.0, d.onsets, quorble::detail::pitchRange (Drum::kick));
        ASSERT_TRUE (kick.has_value());
        EXPECT_NEAR (*kick, 70.0f, bin);

        const auto tom = pitchFrom (d.x.data(), (long long) d.x.size(), 48000.0, d.onsets, quorble::detail::pitchRange (Drum::tom));
        ASSERT_TRUE (tom.has_value());
        EXPECT_NEAR (*tom, 115.0f, bin);
    }
    {
        const Drumming d (48000.0, { { 115.0, 0.5 }, { 70.0, 0.15 } });
        const auto kick = pitchFrom (d.x.data(), (long long) d.x.size(), 48000.0, d.onsets, quorble::detail::pitchRange (Drum::kick));
        ASSERT_TRUE (kick.has_value());
        EXPECT_LE (*kick, 110.0f);
        EXPECT_GE (*kick, 110.0f - 2.0f * bin);
    }

    // Silence has no peak at all.
    std::vector<float> silence (48000, 0.0f);
    EXPECT_FALSE (pitchFrom (silence.data(), 48000, 48000.0, { 100 }, { 30.0f, 110.0f }).has_value());
}

// The window runs from 40 ms to 200 ms after the hit and must end inside the buffer.
TEST (Pitch, NoEstimateWithoutRoomAfterTheHits)
{
    const Drumming d (48000.0, { { 90.0, 0.5 } }, 1); // one stroke at 0.3 s, buffer 0.9 s
    const long long p = d.onsets[0];
    const long long needed = p + (long long) (0.04 * 48000.0) + (long long) (0.16 * 48000.0);
    EXPECT_FALSE (pitchFrom (d.x.data(), needed, 48000.0, { p }, { 30.0f, 110.0f }).has_value());
    EXPECT_TRUE (pitchFrom (d.x.data(), needed + 1, 48000.0, { p }, { 30.0f, 110.0f }).has_value());
    EXPECT_FALSE (pitchFrom (d.x.data(), (long long) d.x.size(), 48000.0, {}, { 30.0f, 110.0f }).has_value());
}

// A snare rings in two modes of about the same strength; its pitch is the
// lower one (its band there lets in the least of the cymbals), unless the
// upper one is clearly stronger. The other kinds take the strongest peak.
TEST (Pitch, ASnareIsTunedToTheLowerOfTwoModesOfAboutTheSameStrength)
{
    struct Case { double upperDb; Drum drum; double expected; };
    const Case cases[] = { { 0.5, Drum::snare, 200.0 }, { 2.5, Drum::snareBottom, 200.0 }, { -0.5, Drum::snare, 200.0 },
                           { 4.0, Drum::snare, 290.0 }, { 0.5, Drum::tom, 240.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "upper mode " << c.upperDb << " dB, drum " << (int) c.drum);
        // The tom's range ends at 260 Hz: its modes are put at 170 and 240 Hz.
        const double lower = c.drum == Drum::tom ? 170.0 : 200.0;
        const double upper = c.drum == Drum::tom ? 240.0 : 290.0;
        const Drumming d (48000.0, { { lower, 0.4 }, { upper, 0.4 * std::pow (10.0, c.upperDb / 20.0) } });
        const auto estimate = pitchFrom (d.x.data(), (long long) d.x.size(), 48000.0, d.onsets,
                                         quorble::detail::pitchRange (c.drum), quorble::detail::pitchPeakMargin (c.drum));
        ASSERT_TRUE (estimate.has_value());
        EXPECT_NEAR (*estimate, c.expected, 48000.0 / 32768.0);
    }

    // Through the analysis: the snare's working frequency is its lower mode.
    const Drumming d (48000.0, { { 200.0, 0.4 }, { 290.0, 0.45 } });
    const auto result = quorble::analyse ({ trackOf (d.x, Drum::snare, 48000.0) }, {});
    EXPECT_NEAR (result[0].pitchHz, 200.0f, 1.47f);
}

TEST (Pitch, LoudestKeptHitsAreUsed)
{
    std::vector<quorble::Hit> hits;
    for (int i = 0; i < 60; ++i)
    {
        quorble::Hit h;
        h.sample = i;
        h.relDb = (float) -i;
        h.verdict = i % 3 == 0 ? quorble::louderElsewhere : quorble::kept;
        hits.push_back (h);
    }
    const auto positions = quorble::detail::pitchPositions (hits);
    ASSERT_EQ (positions.size(), 40u);
    EXPECT_EQ (positions.front(), 1);
    EXPECT_EQ (positions[1], 2);
    EXPECT_EQ (positions[2], 4);
    EXPECT_EQ (positions.back(), 59);
}

// A kick whose pitch lies within 3 Hz of the kind's 50 Hz keeps 50 Hz; one
// further away is measured again at its own pitch; a set pitch is never
// estimated.
TEST (Pitch, AnalyseUsesTheEstimateOnlyWhenItMovesMoreThan3Hz)
{
    struct Case { double drumHz; float focusHz; float expected; float tolerance; };
    const Case cases[] = { { 51.5, 0.0f, 50.0f, 0.0f }, { 48.6, 0.0f, 50.0f, 0.0f }, { 60.0, 0.0f, 60.0f, 1.47f },
                           { 41.0, 0.0f, 41.0f, 1.47f }, { 60.0, 80.0f, 80.0f, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kick at " << c.drumHz << ", focus " << c.focusHz);
        const Drumming d (48000.0, { { c.drumHz, 0.5 } });
        auto track = trackOf (d.x, Drum::kick, 48000.0);
        track.settings.focusHz = c.focusHz;
        const auto result = quorble::analyse ({ track }, {});
        EXPECT_NEAR (result[0].pitchHz, c.expected, c.tolerance);
        EXPECT_EQ (result[0].keptCount, 6);
    }
}
