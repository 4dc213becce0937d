#pragma once

#include "analysis/BandFilter.h"

#include <cmath>

namespace quorble::detail
{
/** A one-pole envelope follower with separate rise and fall times. */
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

/** Two followers side by side, one in each lane of a pair of doubles, with
    the arithmetic of Follower::follow in each. */
struct PairedFollower
{
    Pair rise, fall, e {};

    PairedFollower (const Follower& l, const Follower& r) : rise { l.rise, r.rise }, fall { l.fall, r.fall }, e { l.e, r.e } {}

    Pair follow (Pair v) noexcept
    {
        const auto rising = e < v;
        e += (rising ? rise : fall) * (v - e);
        return e;
    }
};

/** Each lane's magnitude. */
inline Pair absolute (Pair v) noexcept
{
    using Bits = long long __attribute__ ((vector_size (16)));
    constexpr long long magnitude = 0x7fffffffffffffffLL;
    return (Pair) ((Bits) v & Bits { magnitude, magnitude });
}
} // namespace quorble::detail
