/*
 * Designs the second-order sections that BandFilter runs in series. Each band edge is a
 * fourth-order slope made of two sections sharing one corner but differing in Q. The factories
 * return filters with zero state, so each signal needs its own copy.
 */
#include "analysis/BandFilter.h"

#include <algorithm>
#include <cmath>

namespace quorble::detail
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoQLow = 1.0824;  // the two sections of a fourth-order Butterworth
constexpr double twoQHigh = 2.6132;

// Dividing by a0 lets Biquad::process leave that coefficient out; a0 is 1 + alpha, above 1 for
// corners between 0 and half the rate.
Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2)
{
    Biquad q;
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
    return q;
}
} // namespace

Biquad Biquad::highPass (double cornerHz, double sampleRate, double twoQ)
{
    const double w = 2.0 * pi * cornerHz / sampleRate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / twoQ;
    return normalised ((1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

Biquad Biquad::lowPass (double cornerHz, double sampleRate, double twoQ)
{
    const double w = 2.0 * pi * cornerHz / sampleRate;
    const double cw = std::cos (w);
    const double alpha = std::sin (w) / twoQ;
    return normalised ((1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

BandFilter BandFilter::focus (double f, double sampleRate)
{
    const double low = f / 1.6;
    // At a 6000 Hz rate the cap is 2700 Hz, reached once f passes about 1421 Hz.
    const double high = std::min (0.45 * sampleRate, 1.9 * f);
    BandFilter b;
    b.sections = { Biquad::highPass (low, sampleRate, twoQLow), Biquad::highPass (low, sampleRate, twoQHigh),
                   Biquad::lowPass (high, sampleRate, twoQLow), Biquad::lowPass (high, sampleRate, twoQHigh) };
    // The paired bandPeaksPerMillisecond reads all four sections without checking this count.
    b.count = 4;
    return b;
}

BandFilter BandFilter::below (double f, double sampleRate)
{
    const double low = 0.25 * f;
    // For f = 100 the band is 25 to about 55.6 Hz, under focus's 62.5 Hz lower corner.
    const double high = std::min (0.45 * sampleRate, f / 1.8);
    BandFilter b;
    b.sections = { Biquad::highPass (low, sampleRate, twoQLow), Biquad::highPass (low, sampleRate, twoQHigh),
                   Biquad::lowPass (high, sampleRate, twoQLow), Biquad::lowPass (high, sampleRate, twoQHigh) };
    b.count = 4;
    return b;
}

BandFilter BandFilter::lowPass (double cornerHz, double sampleRate)
{
    BandFilter b;
    b.sections[0] = Biquad::lowPass (cornerHz, sampleRate, twoQHigh);
    b.sections[1] = Biquad::lowPass (cornerHz, sampleRate, twoQLow);
    // Sections 2 and 3 stay at their pass-through defaults and are skipped.
    b.count = 2;
    return b;
}
} // namespace quorble::detail
