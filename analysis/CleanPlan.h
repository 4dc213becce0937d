#pragma once

#include "analysis/Records.h"

#include <functional>

namespace quorble
{
/** How long after a hit its drum is taken to be sounding, at the least: a
    tom rings for most of a second, and the bleed's level is never measured
    in it (by the clean plan, nor by the gate's close). */
constexpr double drumRingSeconds = 0.75;

/** The spectral plan that takes steady bleed and cymbal ring out of a track
    while its gate is open: per 512-sample frame and band a gain from 0 to 1.
    It never takes the drum's own ring: the bleed's level is measured where
    the drum is silent, and a band is cut only by what rings there beyond the
    drum's own decay after each hit.

    `hits` are the sample positions of the kept hits, `tailSamples` the Tail
    setting in samples; the drum kind is not needed (the decay is measured).
    The plan stays all 1.0 when `cleanPercent` is not above 0, without hits,
    for fewer than 2048 samples, or when `cancel` returns true (it is asked
    every 64 frames). */
CleanPlan makeCleanPlan (TrackSamples& x, double sampleRate, const std::vector<long long>& hits,
                         long long tailSamples, float cleanPercent, Drum drum, const std::function<bool()>& cancel);
CleanPlan makeCleanPlan (const float* x, long long count, double sampleRate, const std::vector<long long>& hits,
                         long long tailSamples, float cleanPercent, Drum drum, const std::function<bool()>& cancel);

namespace detail
{
/** The plan's band edges in bins of a 2048-point transform: from 1, three
    bins wide and then 9 % wider each, closed by 1025. */
std::vector<int32_t> cleanBandEdges();
} // namespace detail
} // namespace quorble
