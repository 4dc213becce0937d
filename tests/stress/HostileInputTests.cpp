// Bytes from outside that once broke a reader: a state chunk and a document
// archive with broken UTF-8, and a small audio file whose header promises
// gigabytes. Each must be refused or read within what it holds.
#include "shell/StateChunk.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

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
                                      std::string ("<QUORBLESTATE><Track id=\"x\xc7\"/></QUORBLESTATE>") })
    {
        const auto m = chunkOf (broken);
        EXPECT_FALSE (StateChunk::read (m.getData(), (int) m.getSize()).has_value()) << broken;
    }

    // Well-formed multi-byte text still reads.
    const auto good = chunkOf ("<QUORBLESTATE><Track id=\"Tr\xc3\xb6mmel \xe3\x83\x89#3\" drum=\"2\"/></QUORBLESTATE>");
    const auto read = StateChunk::read (good.getData(), (int) good.getSize());
    ASSERT_TRUE (read.has_value());
    ASSERT_TRUE (read->track.has_value());
    EXPECT_EQ (read->track->id, "Tr\xc3\xb6mmel \xe3\x83\x89#3");
}

TEST (HostileInput, ArchiveWithBrokenUtf8IdRestoresNothing)
{
    Document doc;
    quorble::Settings mine;
    mine.focusHz = 77.0f;
    doc.controller.adoptSettings ("kick#0", mine);

    EXPECT_FALSE (doc.host.restoreArchive (archiveWithId ("snare top#\xc7")));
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
