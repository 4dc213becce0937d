#include "render/CleanApplier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorble
{
namespace
{
// Floor division, also for the negative frame numbers before a stretch.
long long floorDiv (long long a, long long b)
{
    const long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The slot counter wraps at a multiple of the cache size, so the slot order
// continues unchanged and the count can never overflow.
constexpr int32_t slotWrap = (std::numeric_limits<int32_t>::max() / CleanApplier::cacheSize) * CleanApplier::cacheSize;
} // namespace

CleanApplier::CleanApplier (int channels)
{
    prepare (channels);
}

void CleanApplier::prepare (int channels)
{
    capacity = std::clamp (channels, 1, maxChannels);
    window.resize ((size_t) frameSize);
    // Periodic square-root Hann: applied before and after the transform, its
    // squares sum to 2 at every sample for a hop of a quarter frame.
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = std::sqrt (0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) frameSize));

    binGains.assign ((size_t) CleanPlan::numBins, 1.0f);
    binBand.assign ((size_t) CleanPlan::numBins, belowAll);
    binOffset.assign ((size_t) CleanPlan::numBins, 0.0f);
    binSpan.assign ((size_t) CleanPlan::numBins, 1.0f);
    // New vectors rather than resized ones: fewer channels give memory back.
    std::vector<float> ((size_t) ((capacity + 1) * frameSize), 0.0f).swap (timeBuffer);
    for (auto& entry : cache)
        std::vector<float> ((size_t) (capacity * frameSize), 0.0f).swap (entry.samples);

    clearCache();
}

void CleanApplier::clearCache()
{
    for (auto& entry : cache)
    {
        entry.frame = emptyFrame;
        entry.plan = nullptr;
        entry.source = {};
    }
    nextSlot = 0;
    binsPlanKey = nullptr;
    binsCentres = nullptr;
    binsBandCount = 0;
}

bool CleanApplier::process (const CleanPlan& plan, const void* planKey, SampleSource& source, int channels,
                            long long stretchLength, long long start, int count, float* const* outputs)
{
    jassert (channels <= capacity);
    channels = std::min (channels, capacity);
    if (count <= 0 || channels <= 0)
        return true;

    for (int ch = 0; ch < channels; ++ch)
        std::fill (outputs[ch], outputs[ch] + count, 0.0f);

    const long long end = start + count; // one past the last sample
    const long long c0 = floorDiv (start - frameSize, hop) + 1;
    const long long c1 = floorDiv (end - 1, hop);

    for (long long c = c0; c <= c1; ++c)
    {
        const Frame* f = frameFor (plan, planKey, source, channels, stretchLength, c);
        if (f == nullptr)
            return false;

        const long long frameStart = c * hop;
        const long long from = std::max (start, frameStart);
        const long long to = std::min (end, frameStart + frameSize);

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = f->samples.data() + ch * frameSize + (from - frameStart);
            float* out = outputs[ch] + (from - start);
            for (long long s = from; s < to; ++s)
                *out++ += *in++;
        }
    }
    return true;
}

int CleanApplier::alike (const CleanPlan& plan, long long start, int count, bool& cleans) const
{
    // The frames over the samples of hop m are frames m - 3 to m.
    const auto cleansHop = [&] (long long m)
    {
        for (long long c = m - (frameSize / hop - 1); c <= m; ++c)
            if (planApplies (plan, c))
                return true;
        return false;
    };
    cleans = false;
    if (count <= 0)
        return 0;
    long long m = floorDiv (start, hop);
    cleans = cleansHop (m);
    const long long end = start + count;
    long long until = (m + 1) * hop;
    while (until < end && cleansHop (++m) == cleans)
        until += hop;
    return (int) (std::min (until, end) - start);
}

