// Bytes from outside that once broke a reader: a state chunk and a document
// archive with broken UTF-8, and a small audio file whose header promises
// gigabytes. Each must be refused or read within what it holds.
#include "analysis/Analyse.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include "shell/StateChunk.h"
#include "support/TestHelpers.h"
#include "tool/lib/GateRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testing_support;

namespace
{
juce::MemoryBlock chunkOf (const std::string& text)
{
    juce::MemoryBlock m;
    juce::MemoryOutputStream out (m, false);
    out.writeInt (0x21324356); // "VC2!"
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return m;
}

juce::MemoryBlock archiveWithId (const std::string& id)
{
    juce::MemoryBlock m;
    juce::MemoryOutputStream out (m, false);
    out.writeInt (1);
    out.writeInt (1);
    out.write (id.data(), id.size());
    out.writeByte (0);
    out.writeInt (0);
    for (float v : { 60.0f, 24.0f, 300.0f, 40.0f, 55.0f })
        out.writeFloat (v);
    return m;
}
} // namespace

TEST (HostileInput, StateChunkWithBrokenUtf8IsRefused)
{
    // A lead byte promising more bytes than follow: the XML parser would step
    // over the end of the text by the lead byte's count.
    for (const auto& broken : { std::string ("<QUORBLESTATE a=\"\xe3\x83"), std::string ("<QUORBLESTATE a=\"\xfb\xfb\"/>"),
                                      std::string ("<QUORBLESTATE><Track id=\"x\xc7\"/></QUORBLESTATE>"),
                                      std::string ("<QUORBLESTATE><Track id=\"\xc0\xaa\"/></QUORBLESTATE>"),
                                      std::string ("<QUORBLESTATE><Track id=\"a\"/>&#X5") })
    {
        const auto m = chunkOf (broken);
        EXPECT_FALSE (StateChunk::read (m.getData(), (int) m.getSize()).has_value()) << broken;
    }

    // An unterminated character reference at the very end of the text: the
    // parser stepped past the end.
    for (const auto* text : { "<QUORBLESTATE>&#X5", "<QUORBLESTATE>&#x", "<QUORBLESTATE a=\"&#x" })
    {
        const auto m = chunkOf (text);
        EXPECT_FALSE (StateChunk::read (m.getData(), (int) m.getSize()).has_value()) << text;
    }

    // A processing instruction inside an element, text after it: the parser
    // went round in a loop for ever.
    for (const auto* text : { "<QUORBLESTATE><?x?>t</QUORBLESTATE>", "<?xml version=\"1.0\"?><QUORBLESTATE> <?a b?> c" })
    {
        const auto m = chunkOf (text);
        EXPECT_FALSE (StateChunk::read (m.getData(), (int) m.getSize()).has_value()) << text;
    }

    // A reference that is neither predefined nor numeric: the parser took it
    // for an external entity and, as it started with "<", parsed the name as
    // elements and read past the end of its copy. JUCE never writes one.
    for (const auto* text : { "<QUORBLESTATE>&<x>;</QUORBLESTATE>", "<QUORBLESTATE>&<\x0bxml\x05>,T;c</QUORBLESTATE>",
                              "<QUORBLESTATE a=\"&b;\"/>", "<QUORBLESTATE>&;</QUORBLESTATE>", "<QUORBLESTATE>&#;</QUORBLESTATE>",
                              "<QUORBLESTATE>&#x123456789;</QUORBLESTATE>", "<QUORBLESTATE>&#x1 </QUORBLESTATE>",
                              "<!DOCTYPE q [<!ENTITY e \"<a>\">]><QUORBLESTATE>&e;</QUORBLESTATE>" })
    {
        const auto m = chunkOf (text);
        EXPECT_FALSE (StateChunk::read (m.getData(), (int) m.getSize()).has_value()) << text;
    }

    // The references JUCE writes still read.
    {
        const auto m = chunkOf ("<QUORBLESTATE><Track id=\"a&amp;b&LT;&gt;&quot;&apos;&#233;&#xe9;\"/></QUORBLESTATE>");
        const auto read = StateChunk::read (m.getData(), (int) m.getSize());
        ASSERT_TRUE (read.has_value());
        ASSERT_TRUE (read->track.has_value());
        EXPECT_EQ (read->track->id, "a&b<>\"'\xc3\xa9\xc3\xa9");
    }

    // Well-formed multi-byte text still reads.
    const auto good = chunkOf ("<QUORBLESTATE><Track id=\"Tr\xc3\xb6mmel \xe3\x83\x89#3\" drum=\"2\"/></QUORBLESTATE>");
    const auto read = StateChunk::read (good.getData(), (int) good.getSize());
    ASSERT_TRUE (read.has_value());
    ASSERT_TRUE (read->track.has_value());
    EXPECT_EQ (read->track->id, "Tr\xc3\xb6mmel \xe3\x83\x89#3");
}

