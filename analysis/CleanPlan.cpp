#include "analysis/CleanPlan.h"

#include "analysis/ThreadFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace quorble
{
namespace detail
{
std::vector<int32_t> cleanBandEdges()
{
    std::vector<int32_t> edges { 1 };
    for (;;)
    {
        const int32_t previous = edges.back();
        const int32_t next = std::max (previous + 3, (int32_t) std::ceil ((float) previous * 1.09f));
        if (next >= 1024)
            break;
        edges.push_back (next);
    }
    edges.push_back (1025);
    return edges;
}
} // namespace detail

namespace
{
constexpr int frameSize = 2048;
constexpr int hop = 512;
constexpr double pi = 3.14159265358979323846;

struct KindValues
{
    double cymbalLowHz, cymbalHighHz, delayMs, rampMs;
};

KindValues kindValues (Drum drum)
{
    switch (drum)
    {
        case Drum::kick:        return { 1500.0, 5000.0, 25.0, 40.0 };
        case Drum::tom:         return { 1500.0, 5000.0, 35.0, 60.0 };
        case Drum::snare:
        case Drum::snareBottom:
        default:                return { 2500.0, 8000.0, 80.0, 140.0 };
    }
}

double smoothstep (double x)
{
    x = std::clamp (x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

/** A frames × bands table of floats. */
struct Table
{
    long long frames = 0;
    int bands = 0;
    std::vector<float> v;

    Table (long long f, int b) : frames (f), bands (b), v ((size_t) (f * b), 0.0f) {}
    float& at (long long c, int k) { return v[(size_t) (c * bands + k)]; }
    float at (long long c, int k) const { return v[(size_t) (c * bands + k)]; }
};

/** Follows a target gain: quickly down, slowly back up, so a band is not
    pumped open and shut from frame to frame. */
inline void glide (float& state, float target)
{
    state += (target - state) * (target < state ? 0.5f : 0.12f);
}
} // namespace

CleanPlan makeCleanPlan (const float* x, long long count, double sampleRate, const std::vector<long long>& hits,
                         long long tailSamples, float cleanPercent, Drum drum, const std::function<bool()>& cancel)
{
    CleanPlan plan;
    plan.bandEdges = detail::cleanBandEdges();
    plan.bandCount = (int32_t) plan.bandEdges.size() - 1;
    for (int k = 0; k < plan.bandCount; ++k)
        plan.bandCentres.push_back ((float) (plan.bandEdges[(size_t) k] + plan.bandEdges[(size_t) k + 1] - 1) / 2.0f);

    const long long frames = (std::max (0LL, count) + frameSize) / hop + 1;
    const int bands = plan.bandCount;
    plan.frameCount = frames;
    plan.gains.assign ((size_t) (frames * bands), 1.0f);

    if (! (cleanPercent > 0.0f) || hits.empty() || count < frameSize)
        return plan;

    const float strength = cleanPercent * 2.0f * 0.01f;
    const long long last = frames - 1;

    // 1. Which frames the gate holds open, and which carry an attack (the
    //    2048 samples before a hit and its first 15 ms, never touched).
    std::vector<char> open ((size_t) frames, 0), attack ((size_t) frames, 0);
    const long long attackLength = (long long) (0.015 * sampleRate);
    // Every gain below reads band powers at most 10 frames from an open frame
    // (the noise floor's reach): the powers of the frames farther away are
    // never read, so they are not measured.
    constexpr long long reach = 11;
    std::vector<char> measured ((size_t) frames, 0);
    for (long long h : hits)
    {
        const long long first = std::max (0LL, (h - frameSize) / hop);
        const long long end = std::min ((h + tailSamples + frameSize) / hop, last);
        for (long long c = first; c <= end; ++c)
            open[(size_t) c] = 1;
        for (long long c = first; c <= std::min ((h + attackLength) / hop, last); ++c)
            attack[(size_t) c] = 1;
        for (long long c = std::max (0LL, first - reach); c <= std::min (end + reach, last); ++c)
            measured[(size_t) c] = 1;
    }

    // 2. Band powers of every frame.
    auto& fft = detail::threadFft (11);
    std::vector<float> window (frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = (float) std::sqrt (0.5 - 0.5 * std::cos (2.0 * pi * i / frameSize));

    // A real transform: only the bins up to half the rate are used. Its
    // output is frameSize / 2 + 1 complex bins, laid out in place.
    std::vector<float> spectrum ((size_t) frameSize * 2);
    const auto* out = reinterpret_cast<const std::complex<float>*> (spectrum.data());
    Table power (frames, bands);
    for (long long c = 0; c < frames; ++c)
    {
        if (c % 64 == 0 && cancel && cancel())
        {
            std::fill (plan.gains.begin(), plan.gains.end(), 1.0f);
            return plan;
        }

        if (! measured[(size_t) c])
            continue;
        const long long start = c * hop;
        for (int i = 0; i < frameSize; ++i)
        {
            const long long s = start + i;
            spectrum[(size_t) i] = s < count ? x[s] * window[(size_t) i] : 0.0f;
        }
        fft.performRealOnlyForwardTransform (spectrum.data(), true);

        for (int k = 0; k < bands; ++k)
        {
            const int from = plan.bandEdges[(size_t) k], to = plan.bandEdges[(size_t) k + 1];
            double sum = 0.0;
            for (int j = from; j < to; ++j)
                sum += (double) std::norm (out[j]);
            power.at (c, k) = (float) (sum / (to - from));
        }
    }

    // 3. Noise floor: a little above the quietest power within ±10 frames.
    Table noise (frames, bands);
    for (long long c = 0; c < frames; ++c)
    {
        if (! open[(size_t) c])
            continue;
        const long long from = std::max (0LL, c - 10), to = std::min (c + 10, last);
        for (int k = 0; k < bands; ++k)
        {
            float m = power.at (from, k);
            for (long long j = from + 1; j <= to; ++j)
                m = std::min (m, power.at (j, k));
            noise.at (c, k) = 1.6f * m;
        }
    }

    // 4. Stage A: subtract the steady floor while the gate is open, at most 12 dB.
    {
        std::vector<float> state ((size_t) bands, 1.0f);
        for (long long c = 0; c < frames; ++c)
        {
            float* row = plan.gains.data() + c * bands;
            if (attack[(size_t) c] || ! open[(size_t) c])
            {
                std::fill (row, row + bands, 1.0f);
                std::fill (state.begin(), state.end(), 1.0f);
                continue;
            }
            for (int k = 0; k < bands; ++k)
            {
                float g = 1.0f - strength * noise.at (c, k) / (1e-18f + power.at (c, k));
                g = g < 0.0f ? 0.0f : std::sqrt (std::min (1.0f, g));
                g = std::max (0.25f, g);
                glide (state[(size_t) k], g);
                row[k] = state[(size_t) k];
            }
        }
    }

    // 5. Smoothed power over three frames. It takes the place of the noise
    //    floor, which is not needed any more (every entry is written anew).
    Table smooth = std::move (noise);
    for (long long c = 0; c < frames; ++c)
    {
        const long long from = std::max (0LL, c - 1), to = std::min (c + 1, last);
        for (int k = 0; k < bands; ++k)
        {
            double sum = 0.0;
            for (long long j = from; j <= to; ++j)
                sum += power.at (j, k);
            smooth.at (c, k) = (float) (sum / (double) (to - from + 1));
        }
    }

    // 6. Band weights: what may be taken once the drum has decayed (upper
    //    bands) and where the cymbals ring.
    const auto kind = kindValues (drum);
    std::vector<float> upper ((size_t) bands), cymbal ((size_t) bands);
    for (int k = 0; k < bands; ++k)
    {
        const double fc = plan.bandCentres[(size_t) k] * sampleRate / frameSize;
        upper[(size_t) k] = (float) smoothstep (std::log2 (fc / 700.0) / 2.1);
        cymbal[(size_t) k] = (float) smoothstep (std::log2 (fc / kind.cymbalLowHz) / std::log2 (kind.cymbalHighHz / kind.cymbalLowHz));
    }

    // 7. Stage B: after each hit, turn down what keeps ringing once the drum
    //    has died away.
    std::vector<long long> samples = hits;
    std::sort (samples.begin(), samples.end());
    std::vector<long long> hitFrames;
    for (long long h : samples)
        hitFrames.push_back (h < 1025 ? 0 : (h - 513) / hop);

    std::vector<float> ref ((size_t) bands), runMin ((size_t) bands), state ((size_t) bands);
    for (size_t i = 0; i < hitFrames.size(); ++i)
    {
        const long long p = hitFrames[i];
        if (p > last)
            break;

        const long long next = i + 1 < hitFrames.size() ? hitFrames[i + 1] - 1 : last;
        const long long end = std::min ({ p + tailSamples / hop + 4, next, last });
        if (end < p + 4)
            continue;

        const long long refEnd = std::max (p, std::min (p + 3, last) - 1);
        for (int k = 0; k < bands; ++k)
        {
            float m = smooth.at (p, k);
            for (long long j = p + 1; j <= refEnd; ++j)
                m = std::max (m, smooth.at (j, k));
            ref[(size_t) k] = std::max (m, 1e-18f);
            runMin[(size_t) k] = ref[(size_t) k];
            state[(size_t) k] = 1.0f;
        }

        for (long long q = p + 4; q <= end; ++q)
        {
            if (attack[(size_t) q])
                continue;

            const double sinceHitMs = (double) (hop * q + frameSize / 2 - samples[i]) / sampleRate * 1000.0;
            const float ramp = (float) std::clamp ((sinceHitMs - kind.delayMs) / kind.rampMs, 0.0, 1.0);
            float* row = plan.gains.data() + q * bands;
            for (int k = 0; k < bands; ++k)
            {
                runMin[(size_t) k] = std::min (runMin[(size_t) k], smooth.at (q, k));
                const float decayDb = 10.0f * std::log10 (ref[(size_t) k] / std::max (runMin[(size_t) k], 1e-18f));
                const float y = std::clamp ((decayDb - 8.0f) / 22.0f, 0.0f, 1.0f) * upper[(size_t) k];
                const float a = cymbal[(size_t) k] * ramp;
                const float attenuationDb = std::max (y, a) * 0.3f * cleanPercent;
                glide (state[(size_t) k], std::pow (10.0f, -attenuationDb / 20.0f));
                row[k] = std::min (row[k], state[(size_t) k]);
            }
        }
    }

    return plan;
}
} // namespace quorble
