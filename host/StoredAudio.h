#pragma once

// A source's samples as the host keeps them for the plug-in's reads.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace arahost
{
/** A source's samples as the host keeps them. Decoded from a file of integer
    samples of up to 24 bits, they are kept as those integers, in two bytes
    each up to 16 bits and in three up to 24 (half or three quarters of the
    memory of floats), and read back as exactly the 32-bit floats JUCE's
    readers make of them: those are the integers over a power of two.
    Anything else is kept as floats. */
class StoredAudio
{
public:
    enum class Width
    {
        floats,
        twoBytes,
        threeBytes
    };

    /** What a file's samples need to be kept exactly. */
    static Width widthFor (int bitsPerSample, bool floatingPoint) noexcept;

    StoredAudio() = default;
    /** Float samples, kept as they are. */
    StoredAudio (juce::AudioBuffer<float> floats);
    /** Silence of `length` frames, ready to be written. */
    StoredAudio (int channels, int length, Width width);

    int getNumChannels() const noexcept { return channelCount; }
    int getNumSamples() const noexcept { return frameCount; }
    Width width() const noexcept { return kept; }

    /** Stores `count` samples of `channel` from frame `start`, as JUCE's
        readers give them. A value the width cannot hold exactly (none, from
        a reader of integer samples of that width) makes the whole store
        floats first, so nothing is ever rounded. */
    void write (int channel, int start, const float* from, int count);

    /** The same from the 32-bit integers an integer format's reader gives
        (the samples in their top bits), skipping the floats in between. */
    void write (int channel, int start, const int* from, int count);

    /** `count` samples of `channel` from frame `start`, within the store. */
    void read (int channel, int start, int count, float* into) const noexcept;
    void read (int channel, int start, int count, double* into) const noexcept;

    /** Whether every channel is 0 at `frame`. */
    bool silentFrame (int frame) const noexcept;

    /** Keeps the first `length` frames (at most as many as there are). */
    void shorten (int length);

private:
    void becomeFloats();
    static int bytesOf (Width w) noexcept { return w == Width::twoBytes ? 2 : w == Width::threeBytes ? 3 : 4; }
    const std::uint8_t* packed (int channel, int frame) const noexcept;

    Width kept = Width::floats;
    int channelCount = 0, frameCount = 0;
    juce::AudioBuffer<float> floats;      // Width::floats
    std::vector<std::uint8_t> integers;   // otherwise: channel after channel, little-endian
    int stride = 0;                       // frames a channel holds in `integers`
};
} // namespace arahost
