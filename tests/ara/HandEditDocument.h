#pragma once

// A kick and a floor tom on their own tracks of a document in our host, with
// a tom stroke the detector misses and one the user takes for bleed, and what
// the hand-edit tests read of a published result.

#include "support/TestHelpers.h"
#include "analysis/MadeSignals.h"

#include <cmath>

namespace handedittest
{
constexpr double rate = 48000.0;

inline juce::AudioBuffer<float> bufferOf (const std::vector<float>& samples)
{
    juce::AudioBuffer<float> b (1, (int) samples.size());
    b.copyFrom (0, 0, samples.data(), (int) samples.size());
    return b;
}

/** A document whose results the test steps through. */
struct SteppedDocument : testing_support::Document
{
    /** Steps the schedule until a result other than the one published now
        is there: the very next one, even when the scheduler starts another
        analysis on the same step (a re-finish that a full analysis follows;
        on a busy machine both may be published before the analysis is seen
        to run, and waiting for nothing to run would skip the re-finish). */
    std::shared_ptr<const quorbleara::Results> next (int timeoutMs = 60000)
    {
        const auto before = controller.currentResults();
        if (! measureAll())
            return nullptr;
        std::shared_ptr<const quorbleara::Results> now;
        arahost::ScriptedHost::runMessageThreadUntil ([&]
        {
            tick();
            now = controller.currentResults();
            return now != nullptr && now != before;
        }, timeoutMs);
        return now != before ? now : nullptr;
    }

    /** The next result that every decision has settled in. */
    std::shared_ptr<const quorbleara::Results> settled()
    {
        auto r = next();
        while (r != nullptr && r->bleedUnsettled)
            r = next();
        return r;
    }
};

/** The kick and the tom, 8 s each; the tom's gate closes 0.3 s after a hit. */
struct TwoDrums : SteppedDocument
{
    arahost::ScriptedHost::Track kick, tom;

    TwoDrums()
    {
        kick = host.addTrack ("Kick In", bufferOf (quorbletest::strokes (rate, 8.0, quorbletest::handEditKickStrokes())), rate, 0);
        tom = host.addTrack ("Floor Tom", bufferOf (quorbletest::strokes (rate, 8.0, quorbletest::handEditTomStrokes())), rate, 1);
        auto s = controller.getSettings ("Floor Tom", quorble::Drum::tom);
        s.focusHz = 100.0f;
        s.tailMs = 300.0f;
        controller.setSettings ("Floor Tom", s);
    }
};

inline const quorble::DisplayLane::Mark* markAt (const quorbleara::Results& r, size_t lane, double seconds)
{
    for (const auto& m : r.display.lanes[lane].marks)
        if (std::abs (m.seconds - seconds) < 0.005)
            return &m;
    return nullptr;
}

/** How the mark near `seconds` was decided, or -1 where there is none. */
inline int handAt (const quorbleara::Results& r, size_t lane, double seconds)
{
    const auto* m = markAt (r, lane, seconds);
    return m != nullptr ? m->hand : -1;
}

/** The verdict of the mark near `seconds`, or -1 where there is none. */
inline int kindAt (const quorbleara::Results& r, size_t lane, double seconds)
{
    const auto* m = markAt (r, lane, seconds);
    return m != nullptr ? m->kind : -1;
}

/** The gate the renderer plays 5 ms after `seconds` (time line) on a lane. */
inline float gainAt (const quorbleara::Results& r, size_t lane, double seconds)
{
    for (const auto& s : r.lanes[lane].stretches)
    {
        const long long k = (std::llround ((seconds + 0.005) * rate) - s.start) / s.out.step;
        if (k >= 0 && k < (long long) s.out.gain.size())
            return s.out.gain[(size_t) k];
    }
    return -1.0f;
}
} // namespace handedittest
