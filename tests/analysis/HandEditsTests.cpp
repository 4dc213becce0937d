// Hand edits applied over what the analysis finds: kept, refused and added
// hits on made tracks, and the bleed decisions they imply in the other mics.
#include "analysis/Analyse.h"
#include "analysis/HandEdits.h"
#include "analysis/Measure.h"
#include "MadeSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quorbletest;
using quorble::Drum;

namespace
{
constexpr double rate = 48000.0;

/** The hit within 5 ms of `seconds`, or null. */
const quorble::Hit* hitAt (const quorble::TrackOut& out, double seconds)
{
    for (const auto& h : out.hits)
        if (std::abs ((double) h.sample / rate - seconds) < 0.005)
            return &h;
    return nullptr;
}

/** The verdict of the hit within 5 ms of `seconds`, or -1. */
int verdictAt (const quorble::TrackOut& out, double seconds)
{
    const auto* h = hitAt (out, seconds);
    return h != nullptr ? h->verdict : -1;
}

/** The gate's gain 5 ms after `seconds`. */
float gainAt (const quorble::TrackOut& out, double seconds)
{
    const auto k = (size_t) ((seconds + 0.005) * rate / out.step);
    return k < out.gain.size() ? out.gain[k] : -1.0f;
}

quorble::HandMark mark (double seconds, quorble::HandAction action)
{
    return { std::llround (seconds * rate), action };
}

/** A tom played seven times, loud, once so softly the detector never finds
    it (at 4.2 s), and once quietly enough to be refused as too quiet (at
    6.3 s); its gate closes 0.3 s after a hit. */
struct TomTake
{
    std::vector<float> mic = strokes (rate, 8.0, takeStrokes());

    static std::vector<Stroke> takeStrokes()
    {
        std::vector<Stroke> list;
        for (double at : { 0.5, 1.3, 2.1, 2.9, 5.0, 5.6, 7.0 })
            list.push_back ({ at, 100.0, 0.5, 0.1 });
        list.push_back ({ 4.2, 100.0, 0.00005, 0.1 });
        list.push_back ({ 6.3, 100.0, 0.02, 0.1 });
        return list;
    }

    quorble::TrackOut analyse (std::vector<quorble::HandMark> hand, float sensitivityDb = 24.0f) const
    {
        auto t = trackOf (mic, Drum::tom, rate);
        t.settings.focusHz = 100.0f;
        t.settings.sensitivityDb = sensitivityDb;
        t.settings.tailMs = 300.0f;
        t.hand = std::move (hand);
        return quorble::analyse ({ t }, {})[0];
    }
};
} // namespace

// Each edit decides its hit and the gate follows; the hit remembers what the
// analysis said. A refusal or keep 8 ms off its hit still takes it; an added
// hit clicked 12 ms late snaps back to the stroke's onset and is measured.
TEST (HandEdits, KeepRefuseAndAddDecideTheHitAndTheGate)
{
    const TomTake take;
    const auto plain = take.analyse ({});
    ASSERT_EQ (hitAt (plain, 4.2), nullptr);
    ASSERT_NE (hitAt (plain, 6.3), nullptr);
    ASSERT_EQ (hitAt (plain, 6.3)->verdict, quorble::tooQuiet);
    ASSERT_EQ (verdictAt (plain, 2.9), quorble::kept);
    EXPECT_LT (gainAt (plain, 4.2), 0.1f);
    EXPECT_LT (gainAt (plain, 6.3), 0.1f);
    EXPECT_GT (gainAt (plain, 2.9), 0.9f);

    const auto edited = take.analyse ({ mark (4.212, quorble::handAdd), mark (6.308, quorble::handKeep),
                                        mark (2.892, quorble::handRefuse) });
    const struct
    {
        double seconds;
        int32_t verdict, hand, found;
        bool open;
    } expected[] = {
        { 4.2, quorble::kept, quorble::handAdd, quorble::foundNothing, true },
        { 6.3, quorble::kept, quorble::handKeep, quorble::tooQuiet, true },
        { 2.9, quorble::notThisDrum, quorble::handRefuse, quorble::kept, false },
        { 2.1, quorble::kept, quorble::handNone, quorble::kept, true },
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.seconds);
        const auto* h = hitAt (edited, e.seconds);
        ASSERT_NE (h, nullptr);
        EXPECT_NEAR ((double) h->sample / rate, e.seconds, 0.002);
        EXPECT_EQ (h->verdict, e.verdict);
        EXPECT_EQ (h->hand, e.hand);
        EXPECT_EQ (h->found, e.found);
        if (e.open)
            EXPECT_GT (gainAt (edited, e.seconds), 0.9f);
        else
            EXPECT_LT (gainAt (edited, e.seconds), 0.1f);
    }
    // Measured as a found hit: far below the loud strokes.
    ASSERT_NE (hitAt (edited, 4.2), nullptr);
    EXPECT_LT (hitAt (edited, 4.2)->relDb, -60.0f);
    EXPECT_EQ (edited.keptCount, plain.keptCount + 1);
    EXPECT_TRUE (std::is_sorted (edited.hits.begin(), edited.hits.end(),
                                 [] (const quorble::Hit& a, const quorble::Hit& b) { return a.sample < b.sample; }));
}