TEST (HostileInput, StateChunkNumberWithAHugeExponentReadsAsInfinityOrZero)
{
    // JUCE's number reader overflowed an int adding up a ten-digit exponent.
    const auto m = chunkOf ("<QUORBLESTATE><Track id=\"k\" tailMs=\"1.5e2\" depthDb=\"80e33333333330\" "
                            "sensitivityDb=\"-2E+0000000000000000000000001\" cleanPercent=\"3e-99999999999\" "
                            "focusHz=\"9e-000000000000000000000000000000000000000000000000000000000000000000000001\"/>"
                            "</QUORBLESTATE>");
    const auto read = StateChunk::read (m.getData(), (int) m.getSize());
    ASSERT_TRUE (read.has_value());
    ASSERT_TRUE (read->track.has_value());
    const auto& s = read->track->settings;
    EXPECT_EQ (s.tailMs, 150.0f);
    EXPECT_TRUE (std::isinf (s.depthDb) && s.depthDb > 0);
    EXPECT_EQ (s.sensitivityDb, -20.0f);
    EXPECT_EQ (s.cleanPercent, 0.0f);
    EXPECT_FLOAT_EQ (s.focusHz, 0.9f);
}

TEST (HostileInput, ArchiveWithBrokenUtf8IdRestoresNothing)
{
    Document doc;
    quorble::Settings mine;
    mine.focusHz = 77.0f;
    doc.controller.adoptSettings ("kick#0", mine);

    // A broken sequence, and an overlong one (two bytes for '*': JUCE would
    // write the name back one byte short, and the archive after it shifted).
    EXPECT_FALSE (doc.host.restoreArchive (archiveWithId ("snare top#\xc7")));
    EXPECT_FALSE (doc.host.restoreArchive (archiveWithId ("snare\xc0\xaa#1")));
    EXPECT_EQ (doc.controller.getSettings ("kick#0", quorble::Drum::kick).focusHz, 77.0f);

    // A valid UTF-8 name restores, and what is stored again restores again.
    ASSERT_TRUE (doc.host.restoreArchive (archiveWithId ("Tr\xc3\xb6mmel#2")));
    EXPECT_EQ (doc.controller.getSettings ("Tr\xc3\xb6mmel#2", quorble::Drum::tom).focusHz, 60.0f);
    bool ok = false;
    const auto again = doc.host.storeArchive (&ok);
    ASSERT_TRUE (ok);
    EXPECT_TRUE (doc.host.restoreArchive (again));
}

TEST (HostileInput, AudioFileHeaderPromisingGigabytesReadsWhatTheFileHolds)
{
    // A WAV header whose data chunk claims about 3 GB, in a file of 228
    // bytes: 16-bit stereo, so at most 57 frames can be in it.
    juce::MemoryBlock wav;
    {
        juce::MemoryOutputStream out (wav, false);
        out.write ("RIFF", 4);
        out.writeInt (220);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);       // PCM
        out.writeShort (2);       // channels
        out.writeInt (44100);
        out.writeInt (44100 * 4);
        out.writeShort (4);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) 0xc05fffffu);
        for (int i = 0; i < 184; ++i)
            out.writeByte ((char) (i * 37));
    }
    const auto file = juce::File::createTempFile (".wav");
    ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));

    Document doc;
    juce::String error;
    auto* source = doc.host.addSourceFromFile (file, &error);
    ASSERT_NE (source, nullptr) << error;
    EXPECT_LE (source->getSampleCount(), 57);
    EXPECT_GT (source->getSampleCount(), 40);
    file.deleteFile();
}

