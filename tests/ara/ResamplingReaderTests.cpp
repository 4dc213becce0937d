// Takes at another rate than the session: the converter's accuracy, and that
// its random access gives what one pass over the whole take gives.
#include "ara/ResamplingReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using quorbleara::ResamplingReader;

namespace
{
/** A take held in memory, read as a file would be (silence outside it). */
class BufferReader : public juce::AudioFormatReader
{
public:
    // The reader keeps a reference to the samples and copies nothing, so the buffer must outlive
    // it. The tests declare the take ahead of the converter for that reason. No input stream is
    // passed, since nothing is read from a file.
    BufferReader (const juce::AudioBuffer<float>& b, double rate)
        : juce::AudioFormatReader (nullptr, "BufferReader"), buffer (b)
    {
        sampleRate = rate;
        numChannels = (unsigned int) b.getNumChannels();
        lengthInSamples = b.getNumSamples();
        bitsPerSample = 32;
        // This flag makes JUCE treat the int channel pointers as holding floats. Without it,
        // read() would convert the float bits as if they were integers.
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int numDestChannels, int offset, juce::int64 start, int num) override
    {
        ++reads;
        for (int c = 0; c < numDestChannels; ++c)
        {
            // JUCE hands over a null pointer for a channel the caller does not want.
            if (dest[c] == nullptr)
                continue;
            auto* d = reinterpret_cast<float*> (dest[c]) + offset;
            for (int i = 0; i < num; ++i)
            {
                // The position stays 64-bit until it is known to lie inside the buffer. Positions
                // before 0, positions past the end and channels the buffer lacks all give zeros.
                const auto s = start + i;
                d[i] = s >= 0 && s < buffer.getNumSamples() && c < buffer.getNumChannels() ? buffer.getSample (c, (int) s) : 0.0f;
            }
        }
        // The samples are written even when failing is set, so the return value alone tells the
        // caller that the read failed.
        return ! failing;
    }

    const juce::AudioBuffer<float>& buffer;
    int reads = 0;
    bool failing = false;
};

juce::AudioBuffer<float> tone (double f, double rate, double seconds, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, (int) (seconds * rate));
    // Each channel is shifted by c radians, so a converter that swapped or duplicated channels
    // would miss the expected wave on channel 1.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * f * i / rate + c)));
    return b;
}

std::vector<float> readAll (juce::AudioFormatReader& r, long long start, int count, int channel = 0)
{
    juce::AudioBuffer<float> out ((int) r.numChannels, count);
    EXPECT_TRUE (r.read (out.getArrayOfWritePointers(), (int) r.numChannels, start, count));
    return { out.getReadPointer (channel), out.getReadPointer (channel) + count };
}
} // namespace

TEST (ResamplingReader, ConvertsATakeToTheSessionRateWithinMinus60dB)
{
    struct Case
    {
        double from, to, f;
    };
    // Tones across the band each side of the conversion keeps.
    for (const auto c : { Case { 44100.0, 48000.0, 997.0 }, Case { 44100.0, 48000.0, 15000.0 }, Case { 48000.0, 44100.0, 19000.0 },
                          Case { 96000.0, 44100.0, 5000.0 }, Case { 44100.0, 96000.0, 18000.0 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " to " + juce::String (c.to) + " Hz, tone " + juce::String (c.f));
        const auto take = tone (c.f, c.from, 3.0, 2);
        ResamplingReader r (new BufferReader (take, c.from), true, c.to);
        EXPECT_EQ (r.sampleRate, c.to);
        EXPECT_EQ (r.numChannels, 2u);
        // The length rounds up to a whole sample. For 3 s at 44.1 kHz the take has 132300 samples,
        // and 132300 * 48000 / 44100 gives 144000.
        EXPECT_EQ (r.lengthInSamples, (juce::int64) std::ceil (take.getNumSamples() * c.to / c.from));

        // Away from the take's ends, where the tone starts and stops.
        const long long start = (long long) (0.5 * c.to);
        // At 48 kHz this reads 96000 samples from 24000 on, which leaves half a second of the take
        // unread at each end.
        const int count = (int) (2.0 * c.to);
        for (int channel : { 0, 1 })
        {
            const auto got = readAll (r, start, count, channel);
            double error = 0.0, signal = 0.0;
            for (int i = 0; i < count; ++i)
            {
                // The wanted wave is worked out at the session's own sample times, so a delay
                // counts as an error too. One sample late at 48 kHz turns a 997 Hz tone by 0.13
                // radians, an error of about -18 dB.
                const double want = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * c.f * (double) (start + i) / c.to + channel);
                error += juce::square (got[(size_t) i] - want);
                signal += want * want;
            }
            // Both sums are energies, hence the factor 10: -60 dB allows the error a millionth of
            // the signal's energy.
            EXPECT_LT (10.0 * std::log10 (error / signal), -60.0) << "channel " << channel;
        }
    }
}

