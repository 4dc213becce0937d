#include "app/lib/OutputConverter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hushlingapp
{
struct OutputConverter::Soxr
{
    soxr_t handle = nullptr;
    ~Soxr()
    {
        if (handle != nullptr)
            soxr_delete (handle);
    }
};

OutputConverter::OutputConverter() = default;
OutputConverter::~OutputConverter() = default;

void OutputConverter::prepare (double fromRate, double toRate, int numChannels, int maxBlock)
{
    soxr.reset();
    converting = false;
    channels = std::max (0, numChannels);
    start = end = 0;
    const double from = std::round (fromRate), to = std::round (toRate);
    if (from <= 0.0 || to <= 0.0 || std::abs (from - to) < 1.0 || channels == 0 || maxBlock <= 0)
        return;

    // The filter's settings are those of the reader that converts takes.
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    auto quality = soxr_quality_spec (SOXR_HQ, SOXR_LINEAR_PHASE);
    quality.passband_end = 0.95;
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;
    auto made = std::make_unique<Soxr>();
    made->handle = soxr_create (from, to, (unsigned) channels, &error, &io, &quality, &runtime);
    if (error != nullptr || made->handle == nullptr)
        return;
    soxr = std::move (made);
    converting = true;

    // Room for what one block gives and for the device's largest block
    // waiting beside it.
    maxOut = (int) std::ceil ((double) maxBlock * to / from) + 64;
    capacity = 4 * (maxOut + maxBlock);
    queue.assign ((size_t) capacity * (size_t) channels, 0.0f);
    in.assign ((size_t) channels, nullptr);
    out.assign ((size_t) channels, nullptr);

    // The filter's own buffers grow to their size with the first blocks:
    // that happens here, so the audio thread never allocates.
    const std::vector<float> silence ((size_t) maxBlock, 0.0f);
    std::vector<const float*> silent ((size_t) channels, silence.data());
    for (int k = 0; k < 64; ++k)
    {
        push (silent.data(), maxBlock);
        start = end;
    }
    start = end = 0;
}

bool OutputConverter::push (const float* const* input, int numSamples) noexcept
{
    if (! converting || numSamples <= 0)
        return false;
    // What waits moves to the front when the next block might not fit.
    if (end + maxOut > capacity)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto* q = queue.data() + (size_t) c * (size_t) capacity;
            std::memmove (q, q + start, sizeof (float) * (size_t) (end - start));
        }
        end -= start;
        start = 0;
    }
    if (end + maxOut > capacity)
        return false; // nobody takes what waits: this block is dropped rather than overrun

    const int before = end;
    size_t used = 0;
    while (used < (size_t) numSamples)
    {
        for (int c = 0; c < channels; ++c)
        {
            in[(size_t) c] = input[c] + used;
            out[(size_t) c] = queue.data() + (size_t) c * (size_t) capacity + end;
        }
        size_t idone = 0, odone = 0;
        if (soxr_process (soxr->handle, in.data(), (size_t) numSamples - used, &idone, out.data(),
                          (size_t) (capacity - end), &odone) != nullptr)
            return end > before;
        used += idone;
        end += (int) odone;
        if (idone == 0)
            break;
    }
    return end > before || used > 0;
}

void OutputConverter::pull (float* const* dest, int numDest, int offset, int numSamples) noexcept
{
    const int n = std::min (numSamples, available());
    for (int c = 0; c < std::min (numDest, channels); ++c)
        if (dest[c] != nullptr)
            juce::FloatVectorOperations::copy (dest[c] + offset, queue.data() + (size_t) c * (size_t) capacity + start, n);
    start += n;
    if (start == end)
        start = end = 0;
}
} // namespace hushlingapp
