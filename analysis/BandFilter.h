#pragma once

#include <array>
#include <cstddef>

namespace quorble::detail
{
/** One audio-cookbook second-order section in double precision. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    /** `twoQ` is 2 × Q; the fourth-order Butterworth corners use 1.0824 and 2.6132. */
    static Biquad highPass (double cornerHz, double sampleRate, double twoQ);
    static Biquad lowPass (double cornerHz, double sampleRate, double twoQ);

    double process (double v) noexcept
    {
        const double y = b0 * v + z1;
        z1 = b1 * v - a1 * y + z2;
        z2 = b2 * v - a2 * y;
        return y;
    }
};

/** Two doubles that the compiler keeps and computes together. */
typedef double Pair __attribute__ ((vector_size (16)));

/** Two biquads run side by side, each in its own lane, each lane giving
    exactly what its biquad alone would. Made for the cookbook's high- and
    low-pass sections, which BandFilter makes: there b2 is b0 and b1 is 2 b0
    or -2 b0, so b0 v serves all three products with v (doubling is exact),
    and a section takes seven operations rather than nine, in the same order. */
struct PairedBiquad
{
    Pair b0 {}, twice {}, a1 {}, a2 {}, z1 {}, z2 {};

    PairedBiquad() = default;
    PairedBiquad (const Biquad& l, const Biquad& r)
        : b0 { l.b0, r.b0 }, twice { ratio (l), ratio (r) }, a1 { l.a1, r.a1 }, a2 { l.a2, r.a2 },
          z1 { l.z1, r.z1 }, z2 { l.z2, r.z2 }
    {
    }

    /** b1 over b0: 2 or -2 exactly (0 for a section that passes nothing). */
    static double ratio (const Biquad& q) noexcept { return q.b0 != 0.0 ? q.b1 / q.b0 : 0.0; }

    Pair process (Pair v) noexcept
    {
        const Pair bv = b0 * v;
        const Pair y = bv + z1;
        z1 = twice * bv - a1 * y + z2;
        z2 = bv - a2 * y;
        return y;
    }
};

/** Up to four sections run in order; states start at 0. */
struct BandFilter
{
    std::array<Biquad, 4> sections;
    int count = 0;

    double process (double v) noexcept
    {
        for (int i = 0; i < count; ++i)
            v = sections[(std::size_t) i].process (v);
        return v;
    }

    /** The drum's own band around focus frequency f: fourth-order high-pass at
        f / 1.6, then fourth-order low-pass at min(0.45 × rate, 1.9 × f). The
        cap keeps the low-pass below Nyquist for high focus frequencies. */
    static BandFilter focus (double f, double sampleRate);

    /** The band of a lower-pitched drum: high-pass at f / 4, low-pass at
        min(0.45 × rate, f / 1.8). */
    static BandFilter below (double f, double sampleRate);

    /** Fourth-order Butterworth low-pass, the sections in the order 2Q = 2.6132, 1.0824. */
    static BandFilter lowPass (double cornerHz, double sampleRate);
};
} // namespace quorble::detail
