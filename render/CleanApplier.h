#pragma once

#include "analysis/RealFft.h"
#include "analysis/Records.h"
#include "render/SampleSource.h"

#include <array>
#include <vector>

namespace quorble
{
/** Applies a track's clean plan to its unprocessed samples at playback time.

    Each 2048-sample frame (hop 512) is windowed with a square-root Hann
    window, its spectrum multiplied by the plan's band gains interpolated to
    bins, transformed back, windowed again and overlap-added; a frame whose
    gains are all 1 is only windowed twice, which is what the transform
    there and back would give. The last twelve processed frames are kept, so
    consecutive audio blocks share the frames they overlap and on average one
    new frame per 512 samples is computed.

    `prepare` sizes every buffer for a number of channels and must be called
    off the audio thread (the constructor calls it once); `process` and
    `frameFor` never allocate, and clean no more channels than prepared for.
    One applier serves one thread. */
class CleanApplier
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int frameSize = 1 << fftOrder;   // 2048
    static constexpr int hop = 512;
    static constexpr int maxChannels = 8;
    static constexpr int cacheSize = 12;
    static constexpr long long emptyFrame = -1000000;

    /** One processed frame: the windowed, cleaned samples of every channel
        (channel ch at ch × frameSize), ready to be overlap-added. */
    struct Frame
    {
        long long frame = emptyFrame;
        const void* plan = nullptr;
        SampleSource::Identity source;
        std::vector<float> samples;
    };

    explicit CleanApplier (int channels = maxChannels);

    /** Sizes the buffers for up to `channels` channels (1 to maxChannels),
        computes the window and empties the cache. */
    void prepare (int channels = maxChannels);

    /** How many channels the buffers hold. */
    int channelCapacity() const noexcept { return capacity; }

    /** Forgets every processed frame; needed whenever a plan may be replaced
        by another at the same address. */
    void clearCache();

    /** Writes the cleaned samples `start` … `start` + `count` − 1 of a stretch
        into the first `count` values of `outputs[0 … channels − 1]`. `planKey`
        identifies the plan for the cache, `source` reads the stretch's
        unprocessed samples counted from its first sample, `stretchLength` is
        its sample count. False when a read failed; the outputs then hold the
        frames added until then. */
    bool process (const CleanPlan& plan, const void* planKey, SampleSource& source, int channels,
                  long long stretchLength, long long start, int count, float* const* outputs);

    /** How many of the samples `start` … `start` + `count` − 1 of a stretch
        (at least one when `count` is), from the first on, the plan treats
        alike: `cleans` tells whether some frame over each of them turns a
        band down, or none over any. Where none does, `process` gives back
        its input (to within a float's rounding: the windows of the frames
        over a sample add up to 1), so the caller may as well play the input.
        Whether it does is the same for every sample of a hop, so the answer
        never depends on how a stretch is cut into blocks. */
    int alike (const CleanPlan& plan, long long start, int count, bool& cleans) const;

    /** Processed frame number `frame` of the stretch (it covers samples
        512 × frame … 512 × frame + 2047), from the cache or computed into the
        next cache entry; null when the read failed. The pointer stays valid
        until twelve more frames have been computed. */
    const Frame* frameFor (const CleanPlan& plan, const void* planKey, SampleSource& source, int channels,
                           long long stretchLength, long long frame);

private:
    detail::RealFft fft { fftOrder };
    int capacity = 0;
    std::vector<float> window;
    std::vector<float> binGains;
    // One frame per channel, and one more that takes what a source writes
    // beyond the channels asked for.
    std::vector<float> timeBuffer;
    std::array<Frame, cacheSize> cache;
    int32_t nextSlot = 0;

    // Where each bin falls among the current plan's band centres, which stay
    // the same over all its frames: the band below it (or aboveAll /
    // belowAll), its distance from that band's centre and the distance to
    // the next centre.
    static constexpr int32_t belowAll = -1, aboveAll = -2;
    std::vector<int32_t> binBand;
    std::vector<float> binOffset, binSpan;
    const void* binsPlanKey = nullptr;
    const float* binsCentres = nullptr;
    int32_t binsBandCount = 0;

    /** Whether the plan has gains for the frame, and not all of them 1. */
    bool planApplies (const CleanPlan& plan, long long frame) const;
    void placeBins (const CleanPlan& plan, const void* planKey);
    void fillBinGains (const CleanPlan& plan, long long frame);
};
} // namespace quorble
