// Hand edits applied over what the analysis finds: kept, refused and added
// hits on made tracks, and the bleed decisions they imply in the other mics.
#include "analysis/Analyse.h"
#include "analysis/CrossTrack.h"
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

namespace
{
/** Every hit of `plain` that no mark names (a keep or refusal names the hit
    within 10 ms of it, an add the hits within 10 ms of the hit it gave),
    told with its verdict when `edited` has it at another or not at all; and
    every hit of `edited` no edit made that `plain` had not. Empty when the
    edits changed only what they name. */
std::vector<std::string> unnamedChanges (const quorble::TrackOut& plain, const quorble::TrackOut& edited,
                                         const std::vector<quorble::HandMark>& marks)
{
    const auto seconds = [] (const quorble::Hit& h) { return (double) h.sample / rate; };
    const auto named = [&] (double t)
    {
        for (const auto& m : marks)
            if (m.action != quorble::handAdd && std::abs ((double) m.sample / rate - t) <= 0.010)
                return true;
        for (const auto& h : edited.hits)
            if (h.hand == quorble::handAdd && std::abs (seconds (h) - t) <= 0.010)
                return true;
        return false;
    };
    const auto at = [&] (const quorble::TrackOut& out, double t) -> const quorble::Hit*
    {
        for (const auto& h : out.hits)
            if (std::abs (seconds (h) - t) <= 0.0005)
                return &h;
        return nullptr;
    };
    std::vector<std::string> changes;
    for (const auto& h : plain.hits)
        if (const auto* now = at (edited, seconds (h)); ! named (seconds (h)) && (now == nullptr || now->verdict != h.verdict))
            changes.push_back (std::to_string (seconds (h)) + " s: verdict " + std::to_string (h.verdict) + " -> "
                               + (now != nullptr ? std::to_string (now->verdict) : std::string ("gone")));
    for (const auto& h : edited.hits)
        if (h.hand == quorble::handNone && at (plain, seconds (h)) == nullptr && ! named (seconds (h)))
            changes.push_back (std::to_string (seconds (h)) + " s: a new hit");
    return changes;
}

/** A tom set to Auto whose mic hears another drum's strokes (180 Hz, ringing
    long) louder and more often than its own (120 Hz), and softer strokes of
    its own from 6.0 s: its pitch is found at the bleed's, where the last of
    them (7.8 s) is too quiet; at its own pitch it would be kept. */
quorble::Analysis bleedLedTom (std::vector<quorble::HandMark> edits)
{
    static const auto mic = []
    {
        std::vector<Stroke> list;
        for (double at : { 0.5, 1.1, 1.7, 2.3, 2.9, 3.5, 4.1, 4.7 })
            list.push_back ({ at, 180.0, 0.5, 0.25 });
        for (double at : { 0.8, 1.4, 2.0, 2.6, 3.2 })
            list.push_back ({ at, 120.0, 0.3, 0.12 });
        for (double at : { 6.0, 6.6, 7.2, 7.8 })
            list.push_back ({ at, 120.0, 0.04 * std::pow (2.0, (at - 7.8) / 0.6), 0.12 });
        return strokes (rate, 8.4, list);
    }();
    auto t = trackOf (mic, Drum::tom, rate);
    t.hand = std::move (edits);
    return quorble::analyse ({ t }, {});
}

/** The kick beside a floor tom (its mic hearing the tom's strokes 14 dB
    down here, so that each drum is heard alone in the other's mic), and at
    9.2 s a kick stroke too soft for the kick's own analysis with a quiet tom
    stroke: the kick's mic hears it louder in the tom's band, so the tom
    refuses it as louder elsewhere; were the kick played there, the tom's
    stroke would stand above the bleed the kick puts in its mic. */
quorble::Analysis kickBesideTomAt9s (std::vector<quorble::HandMark> kickEdits)
{
    struct Mics
    {
        std::vector<float> kick, tom;
    };
    static const auto mics = []
    {
        const KickBesideFloorTomMics kit (rate);
        std::vector<Stroke> k = kit.kicks, t = kit.toms;
        for (auto s : kit.toms)
            k.push_back ({ s.seconds + 0.002, s.hz, 0.2 * s.amplitude, s.decay });
        for (auto s : kit.kicks)
            t.push_back ({ s.seconds + 0.002, s.hz, 0.1 * s.amplitude, s.decay });
        k.push_back ({ 9.2, 60.0, 0.14, 0.1 });
        t.push_back ({ 9.202, 60.0, 0.014, 0.1 });
        t.push_back ({ 9.202, 80.0, 0.04, 0.25 });
        return Mics { strokes (rate, 10.0, k), strokes (rate, 10.0, t) };
    }();
    auto kick = trackOf (mics.kick, Drum::kick, rate);
    kick.settings.focusHz = 60.0f;
    kick.settings.tailMs = 100.0f;
    kick.settings.sensitivityDb = 12.0f;
    kick.hand = std::move (kickEdits);
    auto tom = trackOf (mics.tom, Drum::tom, rate);
    tom.settings.focusHz = 80.0f;
    tom.settings.sensitivityDb = 40.0f;
    return quorble::analyse ({ kick, tom }, {});
}
} // namespace

