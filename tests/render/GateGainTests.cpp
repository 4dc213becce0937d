/*
 * Checks the gate curve lookup against hand-worked gains, then holds the run-at-a-time reading to
 * exactly the same floats as the one-sample reading, over the same curves.
 */
#include "render/GateGain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
struct GateCase
{
    const char* what;
    std::vector<float> gain;
    long long sample;
    float expected;
};

TEST (GateGain, ReadsTheCurveBetweenAndBeyondItsSteps)
{
    const std::vector<float> curve { 0.2f, 0.6f, 1.0f, 0.4f };
    // With a step of 4, value k sits at sample 4k and gains between are linear: sample 9 is 2.25
    // steps in, so 1.0 + 0.25 × (0.4 − 1.0) = 0.85.
    const GateCase cases[] {
        { "first value at sample 0", curve, 0, 0.2f },
        { "halfway between the first two steps", curve, 2, 0.4f },
        { "a quarter into the third step", curve, 9, 0.85f },
        { "exactly on the last step", curve, 12, 0.4f },
        { "just before the last step", curve, 11, 0.55f },
        { "far beyond the end", curve, 1000000, 0.4f },
        { "before the stretch is held at the first value", curve, -6, 0.2f },
        { "one value is held everywhere", { 0.3f }, 5, 0.3f },
        { "an empty curve is open", {}, 7, 1.0f },
        { "a flat stretch of the curve holds its value", { 0.1f, 0.5f, 0.5f, 0.5f, 0.9f }, 9, 0.5f },
        { "and leaves it where the curve moves on", { 0.1f, 0.5f, 0.5f, 0.5f, 0.9f }, 14, 0.7f },
    };

    for (const auto& c : cases)
    {
        quorble::TrackOut out;
        // The expected gains above hold only for this step.
        out.step = 4;
        out.gain = c.gain;
        EXPECT_NEAR (quorble::gateGainAt (out, c.sample), c.expected, 1e-6f) << c.what;

        // The renderer reads runs of gains at once: each must be exactly the
        // single reading, around this sample too.
        float run[9];
        // Nine samples centred on the case's own, so the run crosses at least two curve points.
        quorble::gateGains (out, c.sample - 4, 9, run);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ (run[k], quorble::gateGainAt (out, c.sample - 4 + k)) << c.what << ", sample " << c.sample - 4 + k;
        // The whole curve and past both its ends, in runs of every length.
        for (int length = 1; length <= 9; ++length)
        {
            std::vector<float> whole (40);
            // Covers samples -10 to 29, while the longest curve ends at 16. The last run is cut to
            // fit: at length 9 it starts at index 36 and holds 4.
            for (int from = 0; from < 40; from += length)
                quorble::gateGains (out, from - 10, std::min (length, 40 - from), whole.data() + from);
            for (int k = 0; k < 40; ++k)
                EXPECT_EQ (whole[(size_t) k], quorble::gateGainAt (out, k - 10)) << c.what << ", runs of " << length << ", sample " << k - 10;
        }
    }
}
} // namespace
