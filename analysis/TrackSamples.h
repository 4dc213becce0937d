#pragma once

#include <functional>
#include <vector>

namespace quorble
{
/** Reads samples [start, start + count) of a track's mono samples into
    `into`; false when they cannot be had. */
using ReadSamples = std::function<bool (long long start, long long count, float* into)>;

struct TrackIn;

/** A track's mono samples for one step of the analysis: the buffer a caller
    holds whole, or, for a track whose samples are read as needed, the part
    the step asks for, read when asked. The steps ask in order or in small
    windows, so one block kept at a time serves them, and no step ever holds
    a copy of a whole track. One step, one thread. */
class TrackSamples
{
public:
    TrackSamples (const float* whole, long long count);
    /** The track's buffer when it has one, else its `read`. */
    explicit TrackSamples (const TrackIn& track);

    long long count() const noexcept { return total; }

    /** The `length` samples from `start` (0 <= start, start + length <=
        count()), valid until the next call. Samples that could not be read
        are 0. */
    const float* at (long long start, long long length);

    /** What one read fetches at least when a step walks on through the
        track: it takes the track this many samples at a time. */
    static constexpr long long blockSamples = 1 << 16;

private:
    const float* whole = nullptr;
    ReadSamples read;
    long long total = 0;
    std::vector<float> block;
    long long blockStart = 0, blockLength = 0;
};
} // namespace quorble
