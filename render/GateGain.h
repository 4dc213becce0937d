#pragma once

#include "analysis/Records.h"

namespace quorble
{
/** The gate gain at sample `s` of a stretch (counted from its first sample):
    the gate curve read by linear interpolation between its steps, held at its
    first and last values outside them, and 1 when the curve is empty. */
float gateGainAt (const TrackOut& out, long long s);
} // namespace quorble
