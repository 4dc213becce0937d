#pragma once

namespace quorble
{
/** Where the clean applier gets its unprocessed samples from. Positions are
    counted in the source's own samples; the renderer's implementation reads a
    stretch of a track, the tests read made buffers. */
class SampleSource
{
public:
    virtual ~SampleSource() = default;

    /** Writes `count` samples of every channel, beginning at `start`, into the
        first `count` values of `outputs[channel]`. False when the samples
        cannot be had (the outputs may then hold anything). */
    virtual bool read (long long start, int count, float* const* outputs) = 0;

    /** What the samples are: two sources with the same identity give the
        same samples at the same positions (two regions of one track may
        read one stretch from different audio). */
    struct Identity
    {
        const void* audio = nullptr;
        long long shift = 0;
        bool operator== (const Identity& o) const { return audio == o.audio && shift == o.shift; }
    };
    virtual Identity identity() const { return {}; }
};
} // namespace quorble
