#include "analysis/Analyse.h"
#include "demo/DemoKit.h"
#include "MadeSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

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

// A caller that does not hold the tracks' samples has them read as the steps
// need them: the analysis is bit for bit the one of held samples, a track is
// never read by two steps at once, and every read is a block, never a whole
// track (that is what keeps a long take's tracks from being held twice).
TEST (Analyse, SamplesReadAsNeededGiveTheAnalysisOfHeldOnes)
{
    const auto take = quorble::demo::DemoKit::render (44100.0, 3, 20.0);
    std::vector<quorble::TrackIn> held, bare;
    for (const auto& t : take.tracks)
    {
        held.push_back (trackOf (t.samples, t.drum, 44100.0, 0.0, t.name.c_str()));
        bare.push_back (held.back());
        bare.back().samples = nullptr;
    }

    std::vector<int> reading (held.size(), 0);
    std::vector<long long> largest (held.size(), 0), read (held.size(), 0);
    bool twice = false, outside = false;
    quorble::SampleLender lender;
    lender.read = [&] (size_t i, long long start, long long count, float* into)
    {
        twice = twice || reading[i] != 0;
        ++reading[i];
        outside = outside || start < 0 || start + count > held[i].count;
        largest[i] = std::max (largest[i], count);
        read[i] += count;
        std::copy_n (held[i].samples + start, count, into);
        --reading[i];
        return true;
    };

    const auto expected = quorble::analyse (held, {});
    const auto lent = quorble::analyse (bare, {}, {}, {}, lender);

    EXPECT_FALSE (twice);
    EXPECT_FALSE (outside);
    for (size_t i = 0; i < held.size(); ++i)
    {
        SCOPED_TRACE (take.tracks[i].name);
        EXPECT_GE (read[i], held[i].count) << "every sample is read";
        EXPECT_LE (largest[i], quorble::TrackSamples::blockSamples);
        EXPECT_LT (largest[i], held[i].count);
        const auto& a = expected[i];
        const auto& b = lent[i];
        const auto same = [] (const auto& x, const auto& y)
        {
            return x.size() == y.size() && (x.empty() || std::memcmp (x.data(), y.data(), x.size() * sizeof (x[0])) == 0);
        };
        EXPECT_GT (a.keptCount, 0);
        EXPECT_EQ (a.keptCount, b.keptCount);
        EXPECT_EQ (a.pitchHz, b.pitchHz);
        EXPECT_EQ (a.refDb, b.refDb);
        ASSERT_EQ (a.hits.size(), b.hits.size());
        for (size_t h = 0; h < a.hits.size(); ++h)
            EXPECT_TRUE (a.hits[h].sample == b.hits[h].sample && a.hits[h].verdict == b.hits[h].verdict
                         && a.hits[h].otherDb == b.hits[h].otherDb && a.hits[h].shapeDist == b.hits[h].shapeDist) << "hit " << h;
        EXPECT_TRUE (same (a.gain, b.gain));
        EXPECT_TRUE (same (a.levelDb, b.levelDb));
        EXPECT_TRUE (same (a.plan.gains, b.plan.gains));
    }
}
