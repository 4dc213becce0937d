#include "render/GateGain.h"

#include <algorithm>

namespace quorble
{
float gateGainAt (const TrackOut& out, long long s)
{
    const auto n = (long long) out.gain.size();
    if (n == 0)
        return 1.0f;

    // A step of 0 or less would divide by zero; no curve is made that way,
    // but a bad record must not turn the audio into NaNs.
    const double q = (double) std::max (1, (int) out.step);
    // Held at the first value before the stretch rather than extrapolated.
    const double t = std::max (0.0, (double) s / q);
    const auto i = std::clamp ((long long) t, 0LL, n - 1);

    if (i < n - 1)
    {
        const float a = out.gain[(size_t) i];
        const float b = out.gain[(size_t) i + 1];
        return a + (b - a) * (float) (t - (double) i);
    }
    return out.gain[(size_t) (n - 1)];
}
} // namespace quorble
