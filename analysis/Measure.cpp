#include "analysis/Measure.h"

#include "analysis/BandFilter.h"

#include <algorithm>
#include <array>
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

    // The filters' states and each step's running maxima are kept in locals
    // rather than in memory: every sample depends on the one before, and a
    // round trip through memory would sit on that chain. Same arithmetic, in
    // the same order, as the plain loop.
    auto run = [&] (auto&& focusOut, auto&& belowOut)
    {
        double sum = 0.0;
        long long inBlock = 0;
        size_t k = 0;
        int32_t inStep = 0;
        float band = 0.0f, low = 0.0f, whole = 0.0f;

        for (long long i = 0; i < count; ++i)
        {
            const double v = (double) x[i];
            const double bandOut = std::abs (focusOut (v));
            const double belowValue = std::abs (belowOut (v));

            if (inStep == s.step)
            {
                s.band[k] = band;
                s.below[k] = low;
                s.whole[k] = whole;
                band = low = whole = 0.0f;
                ++k;
                inStep = 0;
            }
            ++inStep;
            band = std::max (band, (float) fastBand.follow (bandOut));
            low = std::max (low, (float) fastBelow.follow (belowValue));
            whole = std::max (whole, (float) fastWhole.follow (std::abs (v)));
            s.bandSlow[k] = (float) slowBand.follow (bandOut);

            sum += v * v;
            if (++inBlock == blockLength)
            {
                s.levelDb.push_back (10.0f * std::log10 ((float) (sum / (double) blockLength) + 1e-12f));
                sum = 0.0;
                inBlock = 0;
            }
        }
        if (inStep > 0)
        {
            s.band[k] = band;
            s.below[k] = low;
            s.whole[k] = whole;
        }
    };

    if (focus.count == 4 && below.count == 4)
    {
        // Both filters at once, one in each lane of a pair of doubles.
        std::array<PairedBiquad, 4> pairs;
        for (size_t i = 0; i < 4; ++i)
            pairs[i] = PairedBiquad (focus.sections[i], below.sections[i]);
        auto p0 = pairs[0], p1 = pairs[1], p2 = pairs[2], p3 = pairs[3];
        Pair last {};
        run ([&] (double v)
             {
                 last = p3.process (p2.process (p1.process (p0.process (Pair { v, v }))));
                 return last[0];
             },
             [&] (double) { return last[1]; });
    }
    else
        run ([&] (double v) { return focus.process (v); }, [&] (double v) { return below.process (v); });

    return s;
}
} // namespace quorble::detail
