#pragma once

#include <cmath>
#include <vector>

namespace quorbleara
{
/** A source's level overview: one dB value per 10 ms of its mono mix. Shared
    and never changed once attached to a source. */
struct Levels
{
    double sampleRate = 0.0;
    int step = 1;              // samples per value
    std::vector<float> db;

    static int stepFor (double sampleRate)
    {
        const auto s = std::lround (sampleRate * 0.01);
        return s < 1 ? 1 : (int) s;
    }
};
} // namespace quorbleara
