// The document archive: its bytes, versions, limits and bad input.
#include "ReleasedArchive.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace testing_support;

namespace
{
// Pins the byte layout of stored settings and what a restore does to a document that already holds
// some. The tests put settings straight into the controller, store or restore through the host,
// then check the settings map, the revision or the returned flag. An archive is a version, a track
// count and one record per track. A restore that answers false must leave the old settings
// untouched.
juce::MemoryBlock archiveOf (std::initializer_list<int> ints)
{
    juce::MemoryBlock m;
    juce::MemoryOutputStream out (m, false);
    for (int i : ints)
        out.writeInt (i);
    return m;
}
} // namespace

TEST (Archive, EmptyAndOneTrack)
{
    Document doc;
    bool ok = false;
    auto bytes = doc.host.storeArchive (&ok).bytes;
    EXPECT_TRUE (ok);
    EXPECT_EQ (bytes, archiveOf ({ 1, 0 }));

    auto s = quorble::defaultSettings (quorble::Drum::kick);
    s.tailMs = 321.5f;
    {
        const juce::ScopedLock lock (doc.controller.settingsLock);
        doc.controller.settings["Kick In"] = s;
    }
    bytes = doc.host.storeArchive (&ok).bytes;
    // 8 bytes of version and count, 8 for "Kick In" with its closing zero, and 24 for the
    // settings, which start with the drum number.
    ASSERT_EQ (bytes.getSize(), 40u);
    juce::MemoryInputStream in (bytes, false);
    EXPECT_EQ (in.readInt(), 1);
    EXPECT_EQ (in.readInt(), 1);
    EXPECT_EQ (in.readString(), "Kick In");
    EXPECT_EQ (in.readInt(), 0);
    EXPECT_EQ (in.readFloat(), 0.0f);
    EXPECT_EQ (in.readFloat(), 24.0f);
    EXPECT_EQ (in.readFloat(), 321.5f);

    Document other;
    EXPECT_TRUE (other.host.restoreArchive (bytes));
    // The snare passed here is only a fallback: the stored kick settings must win over it.
    EXPECT_EQ (other.controller.getSettings ("Kick In", quorble::Drum::snare), s);
    EXPECT_EQ (other.controller.settingsRevision.load(), 1);
}

TEST (Archive, VersionsAndEmptyRestore)
{
    Document doc;
    doc.controller.settings["Tom"] = quorble::defaultSettings (quorble::Drum::tom);

    EXPECT_TRUE (doc.host.restoreArchive (archiveOf ({ 2, 5, 7 })));
    EXPECT_EQ (doc.controller.settings.size(), 1u) << "a newer version is accepted and ignored";
    EXPECT_FALSE (doc.host.restoreArchive (archiveOf ({ 0 })));
    EXPECT_FALSE (doc.host.restoreArchive (juce::MemoryBlock()));
    EXPECT_EQ (doc.controller.settings.size(), 1u);

    // An archive is merged in: a host may restore several into one
    // document, so one naming no tracks takes nobody's settings away.
    clearLog();
    EXPECT_TRUE (doc.host.restoreArchive (archiveOf ({ 1, 0 })));
    EXPECT_EQ (doc.controller.settings.size(), 1u);
    EXPECT_TRUE (readLog().contains ("the host gives back the settings of 0 tracks"));
}

TEST (Archive, DrumIsClampedAndTruncationKeepsOldSettings)
{
    Document source;
    source.controller.settings["A"] = quorble::defaultSettings (quorble::Drum::kick);
    source.controller.settings["B"] = quorble::defaultSettings (quorble::Drum::kick);
    auto bytes = source.host.storeArchive().bytes;
    // Patch the drum numbers: A gets 7, B gets -1.
    auto* data = static_cast<char*> (bytes.getData());
    const int seven = 7, minusOne = -1;
    // A's record starts after the 8 header bytes, and its drum number follows the 2 bytes of "A"
    // and its zero, at offset 10. A record takes 2 + 24 = 26 bytes, which puts B's at 36.
    std::memcpy (data + 8 + 2, &seven, 4);
    std::memcpy (data + 8 + 26 + 2, &minusOne, 4);

    Document doc;
    ASSERT_TRUE (doc.host.restoreArchive (bytes));
    EXPECT_EQ (doc.controller.settings.at ("A").drum, quorble::Drum::snareBottom);
    EXPECT_EQ (doc.controller.settings.at ("B").drum, quorble::Drum::kick);

    doc.controller.settings = { { "Old", quorble::defaultSettings (quorble::Drum::tom) } };
    const auto revision = doc.controller.settingsRevision.load();
    // From a cut of 34 bytes on, A's record is complete and only B's is short. A restore that
    // merged tracks while still reading would leave A behind here.
    for (size_t cut = 0; cut < bytes.getSize(); ++cut)
    {
        juce::MemoryBlock truncated (bytes.getData(), cut);
        EXPECT_FALSE (doc.host.restoreArchive (truncated)) << cut;
    }
    EXPECT_EQ (doc.controller.settings.size(), 1u);
    EXPECT_EQ (doc.controller.settings.count ("Old"), 1u);
    EXPECT_EQ (doc.controller.settingsRevision.load(), revision);
}

