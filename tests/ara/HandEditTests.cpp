// Hand edits through our host: placed in the audio the clips play, finished
// at once on their own track, and kept through every full analysis.
#include "HandEditDocument.h"
#include "ReleasedArchive.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace testing_support;
using namespace quorbletest;
using namespace handedittest;
using quorble::Drum;

namespace
{
/** The tom's two edits hold on the clip that plays its take from `shift`:
    the added hit kept and open, the refused one closed. */
void expectEditsAt (const quorbleara::Results& r, double shift)
{
    const auto* added = markAt (r, 1, 4.2 + shift);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->kind, quorble::kept);
    EXPECT_EQ (added->hand, quorble::handAdd);
    EXPECT_EQ (added->found, quorble::foundNothing);
    EXPECT_GT (gainAt (r, 1, 4.2 + shift), 0.9f);

    const auto* refused = markAt (r, 1, 2.9 + shift);
    ASSERT_NE (refused, nullptr);
    EXPECT_EQ (refused->kind, quorble::notThisDrum);
    EXPECT_EQ (refused->hand, quorble::handRefuse);
    EXPECT_EQ (refused->found, quorble::kept);
    EXPECT_LT (gainAt (r, 1, 2.9 + shift), 0.05f);
}

/** The same with the take's one clip: every other tom hit as found. */
void expectEdited (const quorbleara::Results& r, double shift = 0.0)
{
    expectEditsAt (r, shift);
    EXPECT_EQ (r.display.lanes[1].handCount, 2);
    EXPECT_EQ (r.display.lanes[1].hitCount, 7);
}
} // namespace

// The user adds the missed stroke (clicked 12 ms late) and refuses one: the
// tom alone is finished again at once, then a full analysis settles the
// kick's bleed decisions; both edits survive it, a Sensitivity change and new
// audio on the kick's track.
TEST (HandEdits, AddedAndRefusedHitsHoldThroughEveryAnalysis)
{
    TwoDrums doc;
    const auto found = doc.next();
    ASSERT_NE (found, nullptr);
    ASSERT_EQ (markAt (*found, 1, 4.2), nullptr);
    ASSERT_EQ (markAt (*found, 1, 2.9)->kind, quorble::kept);
    ASSERT_EQ (found->display.lanes[1].hitCount, 7);

    ASSERT_TRUE (doc.controller.editHitAt ("Floor Tom", 4.212, quorble::handAdd));
    ASSERT_TRUE (doc.controller.editHitAt ("Floor Tom", 2.9, quorble::handRefuse));
    EXPECT_FALSE (doc.controller.editHitAt ("Floor Tom", 9.0, quorble::handKeep)) << "no audio there";
    const auto refinished = doc.next();
    ASSERT_NE (refinished, nullptr);
    EXPECT_TRUE (refinished->bleedUnsettled);
    EXPECT_EQ (refinished->lanes[0].stretches[0].out.hits.size(), found->lanes[0].stretches[0].out.hits.size());
    EXPECT_EQ (refinished->lanes[0].stretches[0].out.gain, found->lanes[0].stretches[0].out.gain) << "the kick untouched";
    expectEdited (*refinished);

    const auto full = doc.settled();
    ASSERT_NE (full, nullptr);
    expectEdited (*full);

    auto s = doc.controller.getSettings ("Floor Tom", Drum::tom);
    s.sensitivityDb = 12.0f;
    doc.controller.setSettings ("Floor Tom", s);
    const auto sensitive = doc.settled();
    ASSERT_NE (sensitive, nullptr);
    expectEdited (*sensitive);

    doc.host.replaceSamples (doc.kick.source, bufferOf (strokes (rate, 8.0, { { 1.0, 60.0, 0.8, 0.1 }, { 3.0, 60.0, 0.8, 0.1 } })), rate);
    const auto newAudio = doc.settled();
    ASSERT_NE (newAudio, nullptr);
    expectEdited (*newAudio);

    // Back to what was found: the edits go, and nothing else is left of them.
    ASSERT_TRUE (doc.controller.editHitAt ("Floor Tom", 4.2, quorble::handNone));
    ASSERT_TRUE (doc.controller.editHitAt ("Floor Tom", 2.9, quorble::handNone));
    EXPECT_TRUE (doc.controller.getHandEdits ("Floor Tom").empty());
    const auto back = doc.settled();
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (markAt (*back, 1, 4.2), nullptr);
    EXPECT_EQ (markAt (*back, 1, 2.9)->kind, quorble::kept);
    EXPECT_EQ (back->display.lanes[1].handCount, 0);
}

