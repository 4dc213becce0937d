#include "analysis/TrackSamples.h"

#include "analysis/Records.h"

#include <algorithm>

namespace quorble
{
TrackSamples::TrackSamples (const float* w, long long count) : whole (w), total (std::max (0LL, count)) {}

TrackSamples::TrackSamples (const TrackIn& track)
    : whole (track.samples), read (track.samples == nullptr ? track.read : ReadSamples {}), total (std::max (0LL, track.count))
{
}

const float* TrackSamples::at (long long start, long long length)
{
    if (whole != nullptr)
        return whole + start;
    if (start >= blockStart && start + length <= blockStart + blockLength)
        return block.data() + (start - blockStart);

    // A step that walks on from the block it read last reads a whole block
    // ahead; one that jumps about (the pitch's windows, at the loudest hits
    // first) reads just the window it asks for.
    const bool walking = start >= blockStart && start <= blockStart + blockLength;
    blockStart = start;
    blockLength = std::min (total - start, walking ? std::max (length, blockSamples) : length);
    if (block.size() < (size_t) blockLength)
        block.resize ((size_t) blockLength);
    if (! read || ! read (blockStart, blockLength, block.data()))
        std::fill (block.begin(), block.begin() + blockLength, 0.0f);
    return block.data();
}
} // namespace quorble
