#pragma once

#include "analysis/Records.h"

namespace quorble
{
/** The gate gain at sample `s` of a stretch (counted from its first sample):
    the gate curve read by linear interpolation between its steps, held at its
    first and last values outside them, and 1 when the curve is empty. */
float gateGainAt (const TrackOut& out, long long s);

/** `count` gains from sample `s` on into `into`, each exactly what
    gateGainAt gives for its sample; for the renderer's blocks, which would
    otherwise pay a call per sample. */
void gateGains (const TrackOut& out, long long s, int count, float* into);
} // namespace quorble
