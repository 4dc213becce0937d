#include "analysis/Measure.h"

#include "analysis/BandFilter.h"
#include "analysis/CrossTrack.h"
#include "analysis/Follower.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quorble::detail
{
namespace
{
/** One sample's envelopes, as the loop keeps them: the fast band and below
    side by side, the fast whole signal and the slow band. */
struct Envelopes
{
    Pair fast;
    double whole, slow;
};
} // namespace

int32_t envelopeStep (double sampleRate)
{
    return (int32_t) std::max (1L, std::lround (0.00025 * sampleRate));
}

Signals measure (const float* x, long long n, double sampleRate, float f, Decimator* alsoDecimate)
{
    TrackSamples samples (x, n);
    return measure (samples, sampleRate, f, alsoDecimate);
}

Signals measure (TrackSamples& x, double sampleRate, float f, Decimator* alsoDecimate)
{
    Signals s;
    s.sampleRate = sampleRate;
    s.step = envelopeStep (sampleRate);

    const long long count = x.count();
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
    // the same order, as the plain loop. `follow (v)` runs the filters and
    // the followers on one sample and gives the fast band, fast below, fast
    // whole and slow band envelopes.
    auto run = [&] (auto&& follow)
    {
        // The decimator is worked on here, so its filter stays in registers.
        std::optional<Decimator> decimator;
        if (alsoDecimate != nullptr)
            decimator.emplace (std::move (*alsoDecimate));

        double sum = 0.0;
        long long inBlock = 0;
        size_t k = 0;
        int32_t inStep = 0;
        // A step's largest values in double precision, turned into floats
        // once at its end: rounding never changes which value is larger.
        Pair fastMax {};
        double wholeMax = 0.0, slow = 0.0;
        const auto endStep = [&]
        {
            s.band[k] = (float) fastMax[0];
            s.below[k] = (float) fastMax[1];
            s.whole[k] = (float) wholeMax;
            s.bandSlow[k] = (float) slow;
        };

        // The samples a block at a time, the loop's state carried on.
        for (long long first = 0; first < count; first += TrackSamples::blockSamples)
        {
            const long long length = std::min (TrackSamples::blockSamples, count - first);
            const float* block = x.at (first, length);
            for (long long j = 0; j < length; ++j)
            {
                const double v = (double) block[j];
                const Envelopes e = follow (v);
                if (decimator)
                    decimator->add (v);

                // As std::max: a value that is not a number is passed over.
                fastMax = fastMax < e.fast ? e.fast : fastMax;
                wholeMax = std::max (wholeMax, e.whole);
                slow = e.slow;
                if (++inStep == s.step)
                {
                    endStep();
                    fastMax = Pair {};
                    wholeMax = 0.0;
                    ++k;
                    inStep = 0;
                }

                sum += v * v;
                if (++inBlock == blockLength)
                {
                    s.levelDb.push_back (10.0f * std::log10 ((float) (sum / (double) blockLength) + 1e-12f));
                    sum = 0.0;
                    inBlock = 0;
                }
            }
        }
        if (inStep > 0)
            endStep();
        if (decimator)
            *alsoDecimate = std::move (*decimator);
    };

    if (focus.count == 4 && below.count == 4)
    {
        // Both filters at once, one in each lane of a pair of doubles, and
        // the four followers two by two the same way: the loop is bound by
        // how many instructions a sample takes, and each lane does exactly
        // what its filter or follower alone would.
        std::array<PairedBiquad, 4> pairs;
        for (size_t i = 0; i < 4; ++i)
            pairs[i] = PairedBiquad (focus.sections[i], below.sections[i]);
        auto p0 = pairs[0], p1 = pairs[1], p2 = pairs[2], p3 = pairs[3];
        PairedFollower fast (fastBand, fastBelow), other (fastWhole, slowBand);
        run ([&] (double v)
             {
                 const Pair y = absolute (p3.process (p2.process (p1.process (p0.process (Pair { v, v })))));
                 const Pair o = other.follow (Pair { std::abs (v), y[0] });
                 return Envelopes { fast.follow (y), o[0], o[1] };
             });
    }
    else
        run ([&] (double v)
             {
                 const double bandOut = std::abs (focus.process (v));
                 const double belowValue = std::abs (below.process (v));
                 // The same order as the paired followers: band, below, whole, slow.
                 const auto b = fastBand.follow (bandOut);
                 const auto l = fastBelow.follow (belowValue);
                 const auto w = fastWhole.follow (std::abs (v));
                 return Envelopes { Pair { b, l }, w, slowBand.follow (bandOut) };
             });

    return s;
}
} // namespace quorble::detail
