#include "analysis/Analyse.h"
#include "MadeSignals.h"

#include <gtest/gtest.h>

using namespace quorbletest;
using quorble::Drum;

namespace
{
struct TwoTracks
{
    std::vector<float> kick = strokes (48000.0, 1.5, { { 0.5, 55.0, 0.6, 0.12 } });
    std::vector<float> silence = std::vector<float> (48000, 0.0f);
    std::vector<quorble::TrackIn> tracks { trackOf (kick, Drum::kick, 48000.0, 0.0, "Kick"),
                                           trackOf (silence, Drum::tom, 48000.0, 0.0, "Tom") };
};
} // namespace

TEST (Analyse, ATrackWithoutHitsStaysAtTheFloor)
{
    const TwoTracks t;
    const auto result = quorble::analyse (t.tracks, {});
    ASSERT_EQ (result.size(), 2u);
    EXPECT_EQ (result[0].id, "Kick");
    EXPECT_EQ (result[1].id, "Tom");
    EXPECT_EQ (result[0].keptCount, 1);

    const auto& tom = result[1];
    EXPECT_TRUE (tom.hits.empty());
    EXPECT_EQ (tom.refDb, -100.0f);
    EXPECT_EQ (tom.pitchHz, 100.0f);
    EXPECT_EQ (tom.gain.size(), 48000u / 12 + 1);
    for (float g : tom.gain)
        EXPECT_FLOAT_EQ (g, 0.01f);
    EXPECT_EQ (tom.levelDb.size(), 100u);
    EXPECT_EQ (tom.plan.bandCount, 49);
}

// Cancelled before any measurement nothing is found; cancelled after the
// detection the hits exist but no track is finished.
TEST (Analyse, CancellationStopsEarly)
{
    const TwoTracks t;
    const auto none = quorble::analyse (t.tracks, [] { return true; });
    ASSERT_EQ (none.size(), 2u);
    EXPECT_EQ (none[0].id, "Kick");
    EXPECT_TRUE (none[0].hits.empty());
    EXPECT_TRUE (none[0].gain.empty());

    int asked = 0;
    const auto unfinished = quorble::analyse (t.tracks, [&] { return ++asked > 3; }); // the first pass runs, the second (the kick is at 55 Hz) stops
    EXPECT_EQ (unfinished[0].hits.size(), 1u);
    EXPECT_TRUE (unfinished[0].gain.empty());
    EXPECT_TRUE (unfinished[1].gain.empty());
}