TEST (Archive, AnyBytesNeverCrashNorHalfRestore)
{
    Document doc;
    juce::Random random (1234);
    for (int i = 0; i < 2000; ++i)
    {
        juce::MemoryBlock bytes ((size_t) random.nextInt (80));
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        // Random bytes hardly ever start with version 1, so every other round is given it to get
        // past the version check and into the track data.
        if (i % 2 == 0 && bytes.getSize() >= 4)
            std::memcpy (bytes.getData(), "\x01\x00\x00\x00", 4);

        // Set anew each round, since an accepted archive may have merged tracks in.
        doc.controller.settings = { { "Old", quorble::defaultSettings (quorble::Drum::tom) } };
        const bool ok = doc.host.restoreArchive (bytes);
        // Nothing is checked on success, because random bytes can happen to form an archive that
        // is accepted.
        if (! ok)
        {
            ASSERT_EQ (doc.controller.settings.size(), 1u);
            ASSERT_EQ (doc.controller.settings.count ("Old"), 1u);
        }
    }
}

TEST (Archive, WriteFailureReportsFalse)
{
    Document doc;
    doc.controller.settings["Kick In"] = quorble::defaultSettings (quorble::Drum::kick);
    // Starts as true, so the false below must come from the store.
    bool ok = true;
    doc.host.storeArchive (&ok, 20);
    EXPECT_FALSE (ok);
}

namespace
{
quorble::Settings settingsOf (quorble::Drum drum, bool chosen, float tail, float depth)
{
    auto s = quorble::defaultSettings (drum);
    s.drumChosen = chosen;
    s.tailMs = tail;
    s.depthDb = depth;
    s.focusHz = 97.5f;
    return s;
}
} // namespace

// A track that is not a drum, and a kind the user chose, go where the
// released reader does not look: it reads such a track as the drum it
// guessed from its name, with every other setting as it was; this version
// reads back every setting. Without either, the archive is the released
// format.
TEST (Archive, KindsTheReleasedVersionHasNotAreReadByBothVersions)
{
    using quorble::Drum;
    Document doc;
    const std::map<std::string, quorble::Settings> stored {
        { "OH L", settingsOf (Drum::none, false, 700.0f, 12.0f) },     // the name says so
        { "Tom 9", settingsOf (Drum::none, true, 1200.0f, 30.0f) },    // the user said so
        { "Audio 07", settingsOf (Drum::snare, true, 450.0f, 20.0f) }, // a snare the user gave
        { "Kick In", settingsOf (Drum::kick, false, 321.5f, 35.0f) },
    };
    doc.controller.settings = stored;
    const auto archive = doc.host.storeArchive().bytes;

    size_t recordsEnd = 0;
    const auto released = readAsReleased (archive, &recordsEnd);
    ASSERT_TRUE (released.has_value());
    auto expected = stored;
    for (auto& [id, s] : expected)
    {
        s.drum = quorbleara::drumForFourKinds (id, s.drum);
        s.drumChosen = false;
    }
    EXPECT_EQ (expected.at ("OH L").drum, Drum::snare);
    EXPECT_EQ (expected.at ("Tom 9").drum, Drum::tom);
    EXPECT_EQ (*released, expected);

    Document reopened;
    ASSERT_TRUE (reopened.host.restoreArchive (archive));
    EXPECT_EQ (reopened.controller.settings, stored);

    // Cut anywhere but where the records end, it is refused.
    for (size_t cut = recordsEnd + 1; cut < archive.getSize(); ++cut)
        ASSERT_FALSE (Document().host.restoreArchive (juce::MemoryBlock (archive.getData(), cut))) << cut;

    // A kind this version does not know leaves the track as its record says.
    auto odd = archive;
    const auto* bytes = static_cast<const char*> (odd.getData());
    const std::string all (bytes, odd.getSize());
    const auto block = all.find ("KIND");
    ASSERT_NE (block, std::string::npos);
    const auto id = all.find (std::string ("OH L") + '\0', block);
    ASSERT_NE (id, std::string::npos);
    const int unknown = 9;
    std::memcpy (static_cast<char*> (odd.getData()) + id + 5, &unknown, 4);
    Document oddOne;
    ASSERT_TRUE (oddOne.host.restoreArchive (odd));
    EXPECT_EQ (oddOne.controller.settings.at ("OH L"), expected.at ("OH L"));
    EXPECT_EQ (oddOne.controller.settings.at ("Tom 9"), stored.at ("Tom 9"));

    // Drums alone, none chosen: the released format, ending with the records.
    doc.controller.settings.erase ("OH L");
    doc.controller.settings.erase ("Tom 9");
    doc.controller.settings.erase ("Audio 07");
    const auto plain = doc.host.storeArchive().bytes;
    ASSERT_TRUE (readAsReleased (plain, &recordsEnd).has_value());
    EXPECT_EQ (recordsEnd, plain.getSize());
}
