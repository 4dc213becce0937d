#include "render/GateGain.h"

#include <algorithm>

namespace quorble
{
namespace
{
/** The curve read at sample s; `n` >= 1 values, `q` samples per value. */
inline float readCurve (const float* gain, long long n, double q, long long s)
{
    // Held at the first value before the stretch rather than extrapolated.
    const double t = std::max (0.0, (double) s / q);
    const auto i = std::clamp ((long long) t, 0LL, n - 1);

    if (i < n - 1)
    {
        const float a = gain[i];
        const float b = gain[i + 1];
        return a + (b - a) * (float) (t - (double) i);
    }
    return gain[n - 1];
}

// A step of 0 or less would divide by zero; no curve is made that way, but a
// bad record must not turn the audio into NaNs.
double samplesPerValue (const TrackOut& out)
{
    return (double) std::max (1, (int) out.step);
}
} // namespace

float gateGainAt (const TrackOut& out, long long s)
{
    const auto n = (long long) out.gain.size();
    if (n == 0)
        return 1.0f;
    return readCurve (out.gain.data(), n, samplesPerValue (out), s);
}

void gateGains (const TrackOut& out, long long s, int count, float* into)
{
    const auto n = (long long) out.gain.size();
    if (n == 0)
    {
        std::fill_n (into, std::max (0, count), 1.0f);
        return;
    }
    const auto* gain = out.gain.data();
    const double q = samplesPerValue (out);
    const auto step = (long long) q;
    for (int k = 0; k < count;)
    {
        // Where the curve holds one value over a step (most of a track: the
        // gate shut between hits, or open through them), each of its samples
        // reads exactly that value, a + (b - a) x being a: no division there.
        const long long at = s + k;
        const long long i = at <= 0 ? 0 : std::min (at / step, n - 1);
        if (i == n - 1 || gain[i] == gain[i + 1])
        {
            const long long left = i == n - 1 ? (long long) (count - k) : (i + 1) * step - at;
            const int m = (int) std::min<long long> (left, count - k);
            std::fill_n (into + k, m, gain[i]);
            k += m;
            continue;
        }
        into[k] = readCurve (gain, n, q, at);
        ++k;
    }
}
} // namespace quorble
