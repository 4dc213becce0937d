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

/** Two biquads run side by side, each in its own lane, with the same
    arithmetic in the same order as Biquad::process: each lane gives exactly
    what its biquad alone would. */
struct PairedBiquad
{
    Pair b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, z1 {}, z2 {};

    PairedBiquad() = default;
    PairedBiquad (const Biquad& l, const Biquad& r)
        : b0 { l.b0, r.b0 }, b1 { l.b1, r.b1 }, b2 { l.b2, r.b2 }, a1 { l.a1, r.a1 }, a2 { l.a2, r.a2 },
          z1 { l.z1, r.z1 }, z2 { l.z2, r.z2 }
    {
    }

    Pair process (Pair v) noexcept
    {
        const Pair y = b0 * v + z1;
        z1 = b1 * v - a1 * y + z2;
        z2 = b2 * v - a2 * y;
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
