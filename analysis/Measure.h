#pragma once

#include "analysis/Records.h"

namespace quorble::detail
{
class Decimator;

/** Samples per envelope step (0.25 ms): 12 at 48 kHz, 11 at 44.1 kHz. */
int32_t envelopeStep (double sampleRate);

/** Measures the mono samples of a drum track around focus frequency `f` (> 0):
    the fast envelopes of the focus band, of the band below it and of the whole
    signal (the largest value per 0.25 ms step), the slow focus-band envelope
    (its value at each step's last sample) and the mean-square level of every
    complete 10 ms block. Every sample also goes to `alsoDecimate`, in
    order, when one is given: the one pass over the track serves both. */
Signals measure (TrackSamples& x, double sampleRate, float f, Decimator* alsoDecimate = nullptr);

/** The same, of `n` samples held in one buffer. */
Signals measure (const float* x, long long n, double sampleRate, float f, Decimator* alsoDecimate = nullptr);
} // namespace quorble::detail
