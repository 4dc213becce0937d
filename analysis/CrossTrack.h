#pragma once

#include "analysis/BandFilter.h"
#include "analysis/Records.h"

#include <array>

namespace quorble::detail
{
/** A track low-passed and decimated to about 6 kHz, enough for the drums'
    bands and cheap to filter again for every pair of tracks. */
Decimated decimate (const TrackIn& track);

/** What decimate does, one sample at a time, for a loop that reads the
    track for something else as well: the same samples given to `add` in
    order give exactly decimate's result. */
class Decimator
{
public:
    Decimator (double sampleRate, long long count);

    /** At most as many samples as the count given to the constructor. */
    void add (double v) noexcept
    {
        // The low-pass's two sections side by side, the second a sample
        // behind the first: each does what it did in turn, and neither waits
        // for the other. The second's output comes a sample late.
        const Pair y = lowPass.process (Pair { v, first });
        first = y[0];
        if (started)
            keep (y[1]);
        started = true;
    }

    Decimated take()
    {
        if (started)
            keep (lowPass.process (Pair { 0.0, first })[1]);
        started = false;
        out.samples.resize (kept);
        return std::move (out);
    }

private:
    void keep (double y) noexcept
    {
        if (phase == 0 && kept < out.samples.size())
            out.samples[kept++] = (float) y;
        if (++phase == out.factor)
            phase = 0;
    }

    Decimated out;
    PairedBiquad lowPass;
    double first = 0.0;     // the first section's output of the sample before
    bool started = false;
    int phase = 0;
    size_t kept = 0;
};

/** The time-line seconds of a track's kept hits: what the louder-elsewhere
    test learns each drum's bleed from. */
std::vector<double> keptSeconds (const TrackIn& track, const TrackOut& out);

/** Marks as louder elsewhere (2) every kept hit of a track that another drum's
    mic hears more than 3 dB louder in this track's focus band within 3 ms
    before to 30 ms after it. Louder is told whatever the mics' gains: against
    halfway between where the two drums' own strokes put the pair of mics,
    learned in the take where each mic hears the other's drum alone; where
    the two are never heard apart, a hit is the other's bleed when it does
    not stand 10 dB above what that drum's strokes put in this mic. A mic
    that heard no stroke refuses nothing. Kick, snare (top and bottom alike)
    and each tom are the classes that compare; tracks of one class and tracks
    whose sample rates differ are never compared. `frequencies` are the
    tracks' working frequencies; every hit's `otherDb` is raised to the
    loudest comparison.

    With `bleedAsHeard`, a louder mic refuses a hit only when its own drum's
    bleed accounts for it: how loud that drum arrives in this mic is learned
    from the song, at the other track's kept hits (`kept`, per track), and a
    hit that stands clearly above what that bleed would put here is this
    drum's own, played together with the other. */
void markLouderElsewhere (const std::vector<TrackIn>& tracks, const std::vector<Decimated>& decimated,
                          const std::vector<float>& frequencies, Analysis& outs, bool bleedAsHeard = true);

/** The same for track m alone, whose result `out` is: it reads only the
    other tracks' decimated signals, their kept hits and m's working
    frequency, so the tracks may be marked in any order or at once.
    `standOut`, when given, gets per hit of m how far (dB) it stands above
    the loudest bleed the other mics account for, whether or not their
    drums were played then (+100 when none can be told).

    `keptByHand` and `bleedOfKeptByHand` are given together or not at all.
    `keptByHand` holds per track the seconds of the hits the user kept (or
    added) by hand: at those moments the other drum was played, and a hit
    of m there is its bleed unless it stands 10 dB above it (with too few
    strokes of that drum to learn its bleed: unless m's mic hears it
    louder), however loud the other mic is. Those hits are not refused here
    but told in `bleedOfKeptByHand` (per hit of m, 1 for such bleed), so
    that what the analysis goes on to learn from m's hits is learned from
    its own decisions alone. */
void markLouderElsewhere (size_t m, const std::vector<TrackIn>& tracks, const std::vector<Decimated>& decimated,
                          const std::vector<float>& frequencies, TrackOut& out,
                          const std::vector<std::vector<double>>& kept, bool bleedAsHeard,
                          std::vector<float>* standOut = nullptr,
                          const std::vector<std::vector<double>>* keptByHand = nullptr,
                          std::vector<char>* bleedOfKeptByHand = nullptr);

/** A track none of whose hits stands 10 dB above the bleed the other mics
    account for (`standOut`, per hit, from markLouderElsewhere) is a drum
    nobody played: its kept hits are refused as bleed (louder elsewhere).
    Nothing changes when nothing could be told (no value below +100). */
void refuseUnplayed (const std::vector<float>& standOut, TrackOut& out);

/** The share of a hit's spectral energy (the 60 ms from 2 ms before it) in
    each octave band from 50 Hz to 12.8 kHz. */
std::array<float, 8> shapeOf (TrackSamples& x, long long sample, double sampleRate);
std::array<float, 8> shapeOf (const float* x, long long count, long long sample, double sampleRate);

/** With six kept hits or more, refuses as not this drum's sound (3) every
    kept hit whose octave-band shape lies more than 12 dB RMS from the mean
    shape of the track's kept hits, and gives them all their distance. */
void markForeignShapes (const TrackIn& track, TrackOut& out);

/** The index of the snare top whose hits track h takes: the snare track its
    `snareTop` names; -1 when h is no snare bottom or that track is not
    among these (a snare bottom then finds its own). */
int snareTopOf (const std::vector<TrackIn>& tracks, size_t h);

/** Gives every snare-bottom track the kept hits of its snare top (see
    snareTopOf) and, refused, the kept hits the user refused there, moved to
    its own buffer, with the top's pitch and reference level; its working
    frequency becomes the top's. Returns the indices of the tracks changed
    (they need measuring again with their new frequency). */
std::vector<size_t> takeSnareHits (const std::vector<TrackIn>& tracks, Analysis& outs,
                                   std::vector<float>& frequencies);
} // namespace quorble::detail
