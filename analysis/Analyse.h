#pragma once

#include "analysis/ForEachTrack.h"
#include "analysis/Records.h"

#include <functional>

namespace quorble
{
/** Reads the samples of a track whose TrackIn holds none, for a caller that
    does not hold the tracks' samples itself (a host does): `read (i, start,
    count, into)` writes samples [start, start + count) of track i into
    `into`, false when they cannot be had (the samples are then taken as
    silence: the result is incomplete and the caller must know, since it
    said so). The steps read in blocks, never a whole track. Called on
    whichever thread runs a step; a track is read by one step at a time. */
struct SampleLender
{
    std::function<bool (size_t track, long long start, long long count, float* into)> read;
};

/** The parts of hit finding that can be turned off one at a time, so that a
    benchmark can weigh what each gives and what it costs. All are on in the
    plug-in, the tool and the app; no setting reaches them. */
struct HitRules
{
    /** A hit that another drum's mic hears louder is refused only when the
        bleed of that drum, as loud as the song's own hits show it arriving in
        this mic, accounts for it: a drum played together with a louder one
        stays kept. */
    bool bleedAsHeard = true;

    /** A weak candidate does not hold the detector off a much louder onset
        that follows it within the re-arm time. */
    bool louderOnsetRearms = true;

    /** A swell in the ring of a drum's last hit, rising slower than any
        stroke, is not a new hit. */
    bool swellIsRing = true;

    /** A track none of whose candidates stands out of what the other mics'
        bleed accounts for keeps none of them. */
    bool unplayedKeepsNone = true;
};

/** Analyses one stretch of all drum tracks together: measures each track,
    detects its onsets, gives the hits their levels and verdicts (too quiet,
    louder in another drum's mic, not this drum's sound), estimates the pitch
    of every track set to Auto (measuring all tracks again when a pitch moved),
    lets the snare bottom take the snare top's hits, and finishes every track
    into its gate curve and clean plan.

    Returns one TrackOut per track, in track order. When `cancel` turns true
    the analysis stops early and the result is incomplete (never to be shown).

    `finished`, when given, is told a track's index as soon as that track's
    samples are no longer read, so the caller may let them go early; it is
    told on whichever thread finished the track.

    The steps of one track (measuring, detecting, pitch, shapes, finishing)
    run through `forEach`, which may spread them over threads; the cross-track
    steps wait for all tracks. The result is the same however they are spread,
    and whether the samples are given or read as needed. */
Analysis analyse (const std::vector<TrackIn>& tracks, const std::function<bool()>& cancel,
                  const std::function<void (size_t)>& finished = {}, const ForEachTrack& forEach = {},
                  const SampleLender& lender = {}, const HitRules& rules = {});

namespace detail
{
/** The working frequency of a drum whose pitch is not known yet. */
float defaultHz (Drum drum);
} // namespace detail
} // namespace quorble