namespace
{
/** The kick and floor tom mics (KickBesideFloorTomMics) as two tracks of a
    document in our host. */
struct KickBesideFloorTom : SteppedDocument
{
    std::vector<Stroke> kicks;

    KickBesideFloorTom()
    {
        const KickBesideFloorTomMics mics (rate);
        kicks = mics.kicks;
        host.addTrack ("Kick In", bufferOf (mics.kickMic), rate, 0);
        host.addTrack ("Floor Tom", bufferOf (mics.tomMic), rate, 1);

        auto kick = controller.getSettings ("Kick In", Drum::kick);
        kick.focusHz = 60.0f;
        kick.tailMs = 100.0f; // closed again before the tom strokes between the kicks
        controller.setSettings ("Kick In", kick);
        auto tom = controller.getSettings ("Floor Tom", Drum::tom);
        tom.focusHz = 80.0f;
        controller.setSettings ("Floor Tom", tom);
    }
};
} // namespace

// The user keeps floor-tom strokes by hand: the tom's lane follows at once,
// and the full analysis after it keeps the kick's mic refusing the tom's
// bleed there (which it hears no louder than the tom's strokes put there),
// while the kick played with another tom kept by hand stays kept.
TEST (HandEdits, AFloorTomKeptByHandMakesTheKicksMicRefuseItsBleed)
{
    KickBesideFloorTom doc;
    const auto found = doc.next();
    ASSERT_NE (found, nullptr);
    ASSERT_EQ (kindAt (*found, 0, 4.627), quorble::louderElsewhere) << "the analysis alone refuses the tom's bleed on the kick";

    ASSERT_TRUE (doc.controller.editHitAt ("Floor Tom", 4.625, quorble::handKeep));
    ASSERT_TRUE (doc.controller.editHitAt ("Floor Tom", 2.0, quorble::handKeep));
    const auto refinished = doc.next();
    ASSERT_NE (refinished, nullptr);
    ASSERT_TRUE (refinished->bleedUnsettled);
    EXPECT_EQ (handAt (*refinished, 1, 4.625), quorble::handKeep);

    const auto settled = doc.settled();
    ASSERT_NE (settled, nullptr);
    EXPECT_EQ (kindAt (*settled, 0, 4.627), quorble::louderElsewhere);
    EXPECT_LT (gainAt (*settled, 0, 4.627), 0.1f);
    for (const auto& k : doc.kicks)
        EXPECT_EQ (kindAt (*settled, 0, k.seconds), quorble::kept) << "kick at " << k.seconds;
    EXPECT_GT (gainAt (*settled, 0, 2.0), 0.9f);
    EXPECT_EQ (settled->display.lanes[0].handCount, 0) << "the kick's own hits are not the user's";
}

// An edit belongs to the audio: a moved clip takes it along, a copy of the
// clip has it too, a clip of other audio added to the track leaves it where
// it is, and a deleted clip's edit is kept but applies nowhere until a clip
// plays that audio again.
TEST (HandEdits, EditsMoveWithTheirClip)
{
    TwoDrums doc;
    ASSERT_NE (doc.next(), nullptr);
    ASSERT_TRUE (doc.controller.editHitAt ("Floor Tom", 4.212, quorble::handAdd));
    ASSERT_TRUE (doc.controller.editHitAt ("Floor Tom", 2.9, quorble::handRefuse));
    ASSERT_NE (doc.settled(), nullptr);

    doc.host.moveRegion (doc.tom.region, 1.0);
    const auto moved = doc.settled();
    ASSERT_NE (moved, nullptr);
    expectEdited (*moved, 1.0);

    // The copy plays the source from its start, from 10 s on.
    auto* copy = doc.host.copyRegion (doc.tom.region, 10.0);
    const auto copied = doc.settled();
    ASSERT_NE (copied, nullptr);
    EXPECT_EQ (handAt (*copied, 1, 12.9), quorble::handRefuse);
    EXPECT_EQ (handAt (*copied, 1, 14.2), quorble::handAdd);
    EXPECT_EQ (handAt (*copied, 1, 5.2), quorble::handAdd);

    // Another take of the tom (the same strokes) from 20 s: its hits are as
    // found, the edits stay on the clips that play their audio.
    doc.host.addClip (doc.tom.sequence, "Floor Tom take 2", bufferOf (strokes (rate, 8.0, handEditTomStrokes())), rate, 20.0);
    const auto added = doc.settled();
    ASSERT_NE (added, nullptr);
    expectEditsAt (*added, 1.0);
    expectEditsAt (*added, 10.0);
    EXPECT_EQ (added->display.lanes[1].handCount, 4);
    EXPECT_EQ (handAt (*added, 1, 22.9), quorble::handNone);
    EXPECT_EQ (kindAt (*added, 1, 22.9), quorble::kept);
    EXPECT_EQ (markAt (*added, 1, 24.2), nullptr);

    doc.host.removeRegion (doc.tom.region);
    const auto gone = doc.settled();
    ASSERT_NE (gone, nullptr);
    EXPECT_EQ (handAt (*gone, 1, 5.2), -1);
    EXPECT_EQ (handAt (*gone, 1, 12.9), quorble::handRefuse);
    EXPECT_EQ (doc.controller.getHandEdits ("Floor Tom").size(), 2u) << "kept for the clip's return";

    // The copy gone too, no clip plays the audio: the edits wait, unseen.
    doc.host.removeRegion (copy);
    const auto none = doc.settled();
    ASSERT_NE (none, nullptr);
    EXPECT_EQ (none->display.lanes[1].handCount, 0);
    EXPECT_EQ (doc.controller.getHandEdits ("Floor Tom").size(), 2u);

    // A clip of that audio again, at 30 s: the edits are there with it.
    doc.host.addRegion (doc.tom.modification, doc.tom.sequence, 30.0, 8.0, 0.0, 8.0);
    const auto back = doc.settled();
    ASSERT_NE (back, nullptr);
    expectEditsAt (*back, 30.0);
    EXPECT_EQ (back->display.lanes[1].handCount, 2);
}