const CleanApplier::Frame* CleanApplier::frameFor (const CleanPlan& plan, const void* planKey, SampleSource& source,
                                                   int channels, long long stretchLength, long long frame)
{
    const auto identity = source.identity();
    for (auto& entry : cache)
        if (entry.frame == frame && entry.plan == planKey && entry.source == identity)
            return &entry;

    channels = std::min (channels, capacity);

    for (int ch = 0; ch < channels; ++ch)
        std::fill_n (timeBuffer.data() + ch * frameSize, frameSize, 0.0f);

    const long long frameStart = frame * hop;
    const long long a = std::max (0LL, frameStart);
    const long long b = std::min (frameStart + frameSize, stretchLength);
    if (a < b)
    {
        // A pointer for every channel a source may have, so one with more
        // channels than asked for still writes only into our own memory.
        float* into[maxChannels];
        for (int ch = 0; ch < maxChannels; ++ch)
            into[ch] = timeBuffer.data() + std::min (ch, capacity) * frameSize + (a - frameStart);

        if (! source.read (a, (int) (b - a), into))
            return nullptr;
    }

    Frame& entry = cache[(size_t) (nextSlot % cacheSize)];
    nextSlot = (nextSlot + 1) % slotWrap;
    entry.frame = frame;
    entry.plan = planKey;
    entry.source = identity;

    const bool clean = planApplies (plan, frame);
    if (clean)
    {
        placeBins (plan, planKey);
        fillBinGains (plan, frame);
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = timeBuffer.data() + ch * frameSize;
        float* y = entry.samples.data() + ch * frameSize;

        // The second window and the 0.5 make the overlap-add of four frames
        // give back the input where every gain is 1.
        if (! clean)
        {
            for (int i = 0; i < frameSize; ++i)
                y[i] = x[i] * window[(size_t) i] * window[(size_t) i] * 0.5f;
            continue;
        }

        float* t = fft.samples();
        for (int i = 0; i < frameSize; ++i)
            t[i] = x[i] * window[(size_t) i];

        // A real signal's transform: the bins up to half the rate stand for
        // the upper half too, so each gain applies to both.
        fft.forward();
        auto* bins = fft.bins();
        for (int i = 0; i < CleanPlan::numBins; ++i)
            bins[i] *= binGains[(size_t) i];
        fft.inverse();

        // The inverse comes back frameSize times too large.
        for (int i = 0; i < frameSize; ++i)
            y[i] = t[i] * (1.0f / (float) frameSize) * window[(size_t) i] * 0.5f;
    }

    return &entry;
}

bool CleanApplier::planApplies (const CleanPlan& plan, long long frame) const
{
    const long long bands = plan.bandCount;
    if (bands <= 0 || frame < 0 || frame >= plan.frameCount)
        return false;

    // A record whose arrays are shorter than its counts cleans nothing rather
    // than reading past them.
    if ((long long) plan.bandCentres.size() < bands || (long long) plan.gains.size() < (frame + 1) * bands)
        return false;
    const float* g = plan.gains.data() + frame * bands;
    return std::any_of (g, g + bands, [] (float gain) { return gain != 1.0f; });
}

void CleanApplier::placeBins (const CleanPlan& plan, const void* planKey)
{
    if (planKey == binsPlanKey && plan.bandCentres.data() == binsCentres && plan.bandCount == binsBandCount)
        return;
    binsPlanKey = planKey;
    binsCentres = plan.bandCentres.data();
    binsBandCount = plan.bandCount;

    const int bands = plan.bandCount;
    const float* m = plan.bandCentres.data();

    // Linear between band centres, held flat below the first and above the
    // last. The centres rise, so the band index only ever moves forward.
    int k = 0;
    for (int i = 0; i < CleanPlan::numBins; ++i)
    {
        const auto bin = (float) i;
        if (bin <= m[0])
            binBand[(size_t) i] = belowAll;
        else if (bin > m[bands - 1])
            binBand[(size_t) i] = aboveAll;
        else
        {
            while (k + 1 < bands - 1 && bin > m[k + 1])
                ++k;
            binBand[(size_t) i] = k;
            binOffset[(size_t) i] = bin - m[k];
            binSpan[(size_t) i] = m[k + 1] - m[k];
        }
    }
}

void CleanApplier::fillBinGains (const CleanPlan& plan, long long frame)
{
    const int bands = plan.bandCount;
    const float* g = plan.gains.data() + frame * bands;

    for (int i = 0; i < CleanPlan::numBins; ++i)
    {
        const int k = binBand[(size_t) i];
        if (k == belowAll)
            binGains[(size_t) i] = g[0];
        else if (k == aboveAll)
            binGains[(size_t) i] = g[bands - 1];
        else
            binGains[(size_t) i] = g[k] + (g[k + 1] - g[k]) * binOffset[(size_t) i] / binSpan[(size_t) i];
    }
}
} // namespace quorble
