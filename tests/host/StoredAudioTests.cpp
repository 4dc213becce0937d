// How the host keeps a file's samples: integers of up to 24 bits in two or
// three bytes, floats otherwise, and every read gives exactly the floats
// JUCE's own reader makes of the file.
#include "host/AudioFileRead.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using arahost::StoredAudio;

namespace
{
// Every test program has a home folder of its own (see TestMain.cpp).
juce::File scratch (const juce::String& name)
{
    // This only builds the path; the file comes into being when write() opens its stream.
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
}

/** Noise at full scale with its extremes, and silence at the end. */
juce::AudioBuffer<float> made (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    // The fixed seed gives the same noise on each call with the same size, so a failure repeats.
    std::mt19937 random (3);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    // The last 100 frames are zero in each channel, 49900 to 49999 for a length of 50000; the
    // silentFrame check on the last frame rests on this.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, i < length - 100 ? value (random) : 0.0f);
    // The distribution stops short of 1.0, so the upper extreme has to be set by hand. It also
    // keeps frame 0 from being silent.
    b.setSample (0, 0, 1.0f);
    b.setSample (0, 1, -1.0f);
    return b;
}

bool write (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, int bits)
{
    // An output stream on an existing file starts at its end, so a leftover would stay in front of
    // the new data.
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? format.createWriterFor (stream.get(), 44100.0,
                                                                                                   (unsigned) audio.getNumChannels(), bits, {}, 0)
                                                                        : nullptr);
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it exists. Releasing after the null check lets a failed
    // creation still delete the stream, and a successful one delete it once, through the writer.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** The file as JUCE's reader gives it. */
juce::AudioBuffer<float> juceRead (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}
} // namespace

// Both sides are read from the same written file, not compared with the noise itself, so the
// rounding to the file's bit depth falls out of the comparison.
TEST (StoredAudio, FilesAreKeptAtTheirOwnWidthAndReadBackAsJucesReaderGivesThem)
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    const struct
    {
        const char* name;
        juce::AudioFormat& format;
        int bits, channels;
        // The width expected after loading: 8 bits share two bytes with 16, and the 32-bit file
        // stays floats.
        StoredAudio::Width width;
    } cases[] = {
        { "a.wav", wav, 16, 1, StoredAudio::Width::twoBytes },
        { "b.wav", wav, 24, 2, StoredAudio::Width::threeBytes },
        { "c.wav", wav, 32, 1, StoredAudio::Width::floats },    // floating point
        { "d.flac", flac, 24, 2, StoredAudio::Width::threeBytes },
        { "e.flac", flac, 16, 1, StoredAudio::Width::twoBytes },
        { "f.aiff", aiff, 24, 1, StoredAudio::Width::threeBytes },
        { "g.wav", wav, 8, 1, StoredAudio::Width::twoBytes },
    };
    const int length = 50000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch (c.name);
        ASSERT_TRUE (write (file, c.format, made (c.channels, length), c.bits));
        const auto expected = juceRead (file);
        const auto contents = arahost::readAudioFile (file);
        ASSERT_TRUE (contents.error.isEmpty()) << contents.error;
        const auto& kept = contents.samples;
        EXPECT_EQ (kept.width(), c.width);
        // Channel and sample counts must match before the loops below index both buffers by them,
        // hence ASSERT here and EXPECT for the width.
        ASSERT_EQ (kept.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (kept.getNumSamples(), expected.getNumSamples());

        std::vector<float> floats ((size_t) length);
        std::vector<double> doubles ((size_t) length);
        for (int ch = 0; ch < kept.getNumChannels(); ++ch)
        {
            // A read from anywhere, of any length, as a reader asks.
            kept.read (ch, 0, 7, floats.data());
            kept.read (ch, 7, length - 7, floats.data() + 7);
            kept.read (ch, 0, length, doubles.data());
            // Comparing bytes is stricter than ==: even 0.0 and -0.0 would differ.
            EXPECT_EQ (std::memcmp (floats.data(), expected.getReadPointer (ch), sizeof (float) * (size_t) length), 0) << "channel " << ch;
            // The double read must give the float's value widened, not a finer quotient of the
            // stored integer.
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (doubles[(size_t) i], (double) expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
        }
        EXPECT_FALSE (kept.silentFrame (0));
        EXPECT_TRUE (kept.silentFrame (length - 1));
        file.deleteFile();
    }
}

TEST (StoredAudio, AValueTheIntegersCannotHoldMakesItFloatsWithNothingRounded)
{
    for (const auto width : { StoredAudio::Width::twoBytes, StoredAudio::Width::threeBytes })
    {
        StoredAudio kept (2, 1000, width);
        std::vector<float> steps (1000), odd (1000);
        for (int i = 0; i < 1000; ++i)
        {
            // Runs from -500/32768 to 499/32768, whole steps of a 16-bit sample, so no value needs
            // rounding.
            steps[(size_t) i] = (float) (i - 500) / 32768.0f; // held by either width
            odd[(size_t) i] = std::sin ((float) i);
        }
        kept.write (0, 0, steps.data(), 1000);
        EXPECT_EQ (kept.width(), width);
        // The width belongs to the whole store, so writing channel 1 also converts channel 0,
        // which is read back below to show it survived.
        kept.write (1, 0, odd.data(), 500);
        kept.write (1, 500, odd.data() + 500, 500);
        EXPECT_EQ (kept.width(), StoredAudio::Width::floats);

        std::vector<float> back (1000);
        kept.read (0, 0, 1000, back.data());
        EXPECT_EQ (back, steps);
        kept.read (1, 0, 1000, back.data());
        EXPECT_EQ (back, odd);

        kept.shorten (600);
        EXPECT_EQ (kept.getNumSamples(), 600);
    }

    // From a reader's integers: in their top bits they are kept, with a bit
    // below those the store turns into floats, as JUCE's reader makes them.
    for (const auto width : { StoredAudio::Width::twoBytes, StoredAudio::Width::threeBytes })
    {
        // The lowest bit each width keeps of a left-aligned 32-bit sample: 65536 for two bytes,
        // 256 for three.
        const int low = width == StoredAudio::Width::twoBytes ? 1 << 16 : 1 << 8;
        // The masked value is the largest that fits, 0x7fff0000 or 0x7fffff00. In the second list
        // 5 * low still fits, while 1 and -7 have bits below low.
        const std::vector<int> held { 0, low, -low, 0x7fffffff & -low, std::numeric_limits<int>::min(), 3 * low }, odd { 5 * low, 1, -7 };
        StoredAudio kept (1, 9, width);
        kept.write (0, 0, held.data(), 6);
        EXPECT_EQ (kept.width(), width);
        kept.write (0, 6, odd.data(), 3);
        EXPECT_EQ (kept.width(), StoredAudio::Width::floats);
        std::vector<int> all (held);
        all.insert (all.end(), odd.begin(), odd.end());
        std::vector<float> expected (9), back (9);
        // As a float 0x7fffffff rounds to 2^31, so the factor is exactly 2^-31: 65536 becomes
        // 1/32768 and the minimum becomes -1.0.
        juce::FloatVectorOperations::convertFixedToFloat (expected.data(), all.data(), 1.0f / (float) 0x7fffffff, 9);
        kept.read (0, 0, 9, back.data());
        EXPECT_EQ (back, expected);
    }
}