TEST (ResamplingReader, ToneAboveTheNewNyquistLeavesNoAlias)
{
    // 30 kHz at 96 kHz cannot exist at 44.1 kHz: it must not fold back to 14.1 kHz.
    const auto take = tone (30000.0, 96000.0, 2.0);
    ResamplingReader r (new BufferReader (take, 96000.0), true, 44100.0);
    const auto got = readAll (r, 22050, 44100);
    double energy = 0.0;
    for (auto v : got)
        energy += (double) v * v;
    // A sine of amplitude 0.5 has a mean square of 0.125, so the level is measured against the
    // tone that went in.
    EXPECT_LT (10.0 * std::log10 (energy / got.size() / 0.125), -60.0);
}

TEST (ResamplingReader, AnyReadGivesWhatOnePassGives)
{
    // Reads of every size, in any order, across chunk edges, before and
    // after the take: each sample the same as in one read of everything.
    juce::AudioBuffer<float> take (1, 200000);
    // With a fixed seed, the noise and the reads below repeat from run to run. In noise, unlike in
    // a tone, a sample taken from the wrong place stands out.
    std::mt19937 random (5);
    std::normal_distribution<float> n (0.0f, 0.2f);
    for (int i = 0; i < take.getNumSamples(); ++i)
        take.setSample (0, i, n (random));

    ResamplingReader whole (new BufferReader (take, 44100.0), true, 48000.0);
    const auto all = readAll (whole, -1000, (int) whole.lengthInSamples + 2000);

    // This second converter keeps whatever state it has across all 40 reads, while the first one
    // made a single read.
    ResamplingReader pieces (new BufferReader (take, 44100.0), true, 48000.0);
    std::uniform_int_distribution<long long> where (-2000, whole.lengthInSamples + 1000);
    std::uniform_int_distribution<int> size (1, 70000);
    for (int k = 0; k < 40; ++k)
    {
        const long long start = where (random);
        const int count = size (random);
        const auto got = readAll (pieces, start, count);
        for (int i = 0; i < count; ++i)
        {
            // The reference begins at session sample -1000, so sample 0 is at index 1000. A read
            // starting at -2000 begins at index -1000, outside the reference, where silence is
            // expected.
            const long long at = start + i + 1000;
            const float want = at >= 0 && at < (long long) all.size() ? all[(size_t) at] : 0.0f;
            ASSERT_EQ (got[(size_t) i], want) << "read " << k << " at " << start + i;
        }
    }
}

TEST (ResamplingReader, AFailedReadOfTheTakeIsAFailedRead)
{
    const auto take = tone (440.0, 44100.0, 1.0);
    // The pointer is kept so that the failure can be switched on and off while the converter reads
    // through it.
    auto* source = new BufferReader (take, 44100.0);
    ResamplingReader r (source, true, 48000.0);
    source->failing = true;
    juce::AudioBuffer<float> out (1, 1000);
    EXPECT_FALSE (r.read (out.getArrayOfWritePointers(), 1, 100, 1000));
    // Once the take reads again, so does the converter (nothing stale kept).
    source->failing = false;
    EXPECT_TRUE (r.read (out.getArrayOfWritePointers(), 1, 100, 1000));
    // A 440 Hz period is about 109 samples at 48 kHz, so the read holds nine of them and must come
    // near the tone's peak of 0.5. Silence would fail here.
    EXPECT_GT (out.getMagnitude (0, 0, 1000), 0.4f);
    // Rates 0.4 Hz apart count as the same.
    EXPECT_FALSE (ResamplingReader::needsConversion (48000.0, 48000.4));
    EXPECT_TRUE (ResamplingReader::needsConversion (44100.0, 48000.0));
}
