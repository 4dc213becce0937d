#pragma once

// The user's hand edits of a track's hits (keep, refuse, add), applied over
// what the analysis finds each time it runs, so that no re-analysis undoes
// them.

#include "analysis/Records.h"

#include <string>
#include <vector>

namespace quorble
{
/** A hand edit as a project keeps it: at a place in a track's audio (an
    audio source, named by its persistent ID, and a sample in it at its own
    rate), so that it moves with a clip that is moved or copied. */
struct HandEdit
{
    std::string source;
    long long sample = 0;
    HandAction action = handKeep;

    bool operator== (const HandEdit& o) const { return source == o.source && sample == o.sample && action == o.action; }
};

/** The name a hand edit's action has in files ("keep", "refuse", "add"),
    and back (handNone for any other). */
const char* handActionName (HandAction action);
HandAction handActionNamed (const std::string& name);
} // namespace quorble

namespace quorble::detail
{
/** A hand edit of a kept or refused hit takes the nearest hit found within
    this many seconds of its place. */
constexpr double handMatchSeconds = 0.010;
/** A hit added by hand snaps to the strongest onset this near its place. */
constexpr double handSnapSeconds = 0.020;

/** The sample of the strongest onset of a track's mic within 20 ms of
    `sample`: where the whole signal over 2 ms rises most (by 6 dB or more)
    above its 20 ms before, at the first step that reaches a quarter of that
    rise's peak; `sample` itself when nothing rises there. Needs the fast
    envelopes of `signals`. */
long long onsetNear (const Signals& signals, long long sample);

/** A hand edit with what it needs of the track's signals: the strongest
    onset near its place (where an added hit goes, or a kept one the
    analysis no longer finds) and the level measured there as detection
    measures a candidate (the loudest fast band envelope in the 30 ms from
    it). Worked out while the fast envelopes are at hand, so that the edit
    can be applied once every other step has decided the hits. */
struct PlacedMark
{
    HandMark mark;
    long long onset = 0;
    float levelDb = -180.0f;
};

/** Places `marks` in the track's signals (which need their fast envelopes). */
std::vector<PlacedMark> placeHandEdits (const std::vector<HandMark>& marks, const Signals& signals);

/** Applies placed marks, in order, to the hits of a track (sorted by
    sample, as detection gives them): a keep keeps the nearest hit within
    10 ms, or adds one when there is none; a refusal refuses it (as not this
    drum's sound); an added hit goes to its onset, is levelled against the
    track's reference, and takes the place of a found hit within 10 ms of
    it. A hit decided by hand keeps the verdict it had as its found one.
    Whatever an earlier application did is taken back first, so this may be
    called again on the same hits. */
void applyPlacedEdits (const std::vector<PlacedMark>& placed, TrackOut& out);

/** placeHandEdits, then applyPlacedEdits. */
void applyHandEdits (const std::vector<HandMark>& marks, const Signals& signals, TrackOut& out);

/** Takes back what hand edits did: hits added by hand go, every other hit
    gets its found verdict back. */
void forgetHandEdits (TrackOut& out);

/** Whether the user kept or added this hit by hand. */
bool keptByHand (const Hit& hit);

/** The time-line seconds of the hits that placed marks keep or add when
    applied to a track's hits as they are. */
std::vector<double> keptByHandSeconds (const TrackIn& track, const TrackOut& out, const std::vector<PlacedMark>& placed);
} // namespace quorble::detail
