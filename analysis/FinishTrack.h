#pragma once

#include "analysis/Records.h"

#include <functional>

namespace quorble
{
/** The gate's gain where its drum is silent, from the Depth setting. */
float floorGainOf (const Settings& settings);

/** Turns a track's decided hits into what playback needs: the gate curve (one
    gain per envelope step, open around every kept hit, down to the Depth floor
    in between) and the clean plan. Reads `out.hits`, writes the rest of
    `out`; `signals` were measured with the drum's working frequency. When
    `cancel` is true after the gate curve, the clean plan is left as it was. */
void finishTrack (const TrackIn& in, TrackOut& out, const detail::Signals& signals, const std::function<bool()>& cancel);
} // namespace quorble
