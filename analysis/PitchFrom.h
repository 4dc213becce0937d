#pragma once

#include "analysis/Records.h"

#include <optional>
#include <utility>

namespace quorble::detail
{
/** The frequencies a drum of this kind may be tuned to: kick 30–110 Hz, tom
    62–260 Hz, snare and snare bottom 110–420 Hz. */
std::pair<float, float> pitchRange (Drum drum);

/** The positions of the loudest kept hits (by `relDb`, at most 40) to estimate
    the drum's pitch from. */
std::vector<long long> pitchPositions (const std::vector<Hit>& hits);

/** The drum's pitch: the strongest peak inside `range` of the averaged,
    normalised power spectrum of the 160 ms that start 40 ms after each
    position. No estimate when no position leaves room for that window, or
    nothing lies inside the range. */
std::optional<float> pitchFrom (const float* x, long long n, double sampleRate,
                                const std::vector<long long>& positions, std::pair<float, float> range);
} // namespace quorble::detail