// A hand edit changes only the hits it names, whatever the analysis would
// learn from it: refusing a tom's bleed does not move the pitch it finds the
// other hits with (which kept the soft stroke before), and a kick added by
// hand does not make the tom keep what it refused beside it (the kick was
// not played there as far as the analysis knew).
TEST (HandEdits, AnEditChangesOnlyTheHitsItNames)
{
    std::vector<quorble::HandMark> bleedRefused;
    for (double at : { 0.5, 1.1, 1.7, 2.3, 2.9, 3.5, 4.1, 4.7 })
        bleedRefused.push_back (mark (at, quorble::handRefuse));
    const struct
    {
        const char* what;
        quorble::Analysis (*analyse) (std::vector<quorble::HandMark>);
        size_t track, edited;
        double shows;
        int32_t verdict;
        std::vector<quorble::HandMark> marks;
    } cases[] = {
        { "the tom's bleed refused", bleedLedTom, 0, 0, 7.8, quorble::tooQuiet, bleedRefused },
        { "a kick added", kickBesideTomAt9s, 1, 0, 9.2025, quorble::louderElsewhere, { mark (9.2, quorble::handAdd) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto plain = c.analyse ({});
        ASSERT_EQ (verdictAt (plain[c.track], c.shows), c.verdict) << "the fixture shows the fault";
        const auto edited = c.analyse (c.marks);
        for (size_t i = 0; i < plain.size(); ++i)
            EXPECT_EQ (unnamedChanges (plain[i], edited[i], i == c.edited ? c.marks : std::vector<quorble::HandMark> {}),
                       std::vector<std::string> {}) << "track " << i;
        EXPECT_EQ (edited[c.track].pitchHz, plain[c.track].pitchHz);
    }
}

// One stroke found twice 0.3 ms apart: refusing either mark takes only that
// one, on the snare top and on the bottom that takes the top's hits (where
// the engineer refuses the same mark again, once the top's refusal has come
// along with it).
TEST (HandEdits, ARefusalTakesOnlyTheMarkItNames)
{
    constexpr long long first = 96000, second = first + 14;
    const std::vector<float> silence ((size_t) (3.0 * rate), 0.0f);
    const auto signals = envelopes (12000, {});
    for (const long long refused : { first, second })
    {
        SCOPED_TRACE (refused);
        const long long other = refused == first ? second : first;
        quorble::Analysis outs (2);
        outs[0].sampleRate = outs[1].sampleRate = rate;
        for (const long long at : { first, second })
            outs[0].hits.push_back ({ at, -10.0f, 0.0f });
        const std::vector<quorble::HandMark> refusal { { refused, quorble::handRefuse } };
        quorble::detail::applyHandEdits (refusal, signals, outs[0]);

        std::vector<quorble::TrackIn> tracks { trackOf (silence, Drum::snare, rate, 0.0, "Snare Top"),
                                               trackOf (silence, Drum::snareBottom, rate, 0.0, "Snare Bottom") };
        tracks[1].snareTop = "Snare Top";
        std::vector<float> frequencies { 220.0f, 220.0f };
        quorble::detail::takeSnareHits (tracks, outs, frequencies);
        quorble::detail::applyHandEdits (refusal, signals, outs[1]);

        for (const auto& out : outs)
        {
            const auto verdictOf = [&out] (long long sample)
            {
                for (const auto& h : out.hits)
                    if (h.sample == sample)
                        return h.verdict;
                return -1;
            };
            EXPECT_EQ (verdictOf (other), quorble::kept);
            EXPECT_EQ (verdictOf (refused), quorble::notThisDrum);
        }
    }
}