// The edits hold whatever the knobs make of the rest: at every sensitivity
// the added and kept hits are kept and the refused one refused; an edit far
// from any hit refuses nothing, and a keep there adds the hit.
TEST (HandEdits, SurviveEverySensitivity)
{
    const TomTake take;
    for (float sensitivity : { 6.0f, 24.0f, 60.0f })
    {
        SCOPED_TRACE (sensitivity);
        const auto out = take.analyse ({ mark (4.2, quorble::handAdd), mark (6.3, quorble::handKeep),
                                         mark (2.9, quorble::handRefuse), mark (0.9, quorble::handRefuse) },
                                       sensitivity);
        EXPECT_EQ (verdictAt (out, 4.2), quorble::kept);
        EXPECT_EQ (verdictAt (out, 6.3), quorble::kept);
        EXPECT_EQ (verdictAt (out, 2.9), quorble::notThisDrum);
        EXPECT_EQ (verdictAt (out, 0.9), -1);
    }
    const auto kept = take.analyse ({ mark (4.2, quorble::handKeep) });
    ASSERT_NE (hitAt (kept, 4.2), nullptr);
    EXPECT_EQ (hitAt (kept, 4.2)->hand, quorble::handAdd);
}

// Applied again (a re-finish with other edits), the earlier edits are taken
// back first: only the new ones count, and forgetting them gives back what
// was found.
TEST (HandEdits, AppliedAgainReplaceTheEarlierOnes)
{
    const TomTake take;
    const auto plain = take.analyse ({});
    auto out = take.analyse ({ mark (4.2, quorble::handAdd), mark (2.9, quorble::handRefuse) });
    auto signals = quorble::detail::measure (take.mic.data(), (long long) take.mic.size(), rate, 100.0f);
    quorble::detail::applyHandEdits ({ mark (6.3, quorble::handKeep) }, signals, out);
    EXPECT_EQ (hitAt (out, 4.2), nullptr);
    EXPECT_EQ (verdictAt (out, 2.9), quorble::kept);
    EXPECT_EQ (verdictAt (out, 6.3), quorble::kept);

    quorble::detail::forgetHandEdits (out);
    ASSERT_EQ (out.hits.size(), plain.hits.size());
    for (size_t i = 0; i < out.hits.size(); ++i)
    {
        EXPECT_EQ (out.hits[i].sample, plain.hits[i].sample);
        EXPECT_EQ (out.hits[i].verdict, plain.hits[i].verdict);
        EXPECT_EQ (out.hits[i].hand, quorble::handNone);
    }
}

namespace
{
/** The kick and floor tom mics, analysed together with hand edits on the tom. */
struct KickBesideFloorTom : KickBesideFloorTomMics
{
    KickBesideFloorTom() : KickBesideFloorTomMics (rate) {}

    quorble::Analysis analyse (std::vector<quorble::HandMark> tomEdits) const
    {
        auto kick = trackOf (kickMic, Drum::kick, rate);
        kick.settings.focusHz = 60.0f;
        kick.settings.tailMs = 100.0f; // closed again before the tom strokes between the kicks
        auto tom = trackOf (tomMic, Drum::tom, rate);
        tom.settings.focusHz = 80.0f;
        tom.hand = std::move (tomEdits);
        return quorble::analyse ({ kick, tom }, {});
    }
};
} // namespace

// A floor-tom stroke kept by hand is a fact for the kick's mic: the tom's
// bleed there is refused, while a kick played with a tom kept by hand stays
// kept. The kick's mic hears no more at the tom's strokes than they put
// there, and the tom's mic hears them louder against the two drums' own
// strokes: it refuses their bleed by itself as well, and a tom stroke
// refused by hand leaves that to the mics' levels.
TEST (HandEdits, AKeptFloorTomMakesTheKickRefuseItsBleed)
{
    const KickBesideFloorTom kit;
    const auto plain = kit.analyse ({});
    ASSERT_EQ (verdictAt (plain[0], 4.627), quorble::louderElsewhere) << "the kick refuses the tom's bleed by itself";

    const auto edited = kit.analyse ({ mark (4.625, quorble::handKeep), mark (2.0, quorble::handKeep) });
    EXPECT_EQ (verdictAt (edited[0], 4.627), quorble::louderElsewhere);
    EXPECT_EQ (verdictAt (edited[0], 2.0), quorble::kept);
    EXPECT_LT (gainAt (edited[0], 4.627), 0.1f);
    for (const auto& k : kit.kicks)
        EXPECT_EQ (verdictAt (edited[0], k.seconds), quorble::kept) << "kick at " << k.seconds;
    EXPECT_EQ (edited[1].keptCount, plain[1].keptCount);

    // Refused by hand, the tom's stroke says nothing of the tom: the kick
    // judges what it hears there by the mics' levels as it did with no
    // edit, while the tom kept by hand a stroke later still makes the kick
    // refuse its bleed.
    const auto refused = kit.analyse ({ mark (3.125, quorble::handKeep), mark (4.625, quorble::handRefuse) });
    EXPECT_EQ (verdictAt (refused[1], 4.625), quorble::notThisDrum);
    EXPECT_EQ (verdictAt (refused[0], 4.627), verdictAt (plain[0], 4.627));
    EXPECT_EQ (verdictAt (refused[0], 3.127), quorble::louderElsewhere);
}
