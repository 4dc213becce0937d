#pragma once

#include "analysis/Records.h"

namespace quorble::detail
{
/** The element at index min(n − 1, (size_t)(n × fraction)) of the sorted
    values; `fallback` when there are none. */
float percentile (std::vector<float> values, double fraction, float fallback);

/** Finds the onsets of a track's own drum in its measurement, `f` being the
    working frequency the envelopes were measured with.

    With `louderOnsetRearms`, an onset at least 12 dB louder than the last
    candidate, with a whole-signal jump of its own, is a candidate even
    inside that candidate's re-arm time (a small ripple just before a kick
    must not hide the kick); a candidate never keeps the level of the one
    after it (its peak window ends where that one starts).

    With `swellIsRing`, an onset in the ring of an earlier one that neither
    lifts the slow band envelope by 4 dB nor brings the whole signal 6 dB
    above its last 20 ms is the drum's own ring swelling (beating), not a
    stroke: it yields no candidate, and holds the detector off as one. */
std::vector<Candidate> detect (const Signals& signals, float f, bool louderOnsetRearms = true, bool swellIsRing = true);

/** Gives `out` one hit per candidate, in candidate order, with its level
    relative to the track's reference (the 97th percentile of the candidates'
    levels), and refuses as too quiet the hits more than `sensitivityDb` below
    it. Sets `out.pitchHz` to `f` and `out.refDb` to the reference. */
void levelHits (const std::vector<Candidate>& candidates, float f, float sensitivityDb, TrackOut& out);
} // namespace quorble::detail
