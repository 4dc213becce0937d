#include "analysis/Measure.h"

#include "analysis/BandFilter.h"

#include <algorithm>
#include <cmath>

namespace quorble::detail
{
namespace
{
/** A one-pole follower with separate rise and fall times. */
struct Follower
{
    double rise, fall, e = 0.0;

    Follower (double riseSeconds, double fallSeconds, double sampleRate)
        : rise (1.0 - std::exp (-1.0 / (riseSeconds * sampleRate))),
          fall (1.0 - std::exp (-1.0 / (fallSeconds * sampleRate)))
    {
    }

    double follow (double v) noexcept
    {
        e += (e < v ? rise : fall) * (v - e);
        return e;
    }
};
} // namespace

int32_t envelopeStep (double sampleRate)
{
    return (int32_t) std::max (1L, std::lround (0.00025 * sampleRate));
}

Signals measure (const float* x, long long n, double sampleRate, float f)
{
    Signals s;
    s.sampleRate = sampleRate;
    s.step = envelopeStep (sampleRate);

    const long long count = std::max (0LL, n);
    const size_t steps = (size_t) (count / s.step + 1);
    s.band.assign (steps, 0.0f);
    s.below.assign (steps, 0.0f);
    s.whole.assign (steps, 0.0f);
    s.bandSlow.assign (steps, 0.0f);

    const long long blockLength = std::max (1L, std::lround (0.01 * sampleRate));
    s.levelDb.reserve ((size_t) (count / blockLength));

    auto focus = BandFilter::focus (f, sampleRate);
    auto below = BandFilter::below (f, sampleRate);
    Follower fastBand (0.00015, 0.003, sampleRate);
    Follower fastBelow (0.00015, 0.003, sampleRate);
    Follower fastWhole (0.00008, 0.0015, sampleRate);
    Follower slowBand (0.004, 0.030, sampleRate);

    double sum = 0.0;
    long long inBlock = 0;
    // The step index, counted along rather than divided out per sample.
    size_t k = 0;
    int32_t inStep = 0;

    for (long long i = 0; i < count; ++i)
    {
        const double v = (double) x[i];
        const double bandOut = std::abs (focus.process (v));
        const double belowOut = std::abs (below.process (v));

        if (inStep == s.step)
        {
            ++k;
            inStep = 0;
        }
        ++inStep;
        s.band[k] = std::max (s.band[k], (float) fastBand.follow (bandOut));
        s.below[k] = std::max (s.below[k], (float) fastBelow.follow (belowOut));
        s.whole[k] = std::max (s.whole[k], (float) fastWhole.follow (std::abs (v)));
        s.bandSlow[k] = (float) slowBand.follow (bandOut);

        sum += v * v;
        if (++inBlock == blockLength)
        {
            s.levelDb.push_back (10.0f * std::log10 ((float) (sum / (double) blockLength) + 1e-12f));
            sum = 0.0;
            inBlock = 0;
        }
    }

    return s;
}
} // namespace quorble::detail