namespace
{
/** Restores `archive` into `into` as a host importing one track does: by
    the archived source `archivedId` alone, which is `there` with the ID
    `newId` in that document. */
bool importByOneSource (SteppedDocument& into, const arahost::DocumentArchive& archive, const std::string& archivedId,
                        arahost::HostAudioSource* there, const std::string& newId)
{
    arahost::ScriptedHost::RestoreFilter filter;
    filter.documentData = false;
    filter.sourceIDs = { archivedId };
    filter.currentSourceIDs = { newId };
    return into.host.setPersistentID (there, newId) && into.host.restoreArchive (archive, filter);
}

/** Two drums, each with a setting of its own and a hand edit. */
struct EditedDocument : TwoDrums
{
    EditedDocument()
    {
        auto s = controller.getSettings ("Kick In", Drum::kick);
        s.depthDb = 33.0f;
        controller.setSettings ("Kick In", s);
        EXPECT_TRUE (controller.editHitAt ("Kick In", 1.7, quorble::handRefuse));
        EXPECT_TRUE (controller.editHitAt ("Floor Tom", 4.212, quorble::handAdd));
        EXPECT_TRUE (controller.editHitAt ("Floor Tom", 2.9, quorble::handRefuse));
    }
};
} // namespace

// Stored and restored, whole or by the audio a host names: each track's hand
// edits go with its settings. Cut anywhere, the archive is refused and
// nothing changes.
TEST (HandEditArchive, StoredAndRestoredWholeAndFiltered)
{
    EditedDocument doc;
    const auto archive = doc.host.storeArchive();
    const auto kickEdits = doc.controller.getHandEdits ("Kick In");
    const auto tomEdits = doc.controller.getHandEdits ("Floor Tom");
    ASSERT_EQ (kickEdits.size(), 1u);
    ASSERT_EQ (tomEdits.size(), 2u);
    EXPECT_EQ (tomEdits[0].source, plugIn (doc.tom.source)->getPersistentID());
    EXPECT_EQ (tomEdits[0].sample, std::llround (4.212 * rate)) << "where the click was, in the source";

    Document whole;
    ASSERT_TRUE (whole.host.restoreArchive (archive));
    EXPECT_EQ (whole.controller.getHandEdits ("Kick In"), kickEdits);
    EXPECT_EQ (whole.controller.getHandEdits ("Floor Tom"), tomEdits);
    EXPECT_EQ (whole.controller.getSettings ("Kick In", Drum::snare).depthDb, 33.0f);

    // The tom's audio alone: its settings and edits, not the kick's.
    arahost::ScriptedHost::StoreFilter only;
    only.documentData = false;
    only.sources = { doc.tom.source };
    const auto part = doc.host.storeArchive (only);
    Document partial;
    ASSERT_TRUE (partial.host.restoreArchive (part));
    EXPECT_EQ (partial.controller.getHandEdits ("Floor Tom"), tomEdits);
    EXPECT_TRUE (partial.controller.getHandEdits ("Kick In").empty());
    EXPECT_EQ (partial.controller.settings.count ("Kick In"), 0u);

    // Imported into a document whose sources have IDs of their own, by the
    // tom's source alone: only the tom takes its edits, on its new source.
    TwoDrums other;
    ASSERT_TRUE (importByOneSource (other, archive, plugIn (doc.tom.source)->getPersistentID(), other.tom.source, "imported-tom"));
    ASSERT_EQ (other.controller.getHandEdits ("Floor Tom").size(), 2u);
    EXPECT_EQ (other.controller.getHandEdits ("Floor Tom")[0].source, "imported-tom");
    EXPECT_TRUE (other.controller.getHandEdits ("Kick In").empty());
    const auto imported = other.settled();
    ASSERT_NE (imported, nullptr);
    expectEdited (*imported);

    // Cut anywhere but where the settings end (an archive without edits,
    // which it then is), the archive is refused and nothing changes.
    size_t settingsEnd = 0;
    ASSERT_TRUE (readAsReleased (archive.bytes, &settingsEnd).has_value());
    Document d;
    d.controller.setHandEdits ("Old", { { "source-9", 12, quorble::handKeep } });
    for (size_t cut = 0; cut < archive.bytes.getSize(); ++cut)
    {
        if (cut == settingsEnd)
            continue;
        ASSERT_FALSE (d.host.restoreArchive (juce::MemoryBlock (archive.bytes.getData(), cut))) << cut;
        ASSERT_EQ (d.controller.allHandEdits().size(), 1u);
        ASSERT_TRUE (d.controller.settings.empty());
    }
}

