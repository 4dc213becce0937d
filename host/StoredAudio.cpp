/*
 * Keeps audio samples either packed as two- or three-byte integers or as floats, and hands them
 * back as floating point in both cases. A write packs samples for as long as each one fits
 * exactly; the first that doesn't turns the whole store into floats, and the block is then written
 * again from its start. That change goes one way, and reads choose their path by the current form,
 * so callers needn't know of it. Channel and frame positions aren't checked, so callers must stay
 * within the store.
 */
#include "host/StoredAudio.h"

#include <algorithm>
#include <cstring>

namespace arahost
{
namespace
{
// The steps of the integers: JUCE's readers give integer samples as 32-bit
// values over 2^31, so a 16-bit sample is a multiple of 2^-15 and a 24-bit
// one of 2^-23, all exact in a float.
constexpr float twoByteStep = 1.0f / 32768.0f;
constexpr float threeByteStep = 1.0f / 8388608.0f;
} // namespace

StoredAudio::Width StoredAudio::widthFor (int bitsPerSample, bool floatingPoint) noexcept
{
    // Integers above 24 bits go to floats along with unknown depths; 12 bits take two bytes, 20
    // take three.
    if (floatingPoint || bitsPerSample <= 0 || bitsPerSample > 24)
        return Width::floats;
    return bitsPerSample <= 16 ? Width::twoBytes : Width::threeBytes;
}

// The counts are read from `f` before it is moved from, because members initialise in the order
// they are declared.
StoredAudio::StoredAudio (juce::AudioBuffer<float> f)
    : kept (Width::floats), channelCount (f.getNumChannels()), frameCount (f.getNumSamples()), floats (std::move (f))
{
}

StoredAudio::StoredAudio (int channels, int length, Width width)
    : kept (width), channelCount (std::max (0, channels)), frameCount (std::max (0, length))
{
    if (kept == Width::floats)
    {
        floats.setSize (channelCount, frameCount);
        floats.clear();
        return;
    }
    stride = frameCount;
    // The extra byte serves the four-byte load in `read`: two channels of 100 three-byte frames
    // take 601 bytes, and the last sample's load covers bytes 597 to 600.
    integers.assign ((size_t) channelCount * (size_t) stride * (size_t) bytesOf (kept) + 1, 0);
}

const std::uint8_t* StoredAudio::packed (int channel, int frame) const noexcept
{
    // Steps by `stride`, not `frameCount`, so channels stay findable after `shorten`.
    return integers.data() + ((size_t) channel * (size_t) stride + (size_t) frame) * (size_t) bytesOf (kept);
}

void StoredAudio::write (int channel, int start, const float* from, int count)
{
    if (kept != Width::floats)
    {
        const float scale = kept == Width::twoBytes ? 32768.0f : 8388608.0f;
        auto* out = const_cast<std::uint8_t*> (packed (channel, start));
        const int bytes = bytesOf (kept);
        for (int i = 0; i < count; ++i)
        {
            const float s = from[i] * scale;
            // The range is tested before the cast, which would be undefined outside it. At two
            // bytes 1.0 scales to 32768, gives 0 here and so fails the comparison below; NaN fails
            // it too, while -1.0 fits as -32768.
            const auto whole = s >= -scale && s < scale ? (std::int32_t) s : 0;
            if ((float) whole != s)
            {
                // Frees the bytes `out` points into, so the loop must end here.
                becomeFloats();
                break;
            }
            const auto v = (std::uint32_t) whole;
            out[0] = (std::uint8_t) v;
            out[1] = (std::uint8_t) (v >> 8);
            if (bytes == 3)
                out[2] = (std::uint8_t) (v >> 16);
            out += bytes;
        }
        if (kept != Width::floats)
            return;
    }
    floats.copyFrom (channel, start, from, count);
}

void StoredAudio::write (int channel, int start, const int* from, int count)
{
    if (kept != Width::floats)
    {
        const int shift = kept == Width::twoBytes ? 16 : 8;
        // The bits that packing would drop: 0x12345600 fits three bytes but not two.
        const auto below = (std::uint32_t) ((1u << shift) - 1);
        auto* out = const_cast<std::uint8_t*> (packed (channel, start));
        const int bytes = bytesOf (kept);
        int i = 0;
        for (; i < count && ((std::uint32_t) from[i] & below) == 0; ++i, out += bytes)
        {
            const auto v = (std::uint32_t) (from[i] >> shift);
            out[0] = (std::uint8_t) v;
            out[1] = (std::uint8_t) (v >> 8);
            if (bytes == 3)
                out[2] = (std::uint8_t) (v >> 16);
        }
        if (i == count)
            return;
        // Samples packed before the misfit are converted too, then overwritten below with the same
        // values.
        becomeFloats();
    }
    // As JUCE's reader turns them into floats.
    juce::FloatVectorOperations::convertFixedToFloat (floats.getWritePointer (channel, start), from, 1.0f / (float) 0x7fffffff, count);
}

void StoredAudio::read (int channel, int start, int count, float* into) const noexcept
{
    if (kept == Width::floats)
    {
        std::copy_n (floats.getReadPointer (channel, start), count, into);
        return;
    }
    const auto* in = packed (channel, start);
    if (kept == Width::twoBytes)
        for (int i = 0; i < count; ++i, in += 2)
            into[i] = (float) (std::int16_t) (in[0] | (in[1] << 8)) * twoByteStep;
    else
        for (int i = 0; i < count; ++i, in += 3)
        {
            // Four bytes at once (the store has one to spare at its end),
            // the fourth shifted out.
            std::uint32_t v;
            std::memcpy (&v, in, sizeof (v));
            // Shifting up and back down extends the sign: bytes FF FF FF become -1, not 16777215.
            into[i] = (float) ((std::int32_t) (v << 8) >> 8) * threeByteStep;
        }
}

void StoredAudio::read (int channel, int start, int count, double* into) const noexcept
{
    // Through floats, so a 64-bit read gives the same values as a 32-bit one.
    float block[1024];
    // Goes by blocks to avoid allocating: 2500 samples are read as 1024, 1024 and 452.
    for (int done = 0; done < count;)
    {
        const int n = std::min (count - done, (int) std::size (block));
        read (channel, start + done, n, block);
        for (int i = 0; i < n; ++i)
            into[done + i] = (double) block[i];
        done += n;
    }
}

bool StoredAudio::silentFrame (int frame) const noexcept
{
    for (int c = 0; c < channelCount; ++c)
    {
        float v = 0.0f;
        read (c, frame, 1, &v);
        if (v != 0.0f)
            return false;
    }
    return true;
}

void StoredAudio::shorten (int length)
{
    length = std::clamp (length, 0, frameCount);
    // Keeps the remaining samples and the allocation, so no memory is given back.
    if (kept == Width::floats)
        floats.setSize (channelCount, length, true, false, true);
    // The integers keep their stride: only the count of frames read changes.
    frameCount = length;
}

void StoredAudio::becomeFloats()
{
    juce::AudioBuffer<float> f (channelCount, frameCount);
    // Must run while `kept` still names the integer width, since `read` decodes by it.
    for (int c = 0; c < channelCount; ++c)
        read (c, 0, frameCount, f.getWritePointer (c));
    // Swapping with an empty vector releases the memory, which `clear` would hold on to.
    std::vector<std::uint8_t>().swap (integers);
    floats = std::move (f);
    kept = Width::floats;
}
} // namespace arahost
