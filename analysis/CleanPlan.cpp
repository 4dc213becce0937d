#include "analysis/CleanPlan.h"

#include "analysis/ThreadFft.h"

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

// Outside the rings every this many frames is measured: the bleed's level
// is a statistic over seconds and needs no more.
constexpr long long bleedStride = 4;
// The bleed's level is taken over blocks of this many frames (about 6 s at
// 44.1 kHz), each with its neighbours, and needs this many measured frames;
// a block with fewer takes the whole stretch's.
constexpr long long blockFrames = 512;
constexpr size_t fewestBleedFrames = 24;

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
    TrackSamples samples (x, count);
    return makeCleanPlan (samples, sampleRate, hits, tailSamples, cleanPercent, drum, cancel);
}

CleanPlan makeCleanPlan (TrackSamples& x, double sampleRate, const std::vector<long long>& hits,
                         long long tailSamples, float cleanPercent, Drum drum, const std::function<bool()>& cancel)
{
    juce::ignoreUnused (drum);
    const long long count = x.count();
    CleanPlan plan;
    plan.bandEdges = detail::cleanBandEdges();
    plan.bandCount = (int32_t) plan.bandEdges.size() - 1;
    for (int k = 0; k < plan.bandCount; ++k)
        plan.bandCentres.push_back ((float) (plan.bandEdges[(size_t) k] + plan.bandEdges[(size_t) k + 1] - 1) / 2.0f);

    const long long frames = (std::max (0LL, count) + frameSize) / hop + 1;
    const int bands = plan.bandCount;
    plan.frameCount = frames;
    plan.gains.assign ((size_t) frames * (size_t) bands, 1.0f);

    if (! (cleanPercent > 0.0f) || hits.empty() || count < frameSize)
        return plan;

    const float amount = std::min (cleanPercent, 100.0f) * 0.01f;
    const long long last = frames - 1;

    // 1. Which frames the gate holds open, which carry an attack (the 2048
    //    samples before a hit and its first 15 ms, never touched), and which
    //    may hold this drum's own ring (never taken for bleed).
    std::vector<char> open ((size_t) frames, 0), attack ((size_t) frames, 0), ringing ((size_t) frames, 0);
    const long long attackLength = (long long) (0.015 * sampleRate);
    const long long ringLength = std::max (tailSamples, (long long) (drumRingSeconds * sampleRate)) + frameSize;
    for (long long h : hits)
    {
        const long long first = std::max (0LL, (h - frameSize) / hop);
        const long long end = std::min ((h + tailSamples + frameSize) / hop, last);
        for (long long c = first; c <= end; ++c)
            open[(size_t) c] = 1;
        for (long long c = first; c <= std::min ((h + attackLength) / hop, last); ++c)
            attack[(size_t) c] = 1;
        for (long long c = first; c <= std::min ((h + ringLength) / hop, last); ++c)
            ringing[(size_t) c] = 1;
    }

    // 2. Band powers of every open frame, and of every few frames where the
    //    drum is silent (for the bleed's level).
    auto& fft = detail::threadFft (11);
    std::vector<float> window (frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = (float) std::sqrt (0.5 - 0.5 * std::cos (2.0 * pi * i / frameSize));

    float* spectrum = fft.samples();
    const auto* out = fft.bins();
    Table power (frames, bands);
    std::vector<long long> silentFrames;
    for (long long c = 0; c < frames; ++c)
    {
        if (c % 64 == 0 && cancel && cancel())
        {
            std::fill (plan.gains.begin(), plan.gains.end(), 1.0f);
            return plan;
        }

        const bool silent = ! ringing[(size_t) c] && c % bleedStride == 0 && (c + 1) * hop + frameSize <= count;
        if (silent)
            silentFrames.push_back (c);
        else if (! open[(size_t) c])
            continue;
        const long long start = c * hop;
        const int there = (int) std::clamp (count - start, 0LL, (long long) frameSize);
        const float* in = x.at (std::min (start, count), there);
        for (int i = 0; i < frameSize; ++i)
            spectrum[i] = i < there ? in[i] * window[(size_t) i] : 0.0f;
        fft.forward();

        for (int k = 0; k < bands; ++k)
        {
            const int from = plan.bandEdges[(size_t) k], to = plan.bandEdges[(size_t) k + 1];
            double sum = 0.0;
            for (int j = from; j < to; ++j)
                sum += (double) std::norm (out[j]);
            power.at (c, k) = (float) (sum / (to - from));
        }
    }

    // 3. The bleed's level per band: the median power where this mic's drum
    //    is silent, over a block and its neighbours. Where it was never
    //    silent long enough there is no level, and stage A leaves the track
    //    alone rather than take the drum's own decay for bleed.
    const long long blocks = last / blockFrames + 1;
    Table bleed (blocks, bands);
    {
        std::vector<float> values;
        const auto medians = [&] (long long from, long long to, float* into)
        {
            const auto a = std::lower_bound (silentFrames.begin(), silentFrames.end(), from);
            const auto b = std::lower_bound (silentFrames.begin(), silentFrames.end(), to);
            if ((size_t) (b - a) < fewestBleedFrames)
                return false;
            for (int k = 0; k < bands; ++k)
            {
                values.clear();
                for (auto i = a; i != b; ++i)
                    values.push_back (power.at (*i, k));
                auto middle = values.begin() + (long) values.size() / 2;
                std::nth_element (values.begin(), middle, values.end());
                into[k] = *middle;
            }
            return true;
        };
        std::vector<float> whole ((size_t) bands, 0.0f);
        const bool any = medians (0, frames, whole.data());
        for (long long b = 0; b < blocks; ++b)
        {
            float* row = &bleed.at (b, 0);
            if (! medians ((b - 1) * blockFrames, (b + 2) * blockFrames, row))
                std::copy (whole.begin(), whole.end(), row);
            if (! any)
                std::fill (row, row + bands, 0.0f);
        }
    }

    // 4. Stage A: while the gate is open, turn down a band by up to 12 dB
    //    where its power is near the bleed's level, in proportion to the
    //    Clean; from 6 dB above that level on the band is the drum's and
    //    stays untouched.
    {
        const float deepestDb = 12.0f * amount;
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
            const float* level = &bleed.at (c / blockFrames, 0);
            for (int k = 0; k < bands; ++k)
            {
                float g = 1.0f;
                if (level[k] > 0.0f)
                {
                    const float aboveDb = 10.0f * std::log10 (std::max (power.at (c, k), 1e-30f) / level[k]);
                    g = std::pow (10.0f, -deepestDb * std::clamp ((6.0f - aboveDb) / 6.0f, 0.0f, 1.0f) / 20.0f);
                }
                glide (state[(size_t) k], g);
                row[k] = state[(size_t) k];
            }
        }
    }

    // 5. Smoothed power over three frames.
    Table smooth (frames, bands);
    for (long long c = 0; c < frames; ++c)
    {
        if (! open[(size_t) c])
            continue;
        const long long from = std::max (0LL, c - 1), to = std::min (c + 1, last);
        for (int k = 0; k < bands; ++k)
        {
            double sum = 0.0;
            for (long long j = from; j <= to; ++j)
                sum += power.at (j, k);
            smooth.at (c, k) = (float) (sum / (double) (to - from + 1));
        }
    }

    // 6. The upper bands, where cymbals ring (0 below 700 Hz, 1 from about
    //    3 kHz); the drum's own decay is followed in the bands below.
    std::vector<float> upper ((size_t) bands);
    int lowBands = 0;
    for (int k = 0; k < bands; ++k)
    {
        const double fc = plan.bandCentres[(size_t) k] * sampleRate / frameSize;
        upper[(size_t) k] = (float) smoothstep (std::log2 (fc / 700.0) / 2.1);
        lowBands += fc < 700.0 ? 1 : 0;
    }

    // 7. Stage B: after each hit, a band may hold no more than it held at the
    //    hit, decayed as the drum decays there: as its strongest low band has
    //    decayed since, or as this band decays after the track's hits (the
    //    lower quartile over the hits that reach that far and start 6 dB
    //    above the bleed there, when at least three do: a snare's wires ring
    //    on after its body). What rings beyond that (a cymbal, another drum's
    //    hit heard in this mic) is turned down by as much as it exceeds it,
    //    past a margin, times the Clean, at most 30 dB. The margin is 6 dB in
    //    the upper bands (3 dB still cost a snare bottom its own ring) and
    //    12 dB below 700 Hz, where the drum's other modes may decay more
    //    slowly than its strongest one; another drum arriving there (a tom
    //    fill in the snare's tail) stands 20 dB and more above it.
    std::vector<long long> samples = hits;
    std::sort (samples.begin(), samples.end());
    std::vector<long long> hitFrames;
    for (long long h : samples)
        hitFrames.push_back (h < 1025 ? 0 : (h - 513) / hop);

    const long long reach = tailSamples / hop + 4;
    const auto stretchOf = [&] (size_t i)
    {
        const long long p = hitFrames[i];
        const long long next = i + 1 < hitFrames.size() ? hitFrames[i + 1] - 1 : last;
        return std::min ({ p + reach, next, last });
    };

    // Each hit's reference per band: the largest smoothed power of its
    // first frames, and its drum's strongest low band.
    const size_t hitCount = hitFrames.size();
    Table ref ((long long) hitCount, bands);
    std::vector<int> own (hitCount, 0);
    for (size_t i = 0; i < hitCount && hitFrames[i] <= last; ++i)
    {
        const long long p = hitFrames[i];
        const long long refEnd = std::max (p, std::min (p + 3, last) - 1);
        for (int k = 0; k < bands; ++k)
        {
            float m = smooth.at (p, k);
            for (long long j = p + 1; j <= refEnd; ++j)
                m = std::max (m, smooth.at (j, k));
            ref.at ((long long) i, k) = std::max (m, 1e-18f);
            if (k < lowBands && ref.at ((long long) i, k) > ref.at ((long long) i, own[i]))
                own[i] = k;
        }
    }

    // The band's own decay over the track's hits, frame by frame after the
    // hit. So long after a hit that fewer than three hits ring that far, the
    // drum's decay is not known in any band (a drum struck once or twice):
    // its ring is left alone there rather than taken for a cymbal's.
    Table typical (std::max (0LL, reach + 1), bands);
    long long known = 3;
    {
        std::vector<float> values;
        for (long long d = 4; d <= reach; ++d)
        {
            long long reaching = 0;
            for (size_t i = 0; i < hitCount && hitFrames[i] <= last; ++i)
                reaching += hitFrames[i] + d <= stretchOf (i) ? 1 : 0;
            if (reaching < 3)
                break;
            known = d;
            for (int k = 0; k < bands; ++k)
            {
                values.clear();
                for (size_t i = 0; i < hitCount && hitFrames[i] <= last; ++i)
                    if (hitFrames[i] + d <= stretchOf (i) && ref.at ((long long) i, k) > 4.0f * bleed.at (hitFrames[i] / blockFrames, k))
                        values.push_back (smooth.at (hitFrames[i] + d, k) / ref.at ((long long) i, k));
                if (values.size() < 3)
                    continue;
                auto quartile = values.begin() + (long) (values.size() - 1) / 4;
                std::nth_element (values.begin(), quartile, values.end());
                typical.at (d, k) = *quartile;
            }
        }
    }

    std::vector<float> state ((size_t) bands);
    for (size_t i = 0; i < hitCount; ++i)
    {
        const long long p = hitFrames[i];
        if (p > last)
            break;

        const long long end = std::min (stretchOf (i), p + known);
        if (end < p + 4 || lowBands == 0)
            continue;

        const float* r = &ref.at ((long long) i, 0);
        std::fill (state.begin(), state.end(), 1.0f);
        float ownLevel = r[own[i]];
        for (long long q = p + 4; q <= end; ++q)
        {
            ownLevel = std::min (ownLevel, smooth.at (q, own[i]));
            if (attack[(size_t) q])
                continue;

            const float decay = ownLevel / r[own[i]];
            float* row = plan.gains.data() + q * bands;
            for (int k = 0; k < bands; ++k)
            {
                const bool low = k < lowBands;
                const float expected = r[k] * std::max (decay, typical.at (q - p, k)) + 1e-30f;
                const float beyondDb = 10.0f * std::log10 (std::max (smooth.at (q, k), 1e-30f) / expected);
                const float attenuationDb = std::clamp (beyondDb - (low ? 12.0f : 6.0f), 0.0f, 30.0f) * amount
                                          * (low ? 1.0f : upper[(size_t) k]);
                glide (state[(size_t) k], std::pow (10.0f, -attenuationDb / 20.0f));
                row[k] = std::min (row[k], state[(size_t) k]);
            }
        }
    }

    return plan;
}
} // namespace quorble