TEST (HostileInput, AudioFileWithDamagedMetadataReadsOnlyItsAudio)
{
    // JUCE's WAV and AIFF readers turn the text of metadata chunks into
    // strings and XML trusting its UTF-8: a lead byte promising more bytes
    // than the chunk holds (the fuzzer's iXML chunk) read past its end.
    const std::string brokenText ("\x8a\xf9\xfb\x00\x80<-\xbe\xbf<&<x>;\xf0", 16);
    const auto chunk = [] (juce::MemoryOutputStream& out, const char* id, const std::string& body, bool bigEndian)
    {
        out.write (id, 4);
        if (bigEndian)
            out.writeIntBigEndian ((int) body.size());
        else
            out.writeInt ((int) body.size());
        out.write (body.data(), body.size());
        if (body.size() % 2 != 0)
            out.writeByte (0);
    };

    // A whole file: its form ("RIFF" or "FORM"), size, type, then the chunks.
    const auto file = [] (const char* form, const char* type, bool bigEndian, const juce::MemoryBlock& chunks)
    {
        juce::MemoryBlock m;
        juce::MemoryOutputStream out (m, false);
        out.write (form, 4);
        const int size = 4 + (int) chunks.getSize();
        if (bigEndian)
            out.writeIntBigEndian (size);
        else
            out.writeInt (size);
        out.write (type, 4);
        out.write (chunks.getData(), chunks.getSize());
        return m;
    };

    const std::vector<short> frames { 1000, -2000, 3000, -4000, 5000, -6000 };
    juce::MemoryBlock wavChunks;
    {
        juce::MemoryOutputStream out (wavChunks, false);
        chunk (out, "iXML", brokenText, false);
        juce::MemoryOutputStream fmt;
        fmt.writeShort (1); fmt.writeShort (1); fmt.writeInt (48000); fmt.writeInt (96000); fmt.writeShort (2); fmt.writeShort (16);
        chunk (out, "fmt ", std::string ((const char*) fmt.getData(), fmt.getDataSize()), false);
        chunk (out, "axml", brokenText, false);
        chunk (out, "data", std::string (reinterpret_cast<const char*> (frames.data()), frames.size() * 2), false);
        chunk (out, "LIST", "INFOINAM" + std::string ("\x05\0\0\0", 4) + "\xe3\x83\xe3\x83\xe3", false);
        chunk (out, "bext", std::string (602, '\xf4'), false);
    }

    juce::MemoryBlock aiffChunks;
    {
        juce::MemoryOutputStream out (aiffChunks, false);
        chunk (out, "ANNO", brokenText, true);
        chunk (out, "NAME", brokenText, true);
        const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
        juce::MemoryOutputStream comm;
        comm.writeShortBigEndian (1); comm.writeIntBigEndian ((int) frames.size()); comm.writeShortBigEndian (16); comm.write (rate48k, 10);
        chunk (out, "COMM", std::string ((const char*) comm.getData(), comm.getDataSize()), true);
        juce::MemoryOutputStream ssnd;
        ssnd.writeInt64 (0); // offset and block size
        for (short v : frames)
            ssnd.writeShortBigEndian (v);
        chunk (out, "SSND", std::string ((const char*) ssnd.getData(), ssnd.getDataSize()), true);
    }
    const auto wav = file ("RIFF", "WAVE", false, wavChunks);
    const auto aiff = file ("FORM", "AIFF", true, aiffChunks);

    {
        // The fuzzer's file itself: refused or read, within its bytes.
        const auto found = juce::File (HUSHLING_SOURCE_DIR).getChildFile ("fuzz/corpus/audio_file/ixml-broken-utf8.wav");
        ASSERT_TRUE (found.existsAsFile());
        quorble::TrackFile track;
        juce::String reason;
        EXPECT_FALSE (quorble::inspectTrackFile (found, track, reason));
    }

    for (const auto& [bytes, extension] : { std::pair { wav, ".wav" }, std::pair { aiff, ".aiff" } })
    {
        const auto path = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("meta", extension);
        ASSERT_TRUE (path.replaceWithData (bytes.getData(), bytes.getSize()));

        quorble::TrackFile track;
        juce::String reason;
        ASSERT_TRUE (quorble::inspectTrackFile (path, track, reason)) << reason;
        EXPECT_EQ (track.length, (long long) frames.size());

        Document doc;
        juce::String error;
        auto* source = doc.host.addSourceFromFile (path, &error);
        ASSERT_NE (source, nullptr) << error;
        ASSERT_EQ (source->getSampleCount(), (long long) frames.size()) << extension;
        juce::AudioBuffer<float> got (1, (int) frames.size());
        ASSERT_TRUE (plugIn (source)->forJobs->read (got.getArrayOfWritePointers(), 1, 0, got.getNumSamples()));
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_FLOAT_EQ (got.getSample (0, (int) i), (float) frames[i] / 32768.0f) << extension << " frame " << i;
    }
}

TEST (HostileInput, AudioFileWithADamagedFormatIsRefused)
{
    // Inputs the fuzzer found. A float WAV whose channel field 0xf701 reads as
    // a negative short, which JUCE's reader gives back as about four billion
    // channels: it passed the tool's check of at most 8 channels through an
    // int. An AIFF whose sample size 0x8210 reads as about four billion bits:
    // a frame larger than the reader's buffer, and its read loop never ended.
    const struct
    {
        const char* file;
        const char* reason;
    } cases[] = { { "negative-channels.wav", "channels" }, { "aiff-huge-sample-size.aiff", "bits per sample" } };

    for (const auto& c : cases)
    {
        const auto file = juce::File (HUSHLING_SOURCE_DIR).getChildFile ("fuzz/corpus/audio_file").getChildFile (c.file);
        ASSERT_TRUE (file.existsAsFile()) << c.file;

        quorble::TrackFile track;
        juce::String reason;
        EXPECT_FALSE (quorble::inspectTrackFile (file, track, reason));
        EXPECT_TRUE (reason.contains (c.reason)) << reason;

        Document doc;
        juce::String error;
        EXPECT_EQ (doc.host.addSourceFromFile (file, &error), nullptr);
        EXPECT_TRUE (error.contains (c.reason)) << error;
    }
}