namespace
{
/** An archive as the builds before block lengths wrote it: the settings,
    then each block's tag, version and what it holds, with no length and no
    end tag. Made from one this version wrote. */
juce::MemoryBlock withoutBlockLengths (const juce::MemoryBlock& archive)
{
    size_t settingsEnd = 0;
    EXPECT_TRUE (readAsReleased (archive, &settingsEnd).has_value());
    juce::MemoryOutputStream out;
    out.write (archive.getData(), settingsEnd);
    juce::MemoryInputStream in (archive, false);
    in.setPosition ((juce::int64) settingsEnd);
    for (;;)
    {
        const int tag = in.readInt();
        if (tag == 0x2e444e45 || in.isExhausted()) // "END."
            break;
        const int version = in.readInt(), length = in.readInt();
        juce::MemoryBlock payload;
        in.readIntoMemoryBlock (payload, length);
        out.writeInt (tag);
        out.writeInt (version);
        out.write (payload.getData(), payload.getSize());
    }
    return out.getMemoryBlock();
}
} // namespace

// An archive of the builds whose blocks had no lengths and no end tag is
// read with its settings and edits (a released version's has no blocks, so
// none of its can be misread); cut inside a block, it is refused.
TEST (HandEditArchive, AnArchiveWithoutBlockLengthsIsRead)
{
    EditedDocument doc;
    const auto older = withoutBlockLengths (doc.host.storeArchive().bytes);

    TwoDrums opened;
    ASSERT_TRUE (opened.host.restoreArchive (older));
    EXPECT_EQ (opened.controller.getHandEdits ("Kick In"), doc.controller.getHandEdits ("Kick In"));
    EXPECT_EQ (opened.controller.getHandEdits ("Floor Tom"), doc.controller.getHandEdits ("Floor Tom"));
    EXPECT_EQ (opened.controller.settings, doc.controller.settings);
    const auto r = opened.settled();
    ASSERT_NE (r, nullptr);
    expectEdited (*r);

    Document d;
    ASSERT_FALSE (d.host.restoreArchive (juce::MemoryBlock (older.getData(), older.getSize() - 3)));
    EXPECT_TRUE (d.controller.settings.empty());
}

// The released version reads an archive with hand edits as one without
// them: every setting intact, the edits never seen. This version reads the
// released archive (no edits block) with its settings and no edits.
TEST (HandEditArchive, TheReleasedReaderKeepsEverySetting)
{
    EditedDocument doc;
    const auto archive = doc.host.storeArchive();
    const auto released = readAsReleased (archive.bytes);
    ASSERT_TRUE (released.has_value());
    EXPECT_EQ (*released, doc.controller.settings);

    // Without its edits, the archive is the same up to where the edits'
    // block begins (where the other ends with the end tag), and reads back
    // without edits.
    doc.controller.setHandEdits ("Kick In", {});
    doc.controller.setHandEdits ("Floor Tom", {});
    const auto plain = doc.host.storeArchive();
    ASSERT_EQ (readAsReleased (plain.bytes), released);
    ASSERT_LT (plain.bytes.getSize(), archive.bytes.getSize());
    const auto beforeEnd = plain.bytes.getSize() - 4;
    EXPECT_EQ (juce::MemoryBlock (archive.bytes.getData(), beforeEnd), juce::MemoryBlock (plain.bytes.getData(), beforeEnd))
        << "the edits only follow the settings";

    EditedDocument edited;
    ASSERT_TRUE (edited.host.restoreArchive (plain.bytes));
    EXPECT_TRUE (edited.controller.allHandEdits().empty()) << "the archive names both tracks, with no edits";
    EXPECT_EQ (edited.controller.settings, doc.controller.settings);
}

