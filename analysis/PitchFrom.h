#pragma once

#include "analysis/Records.h"

#include <optional>
#include <utility>

namespace quorble::detail
{
/** The frequencies a drum of this kind may be tuned to: kick 30–110 Hz, tom
    62–260 Hz, snare and snare bottom 110–420 Hz. */
std::pair<float, float> pitchRange (Drum drum);

/** How close (in dB) a lower peak must come to the strongest to be taken as
    the drum's pitch instead: 3 dB for a snare, whose two lowest modes ring
    about as strong as each other, so that its band sits on the lower one,
    where the hi-hat and the ride put least; 0 (the strongest peak) for the
    other kinds. */
float pitchPeakMargin (Drum drum);

/** The positions of the loudest kept hits (by `relDb`, at most 40) to estimate
    the drum's pitch from. */
std::vector<long long> pitchPositions (const std::vector<Hit>& hits);

/** The drum's pitch: the strongest peak inside `range` of the averaged,
    normalised power spectrum of the 160 ms that start 40 ms after each
    position, or, with a `margin` above 0, the lowest peak in the range that
    comes within `margin` dB of the strongest. No estimate when no position
    leaves room for that window, or nothing lies inside the range. */
std::optional<float> pitchFrom (TrackSamples& x, double sampleRate, const std::vector<long long>& positions,
                                std::pair<float, float> range, float margin = 0.0f);
std::optional<float> pitchFrom (const float* x, long long n, double sampleRate,
                                const std::vector<long long>& positions, std::pair<float, float> range,
                                float margin = 0.0f);
} // namespace quorble::detail
