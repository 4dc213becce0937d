/*
 * Estimates a drum's tuning from the ring that follows its loudest hits. The positions picked from
 * the kept hits go to pitchFrom, which windows a stretch after each one, transforms it and adds
 * its power spectrum to one running sum. The pitch is then the peak of that sum, searched for only
 * within the range given for the drum.
 */
#include "analysis/PitchFrom.h"

#include "analysis/ThreadFft.h"

#include <algorithm>
#include <cmath>

namespace quorble::detail
{
namespace
{
constexpr int order = 15;
constexpr int size = 1 << order;    // about 1.5 Hz per bin at 48 kHz
constexpr int half = size / 2;
constexpr double pi = 3.14159265358979323846;
} // namespace

std::pair<float, float> pitchRange (Drum drum)
{
    switch (drum)
    {
        case Drum::kick:        return { 30.0f, 110.0f };
        case Drum::tom:         return { 62.0f, 260.0f };
        case Drum::snare:
        case Drum::snareBottom:
        default:                return { 110.0f, 420.0f };
    }
}

float pitchPeakMargin (Drum drum)
{
    return drum == Drum::snare || drum == Drum::snareBottom ? 3.0f : 0.0f;
}

std::vector<long long> pitchPositions (const std::vector<Hit>& hits)
{
    std::vector<std::pair<float, long long>> loudest;
    for (const auto& h : hits)
        if (h.verdict == kept)
            loudest.emplace_back (h.relDb, h.sample);

    // Loudest first, not in time order, so that the cut at 40 below drops the quietest hits.
    std::sort (loudest.begin(), loudest.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<long long> positions;
    for (size_t i = 0; i < std::min<size_t> (40, loudest.size()); ++i)
        positions.push_back (loudest[i].second);
    return positions;
}

std::optional<float> pitchFrom (const float* x, long long n, double sampleRate,
                                const std::vector<long long>& positions, std::pair<float, float> range,
                                float margin)
{
    TrackSamples samples (x, n);
    return pitchFrom (samples, sampleRate, positions, range, margin);
}

std::optional<float> pitchFrom (TrackSamples& x, double sampleRate, const std::vector<long long>& positions,
                                std::pair<float, float> range, float margin)
{
    const long long n = x.count();
    auto& fft = threadFft (order);
    std::vector<double> sum ((size_t) half, 0.0);
    float* frame = fft.samples();
    const auto* bins = fft.bins();

    // Past the attack, where the drum rings at its own pitch.
    const long long offset = (long long) (0.04 * sampleRate);
    // At 48 kHz the window starts 1920 samples after the hit and is 7680 long; the rest of the
    // 32768 points is zero padding, which spaces the bins more finely. The cap only matters above
    // 204.8 kHz.
    const int length = std::min (size, (int) (0.16 * sampleRate));
    std::vector<float> window ((size_t) length);
    for (int i = 0; i < length; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / length));

    int used = 0;
    for (long long p : positions)
    {
        if (! (p + offset + length < n))
            continue;

        // The thread's transform keeps its buffer between calls, so the padding may hold an
        // earlier user's samples.
        std::fill (frame + length, frame + size, 0.0f);
        const float* ring = x.at (p + offset, length);
        // Starts just above zero so that a silent window adds nothing instead of dividing by zero.
        double energy = 1e-20;
        for (int i = 0; i < length; ++i)
        {
            frame[i] = ring[i] * window[(size_t) i];
            energy += (double) frame[i] * (double) frame[i];
        }

        fft.forward();
        // Dividing by the window's energy gives a softer hit the same weight as a louder one.
        for (int b = 1; b < half; ++b)
            sum[(size_t) b] += std::norm (std::complex<double> (bins[b])) / energy;
        ++used;
    }

    if (used == 0)
        return std::nullopt;

    // Reads both neighbours, so `b` must stay within 1 and half - 2; both loops below keep to
    // that.
    const auto smoothed = [&] (int b) { return 0.5 * sum[(size_t) b] + 0.25 * sum[(size_t) b - 1] + 0.25 * sum[(size_t) b + 1]; };
    const auto inRange = [&] (int b)
    {
        // For a kick at 48 kHz, 30 to 110 Hz admits bins 21 (30.8 Hz) to 75 (109.9 Hz).
        const double f = b * sampleRate / size;
        return f >= range.first && f <= range.second;
    };

    int best = 0;
    double bestValue = 0.0;
    for (int b = 2; b < half - 1; ++b)
    {
        if (! inRange (b))
            continue;
        const double s = smoothed (b);
        if (s > bestValue)
        {
            bestValue = s;
            best = b;
        }
    }

    // Bin 0 is never searched, so it marks that no bin in the range had any power.
    if (best == 0)
        return std::nullopt;

    // Two modes of nearly the same strength: the lower one, a peak of its own
    // (not the skirt of the strongest, nor the range's edge).
    if (margin > 0.0f)
    {
        // As a ratio of powers, a margin of 3 dB gives 10^-0.3, about half the strongest value.
        const double least = bestValue * std::pow (10.0, -margin / 10.0);
        for (int b = 3; b < best; ++b)
        {
            const double s = smoothed (b);
            if (inRange (b) && s >= least && s > smoothed (b - 1) && s >= smoothed (b + 1))
                return (float) (b * sampleRate / size);
        }
    }
    return (float) (best * sampleRate / size);
}
} // namespace quorble::detail
