// Files cut short or damaged part way, as a crashed recorder or an
// interrupted copy leaves them: the tool warns with both lengths and gates
// the audio that is there, or with --strict refuses the file; an intact file,
// even one ending in digital silence, gives no warning.
#include "tool/ToolRun.h"
#include "tool/lib/ToolMain.h"

#include "host/AudioFileRead.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

using namespace quorble;

namespace
{
constexpr double rate = 44100.0;
constexpr int seconds = 4;
constexpr int frames = (int) rate * seconds;

using tool_testing::Run;
using tool_testing::hushling;

/** Stereo drum-like hits every 250 ms over a noise floor that never rests
    on zero, so where a decoder's audio ends is where the last frame that is
    not silent ends; `silentTail` frames of digital silence at the end. */
juce::AudioBuffer<float> madeKit (int silentTail)
{
    juce::AudioBuffer<float> b (2, frames);
    std::mt19937 noise (18);
    std::uniform_real_distribution<float> floorNoise (0.004f, 0.01f);
    for (int i = 0; i < frames; ++i)
    {
        const int sinceHit = i % (int) (rate / 4);
        const float hit = 0.8f * std::exp (-(float) sinceHit / 2500.0f) * std::sin (0.02f * (float) sinceHit);
        const float f = floorNoise (noise) * (noise() % 2 == 0 ? 1.0f : -1.0f);
        const bool silent = i >= frames - silentTail;
        b.setSample (0, i, silent ? 0.0f : hit + f);
        b.setSample (1, i, silent ? 0.0f : 0.7f * hit - f);
    }
    return b;
}

bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    auto stream = file.createOutputStream();
    if (format == nullptr || stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** A plain read by JUCE's own reader, which fills what it cannot read with
    silence: its length and where its last sound ends. */
struct PlainRead
{
    long long length = -1;
    long long soundEnds = 0;
};

PlainRead plainRead (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    PlainRead r;
    if (reader == nullptr)
        return r;
    r.length = reader->lengthInSamples;
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    for (int i = b.getNumSamples(); i > 0 && r.soundEnds == 0; --i)
        for (int c = 0; c < b.getNumChannels(); ++c)
            if (b.getSample (c, i - 1) != 0.0f)
                r.soundEnds = i;
    return r;
}

juce::String secondsText (long long n) { return juce::String ((double) n / rate, 1) + " s"; }

/** How a test damages the file it made. */
enum class Damage
{
    none,
    cut,   // the file ends after `at` of its bytes
    noise  // the bytes from `at` on are replaced by noise: a decoder loses its way there
};
} // namespace

TEST (DamagedInput, WarnsWithBothLengthsAndGatesWhatThereIsOrWithStrictRefuses)
{
    const struct
    {
        const char* file;
        int bits;
        Damage damage;
        double at;          // a fraction of the file's bytes
        double readFrom, readTo; // the fraction of the audio read lies between
        bool warns;
    } cases[] = {
        { "Tom 3.wav", 16, Damage::cut, 0.34, 0.3, 0.34, true },        // the data chunk shorter than its header says
        { "Kick In.aiff", 24, Damage::cut, 0.5, 0.45, 0.5, true },       // the SSND chunk likewise
        { "Snare Top.flac", 24, Damage::cut, 0.1, 0.05, 0.1, true },
        { "Snare Bottom.flac", 24, Damage::cut, 0.55, 0.5, 0.55, true },
        { "Floor Tom.flac", 16, Damage::cut, 0.93, 0.88, 0.93, true },
        { "Tom 1.flac", 24, Damage::noise, 0.5, 0.45, 0.5, true },       // the decoder fails half way
        // An Ogg stream states no length: its length is that of its last
        // whole page, so a cut one promises no more than it holds.
        { "Tom 2.ogg", 16, Damage::cut, 0.4, 0.1, 0.4, false },
        { "Rack 1.ogg", 16, Damage::cut, 0.6, 0.4, 0.6, false },
        { "Rack 2.ogg", 16, Damage::cut, 0.9, 0.6, 0.9, false },
        // Intact, ending in digital silence.
        { "Snare 2.wav", 24, Damage::none, 1.0, 1.0, 1.0, false },
        { "Kick Out.flac", 16, Damage::none, 1.0, 1.0, 1.0, false },
        { "Tom 4.ogg", 16, Damage::none, 1.0, 1.0, 1.0, false },
        { "Tom 5.aiff", 16, Damage::none, 1.0, 1.0, 1.0, false },
    };

    const auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("damaged", "");
    const auto out = dir.getChildFile ("out");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        ASSERT_TRUE (dir.createDirectory());
        const auto file = dir.getChildFile (c.file);
        const bool intact = c.damage == Damage::none;
        ASSERT_TRUE (writeAudio (file, madeKit (intact ? (int) rate / 2 : 0), c.bits));

        if (! intact)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            const auto at = (size_t) ((double) bytes.getSize() * c.at);
            if (c.damage == Damage::cut)
                bytes.setSize (at);
            else
            {
                std::mt19937 noise (7);
                for (size_t i = at; i < bytes.getSize(); ++i)
                    static_cast<char*> (bytes.getData())[i] = (char) noise();
            }
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        // JUCE alone reads a damaged file at the length its header gives,
        // filling what it cannot read with silence.
        const auto plain = plainRead (file);
        const long long promised = plain.length;
        ASSERT_GT (promised, 0);

        // The host's read: the audio up to where the file's sound ends (a
        // last frame cut in two is not read).
        const auto contents = arahost::readAudioFile (file);
        ASSERT_TRUE (contents.error.isEmpty()) << contents.error;
        const long long readable = contents.lengths.readable;
        EXPECT_EQ (contents.lengths.promised, promised);
        EXPECT_EQ (contents.lengths.endsEarly(), c.warns);
        EXPECT_EQ (contents.samples.getNumSamples(), readable);
        EXPECT_NEAR ((double) readable, (double) (intact ? frames : plain.soundEnds), 1.0);
        EXPECT_GE ((double) readable / frames, c.readFrom);
        EXPECT_LE ((double) readable / frames, c.readTo);

        // The tool: one warning with the file's name and both lengths, the
        // track written at the readable length, the summary line saying so.
        const auto run = hushling ({ "gate", "--quiet", "-o", out.getFullPathName(), file.getFullPathName() });
        ASSERT_EQ (run.code, 0) << run.err;
        const auto err = juce::String (run.err).trimEnd();
        if (! c.warns)
            EXPECT_TRUE (err.isEmpty()) << err;
        else
        {
            EXPECT_EQ (err, "hushling: warning: '" + file.getFileName() + "' ends early: its header promises "
                                + secondsText (promised) + ", " + secondsText (readable) + " could be read");
        }
        EXPECT_EQ (juce::String (run.out).contains ("ends early"), c.warns) << run.out;
        const auto written = plainRead (out.getChildFile (c.file));
        EXPECT_EQ (written.length, readable);

        // --strict: the bad-input error in one line naming the file, nothing written.
        out.deleteRecursively();
        const auto strict = hushling ({ "gate", "--quiet", "--strict", "-o", out.getFullPathName(), file.getFullPathName() });
        const auto strictErr = juce::String (strict.err).trimEnd();
        if (! c.warns)
            EXPECT_EQ (strict.code, 0) << strictErr;
        else
        {
            EXPECT_EQ (strict.code, 2);
            EXPECT_TRUE (strictErr.startsWith ("hushling: error: '" + file.getFullPathName() + "': ends early: its header promises "))
                << strictErr;
            EXPECT_EQ (juce::StringArray::fromLines (strictErr).size(), 1) << strictErr;
            EXPECT_TRUE (strict.out.empty()) << strict.out;
            EXPECT_TRUE (! out.isDirectory() || out.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
        }
        dir.deleteRecursively();
    }
}