TEST (HostileInput, AudioFileWithAChunkLargerThanTheFileIsRefused)
{
    // The input the fuzzer found: a 122-byte WAV whose cue chunk claims four
    // gigabytes of cue points, which JUCE's reader allocated and filled.
    const auto file = juce::File (HUSHLING_SOURCE_DIR).getChildFile ("fuzz/corpus/audio_file/cue-chunk-oom.wav");
    ASSERT_TRUE (file.existsAsFile());

    quorble::TrackFile track;
    juce::String reason;
    EXPECT_FALSE (quorble::inspectTrackFile (file, track, reason));
    EXPECT_TRUE (reason.contains ("'cue' chunk claims more bytes than the file holds")) << reason;

    Document doc;
    juce::String error;
    EXPECT_EQ (doc.host.addSourceFromFile (file, &error), nullptr);
    EXPECT_TRUE (error.contains ("damaged")) << error;
}

TEST (HostileInput, AudioFileCutInsideItsFirstFrameIsRefused)
{
    // The input the fuzzer found: a FLAC cut inside its first frame. Its
    // header reads, but its decoder delivers nothing, and the host made a
    // source of no samples.
    const auto file = juce::File (HUSHLING_SOURCE_DIR).getChildFile ("fuzz/corpus/audio_file/flac-cut.flac");
    ASSERT_TRUE (file.existsAsFile());

    quorble::TrackFile track;
    juce::String reason;
    ASSERT_TRUE (quorble::inspectTrackFile (file, track, reason)) << reason;

    Document doc;
    juce::String error;
    EXPECT_EQ (doc.host.addSourceFromFile (file, &error), nullptr);
    EXPECT_TRUE (error.contains ("ends before any audio could be read")) << error;
}

TEST (HostileInput, SettingsThatAreNotPlainNumbersNeverBreakTheAnalysis)
{
    // A state chunk or an archive can hand over any float: infinite, not a
    // number, or far beyond what the knobs reach. The analysis must still end
    // with a gate curve between silence and unity.
    constexpr double rate = 48000.0;
    const int length = (int) rate * 3;
    std::vector<float> kick ((size_t) length, 0.0f), snare ((size_t) length, 0.0f);
    const auto burst = noise (1, 2400, 5);
    for (int hit = 0; hit < 5; ++hit)
        for (int i = 0; i < burst.getNumSamples(); ++i)
        {
            const float decay = std::exp (-(float) i / 400.0f);
            kick[(size_t) (hit * 24000 + 1000 + i)] += 0.8f * decay * burst.getSample (0, i);
            snare[(size_t) (hit * 24000 + 13000 + i)] += 0.6f * decay * burst.getSample (0, i);
            kick[(size_t) (hit * 24000 + 13000 + i)] += 0.05f * decay * burst.getSample (0, i); // bleed
        }

    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const float odd : { inf, -inf, nan, 1.0e30f, -1.0e30f, 3.0e9f, -3.0e9f })
    {
        for (int field = 0; field < 5; ++field)
        {
            quorble::Settings s = quorble::defaultSettings (quorble::Drum::kick);
            float* target[] = { &s.focusHz, &s.sensitivityDb, &s.tailMs, &s.depthDb, &s.cleanPercent };
            *target[field] = odd;

            std::vector<quorble::TrackIn> tracks (2);
            tracks[0] = { "Kick", s, kick.data(), length, rate, 0.0, {}, {} };
            tracks[1] = { "Snare", quorble::defaultSettings (quorble::Drum::snare), snare.data(), length, rate, 0.0, {}, {} };
            const auto outs = quorble::analyse (tracks, [] { return false; });

            ASSERT_EQ (outs.size(), 2u);
            for (const auto& out : outs)
            {
                EXPECT_TRUE (out.floorGain >= 0.0f && out.floorGain <= 1.0f) << odd << " in field " << field;
                for (const float g : out.gain)
                    ASSERT_TRUE (g >= 0.0f && g <= 1.0f) << g << ", " << odd << " in field " << field;
                for (const float g : out.plan.gains)
                    ASSERT_TRUE (g >= 0.0f && g <= 1.0f) << g << ", " << odd << " in field " << field;
            }
        }
    }
}