// A track whose knobs were never touched has no settings of its own, only
// hand edits: they are stored, and restored with the archive whole, with the
// part a host stores of that track's audio, and into a document that gives
// the audio IDs of its own; and the analysis there applies them.
TEST (HandEditArchive, ATrackWithEditsAndNoSettingsKeepsThem)
{
    TwoDrums doc;
    ASSERT_TRUE (doc.controller.editHitAt ("Kick In", 1.7, quorble::handRefuse));
    ASSERT_EQ (doc.controller.settings.count ("Kick In"), 0u) << "an edit makes no settings";
    const auto kickEdits = doc.controller.getHandEdits ("Kick In");
    ASSERT_EQ (kickEdits.size(), 1u);
    const auto archive = doc.host.storeArchive();

    Document whole;
    ASSERT_TRUE (whole.host.restoreArchive (archive));
    EXPECT_EQ (whole.controller.getHandEdits ("Kick In"), kickEdits);
    EXPECT_EQ (whole.controller.settings.count ("Kick In"), 0u);

    arahost::ScriptedHost::StoreFilter only;
    only.documentData = false;
    only.sources = { doc.kick.source };
    Document partial;
    ASSERT_TRUE (partial.host.restoreArchive (doc.host.storeArchive (only)));
    EXPECT_EQ (partial.controller.getHandEdits ("Kick In"), kickEdits);
    EXPECT_TRUE (partial.controller.getHandEdits ("Floor Tom").empty());

    // Into another document, by the kick's source, which has an ID of its
    // own there and a track of another name: the edit follows its audio.
    SteppedDocument other;
    const auto kick = other.host.addTrack ("BD", bufferOf (strokes (rate, 8.0, handEditKickStrokes())), rate, 0);
    other.host.addTrack ("Floor Tom", bufferOf (strokes (rate, 8.0, handEditTomStrokes())), rate, 1);
    ASSERT_TRUE (importByOneSource (other, archive, plugIn (doc.kick.source)->getPersistentID(), kick.source, "imported-kick"));
    ASSERT_EQ (other.controller.getHandEdits ("BD").size(), 1u);
    EXPECT_EQ (other.controller.getHandEdits ("BD")[0].source, "imported-kick");
    EXPECT_TRUE (other.controller.getHandEdits ("Floor Tom").empty());
    const auto imported = other.settled();
    ASSERT_NE (imported, nullptr);
    EXPECT_EQ (handAt (*imported, 0, 1.7), quorble::handRefuse);
    EXPECT_EQ (kindAt (*imported, 0, 1.7), quorble::notThisDrum);
}

// One stroke shown twice 0.3 ms apart: refusing one mark, then the other,
// makes two edits, each of its own hit (the second takes the place of none).
TEST (HandEdits, TwoRefusalsOfAStrokeFoundTwiceAreTwoEdits)
{
    TwoDrums doc;
    const auto found = doc.next();
    ASSERT_NE (found, nullptr);
    ASSERT_EQ (kindAt (*found, 1, 2.9), quorble::kept);
    auto twice = std::make_shared<quorbleara::Results> (*found);
    auto& marks = twice->display.lanes[1].marks;
    const auto first = std::find_if (marks.begin(), marks.end(), [] (const auto& m) { return std::abs (m.seconds - 2.9) < 0.005; });
    ASSERT_NE (first, marks.end());
    auto second = *first;
    second.seconds += 0.0003;
    second.kind = quorble::notThisDrum;
    second.hand = quorble::handRefuse;
    const double at = first->seconds;
    marks.insert (first + 1, second);
    doc.controller.setResults (twice);

    ASSERT_TRUE (doc.controller.editHitAt ("Floor Tom", second.seconds, quorble::handRefuse));
    ASSERT_TRUE (doc.controller.editHitAt ("Floor Tom", at, quorble::handRefuse));
    const auto edits = doc.controller.getHandEdits ("Floor Tom");
    ASSERT_EQ (edits.size(), 2u);
    EXPECT_EQ (std::llabs (edits[0].sample - edits[1].sample), std::llround (0.0003 * rate));
}
