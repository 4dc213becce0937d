// The plug-in state chunk: its byte layout, the reading rules for odd and
// foreign input, and that no byte string can hurt the processor.
#include "shell/PluginProcessor.h"
#include "shell/StateChunk.h"

#include <gtest/gtest.h>

using quorble::Drum;

namespace
{
/** A chunk made by hand: magic, a length field (the text's length unless
    given), the text and a zero byte. */
juce::MemoryBlock rawChunk (const std::string& text, std::optional<juce::int32> length = std::nullopt,
                            juce::uint32 magic = 0x21324356)
{
    // writeInt stores the low byte first, so the default magic becomes the bytes "VC2!". The text
    // is written whole even when `length` says otherwise, which lets a test make a header that
    // disagrees with its data.
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt (length.value_or ((juce::int32) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string textOf (const juce::MemoryBlock& chunk)
{
    // Skips the 8 header bytes and leaves off the final zero byte, 9 in all. The chunk must have
    // at least 9 bytes, or the unsigned subtraction wraps round.
    return std::string (static_cast<const char*> (chunk.getData()) + 8, chunk.getSize() - 9);
}

void restore (QuorbleProcessor& p, const juce::MemoryBlock& chunk)
{
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

/** A processor with a dark-mode property and a pending restore, so a test
    sees whether a chunk changed anything. */
struct Primed
{
    QuorbleProcessor p;

    // Sets values that a restore would overwrite. No document is bound, so the pending fields stay
    // readable as they are.
    Primed()
    {
        p.state.setProperty ("darkMode", true, nullptr);
        p.pendingRestore = true;
        p.pendingId = "Kick";
        p.pendingSettings = quorble::defaultSettings (Drum::kick);
    }

    bool untouched() const
    {
        // The property count is compared too, so a chunk that adds a property is noticed even if
        // darkMode keeps its value.
        return p.state.getNumProperties() == 1 && (bool) p.state.getProperty ("darkMode") && p.pendingRestore
            && p.pendingId == "Kick" && p.pendingSettings == quorble::defaultSettings (Drum::kick);
    }
};

// drumChosen and any other field keep their defaults; a test that needs drumChosen sets it
// afterwards.
quorble::Settings settings (Drum drum, float focus, float sensitivity, float tail, float depth, float clean)
{
    quorble::Settings s;
    s.drum = drum;
    s.focusHz = focus;
    s.sensitivityDb = sensitivity;
    s.tailMs = tail;
    s.depthDb = depth;
    s.cleanPercent = clean;
    return s;
}
} // namespace

//==============================================================================
TEST (StateChunk, ByteLayout)
{
    juce::ValueTree state ("QUORBLESTATE");
    state.setProperty ("darkMode", true, nullptr);
    juce::MemoryBlock chunk;
    chunk.append ("left over", 9); // replaced, not appended to
    StateChunk::write (state, StateChunk::Track { "Floor Tom", settings (Drum::tom, 92.5f, 31.0f, 640.0f, 0.1f, 55.0f) },
                       chunk);

    const auto* bytes = static_cast<const unsigned char*> (chunk.getData());
    // Must hold before the header bytes are read, as those reads have no bounds check.
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // The length is put together low byte first. The top byte is widened to unsigned before its
    // shift, since shifting a value of 128 or more by 24 would not fit a signed int.
    const juce::uint32 length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    // The length counts the text alone: the size less 4 bytes of magic, 4 of length and the
    // closing zero.
    EXPECT_EQ (length, chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    // One line; 0.1f widened to double keeps the float's digits.
    EXPECT_EQ (textOf (chunk),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QUORBLESTATE darkMode=\"1\"><Track id=\"Floor Tom\" drum=\"2\" "
               "focusHz=\"92.5\" sensitivityDb=\"31.0\" tailMs=\"640.0\" depthDb=\"0.1000000014901161\" "
               "cleanPercent=\"55.0\"/></QUORBLESTATE>");

    // Written into the same block, which held a longer chunk, so this also shows that nothing of
    // the old text stays behind. Without a track and without properties the root closes itself.
    StateChunk::write (juce::ValueTree ("QUORBLESTATE"), std::nullopt, chunk);
    EXPECT_EQ (textOf (chunk), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QUORBLESTATE/>");
}

TEST (StateChunk, WrittenChunkReadsBack)
{
    // Values such as 0.3f have no exact binary form, and 2999 and 79.5 are far from the defaults,
    // so a field lost or rounded on the way would show. The id below needs XML escapes and UTF-8.
    const auto s = settings (Drum::snareBottom, 180.25f, 12.0f, 2999.0f, 79.5f, 0.3f);
    juce::MemoryBlock chunk;
    StateChunk::write (juce::ValueTree ("QUORBLESTATE"), StateChunk::Track { "Snäre \"bottom\" <2>", s }, chunk);

    QuorbleProcessor p;
    restore (p, chunk);
    EXPECT_TRUE (p.pendingRestore);
    EXPECT_EQ (p.pendingId, "Snäre \"bottom\" <2>");
    EXPECT_EQ (p.pendingSettings, s) << "every float survives exactly";
}

TEST (StateChunk, IgnoredInput)
{
    // This text is valid, so the cases that use it fail because of their header alone.
    const std::string good = "<QUORBLESTATE><Track id=\"Snare\" drum=\"1\"/></QUORBLESTATE>";
    struct Case { const char* what; juce::MemoryBlock chunk; };
    // The shortest cases stand on either side of the smallest layout: 8 bytes are a header with no
    // closing zero, 9 bytes a complete chunk with no text. A length of 10 leaves only "<QUORBLEST"
    // of the good text, and the other magic number differs in a single byte.
    const Case cases[] = {
        { "empty", {} },
        { "8 bytes", [] { auto m = rawChunk (""); m.setSize (8); return m; }() },
        { "9 bytes, length 0", rawChunk ("") },
        { "another magic number", rawChunk (good, std::nullopt, 0x21334356) },
        { "length 0", rawChunk (good, 0) },
        { "negative length", rawChunk (good, -5) },
        { "length cuts the XML short", rawChunk (good, 10) },
        { "not XML", rawChunk ("hello") },
        { "unmatched quotes", rawChunk ("<QUORBLESTATE darkMode=\"0/>") },
        { "unmatched tags", rawChunk ("<QUORBLESTATE><Track id=\"A\"></QUORBLESTATE>") },
        { "another root tag", rawChunk ("<OTHERSTATE darkMode=\"0\"><Track id=\"Snare\"/></OTHERSTATE>") },
    };

    for (const auto& c : cases)
    {
        // Each case gets a new processor, so a change made by one cannot hide in the next.
        Primed primed;
        restore (primed.p, c.chunk);
        EXPECT_TRUE (primed.untouched()) << c.what;
        // Asked of the reader as well, since an untouched processor alone would not tell a refused
        // chunk from an accepted one that had no effect.
        EXPECT_FALSE (StateChunk::read (c.chunk.getData(), (int) c.chunk.getSize()).has_value()) << c.what;
    }

    Primed primed;
    // The size claims 100 bytes, so the pointer itself has to be tested before anything is read.
    primed.p.setStateInformation (nullptr, 100);
    EXPECT_TRUE (primed.untouched());
}

TEST (StateChunk, ReadingRules)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock chunk;
        bool restores;
        std::string id;
        quorble::Settings s;
    };
    // What a Track with only an id must give. A missing attribute takes its value from here, while
    // one that is present but is no number reads as 0: tailMs="long" gives 0, not 500.
    const auto defaults = settings (Drum::kick, 0.0f, 24.0f, 500.0f, 40.0f, 55.0f);
    auto withDrum = [&] (Drum d) { auto s = defaults; s.drum = d; return s; };
    auto withTail = [&] (float t) { auto s = defaults; s.tailMs = t; return s; };

    const std::string full = "<QUORBLESTATE><Track id=\"Tom\" drum=\"2\" focusHz=\"80\" sensitivityDb=\"30\" tailMs=\"700\" "
                             "depthDb=\"20\" cleanPercent=\"10\"/></QUORBLESTATE>";
    // The drum is read as a leading whole number and then limited to 0 to 3: 7 becomes 3, -2
    // becomes 0, "2.9" gives 2, "  1x" gives 1 and "snare" gives 0. A number too big for an int
    // must end at 3 and not wrap round. A length beyond the data is cut to the bytes present, and
    // of several Track elements the first one counts.
    const Case cases[] = {
        { "all attributes", rawChunk (full), true, "Tom", settings (Drum::tom, 80, 30, 700, 20, 10) },
        { "length beyond the data", rawChunk (full, 100000), true, "Tom", settings (Drum::tom, 80, 30, 700, 20, 10) },
        { "root and child in lower case", rawChunk ("<quorblestate><track id=\"A\"/></quorblestate>"), true, "A", defaults },
        { "no attributes but id", rawChunk ("<QUORBLESTATE><Track id=\"A\"/></QUORBLESTATE>"), true, "A", defaults },
        { "drum 7", rawChunk ("<QUORBLESTATE><Track id=\"A\" drum=\"7\"/></QUORBLESTATE>"), true, "A", withDrum (Drum::snareBottom) },
        { "drum -2", rawChunk ("<QUORBLESTATE><Track id=\"A\" drum=\"-2\"/></QUORBLESTATE>"), true, "A", withDrum (Drum::kick) },
        { "drum 2.9", rawChunk ("<QUORBLESTATE><Track id=\"A\" drum=\"2.9\"/></QUORBLESTATE>"), true, "A", withDrum (Drum::tom) },
        { "drum with blanks", rawChunk ("<QUORBLESTATE><Track id=\"A\" drum=\"  1x\"/></QUORBLESTATE>"), true, "A", withDrum (Drum::snare) },
        { "drum not a number", rawChunk ("<QUORBLESTATE><Track id=\"A\" drum=\"snare\"/></QUORBLESTATE>"), true, "A", withDrum (Drum::kick) },
        { "drum beyond an int", rawChunk ("<QUORBLESTATE><Track id=\"A\" drum=\"99999999999999\"/></QUORBLESTATE>"), true, "A", withDrum (Drum::snareBottom) },
        { "tail not a number", rawChunk ("<QUORBLESTATE><Track id=\"A\" tailMs=\"long\"/></QUORBLESTATE>"), true, "A", withTail (0.0f) },
        { "two tracks", rawChunk ("<QUORBLESTATE><Track id=\"A\" tailMs=\"1\"/><Track id=\"B\" tailMs=\"2\"/></QUORBLESTATE>"), true, "A", withTail (1.0f) },
        { "track after another child", rawChunk ("<QUORBLESTATE><Other id=\"X\"/><Track id=\"B\"/></QUORBLESTATE>"), true, "B", defaults },
        { "attribute names are exact", rawChunk ("<QUORBLESTATE><Track ID=\"A\" TailMs=\"1\"/></QUORBLESTATE>"), false, "", defaults },
        { "no id", rawChunk ("<QUORBLESTATE><Track tailMs=\"1\"/></QUORBLESTATE>"), false, "", withTail (1.0f) },
    };

    for (const auto& c : cases)
    {
        Primed primed;
        restore (primed.p, c.chunk);
        // Primed starts with a restore pending, so false here means that the chunk cancelled it.
        // That is what a Track without an id does: the id becomes empty, yet its settings are
        // still taken over, as the tail of 1 ms in the last case shows.
        EXPECT_EQ (primed.p.pendingRestore, c.restores) << c.what;
        EXPECT_EQ (primed.p.pendingId, c.id) << c.what;
        EXPECT_EQ (primed.p.pendingSettings, c.s) << c.what;
    }
}

TEST (StateChunk, WithoutTrackThePendingRestoreStays)
{
    // The chunk is valid and is accepted. Its darkMode equals the primed one, with the text "1"
    // reading as true, so untouched() can still hold; what is tested is that a missing Track,
    // unlike one without an id, cancels nothing.
    Primed primed;
    restore (primed.p, rawChunk ("<QUORBLESTATE darkMode=\"1\"/>"));
    EXPECT_TRUE (primed.untouched());
}

TEST (StateChunk, RootAttributesReplaceTheStateTreesProperties)
{
    struct Counter : juce::ValueTree::Listener
    {
        int changes = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    };

    Primed primed;
    auto& p = primed.p;
    Counter counter;
    // The listener hangs on this ValueTree, so the count below only comes out right if the
    // properties are changed in place and the tree is not swapped for another.
    p.state.addListener (&counter);

    restore (p, rawChunk ("<QUORBLESTATE other=\"x\"><Child a=\"1\"/></QUORBLESTATE>"));
    EXPECT_FALSE (p.state.hasProperty ("darkMode")) << "a chunk without darkMode removes it";
    EXPECT_EQ (p.state.getProperty ("other").toString(), "x");
    EXPECT_EQ (p.state.getNumChildren(), 0) << "children are not copied";
    EXPECT_EQ (p.state.getType().toString(), "QUORBLESTATE");
    // One change for `other` being set and one for darkMode being removed; a removal is reported
    // through the same callback.
    EXPECT_EQ (counter.changes, 2);

    // A root in lower case is accepted, but its spelling is not taken over: the tree keeps its own
    // type name.
    restore (p, rawChunk ("<quorblestate darkMode=\"1\"/>"));
    EXPECT_TRUE (p.isDarkMode());
    EXPECT_FALSE (p.state.hasProperty ("other"));
    EXPECT_EQ (p.state.getType().toString(), "QUORBLESTATE");

    // The theme round-trips through a new instance.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    // Only the tree's properties appear: p belongs to no document, and the restore primed as
    // pending is not part of the saved text.
    EXPECT_EQ (textOf (saved), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QUORBLESTATE darkMode=\"1\"/>");
    QuorbleProcessor fresh;
    // Set first, then restored to 0 and to 1 in turn, so the result does not depend on the theme a
    // new processor starts with.
    fresh.setDarkMode (false);
    restore (fresh, rawChunk ("<QUORBLESTATE darkMode=\"0\"/>"));
    EXPECT_FALSE (fresh.isDarkMode());
    restore (fresh, saved);
    EXPECT_TRUE (fresh.isDarkMode());
    // `counter` is destroyed before `primed`, so it has to be taken off the tree while both still
    // exist.
    p.state.removeListener (&counter);
}

//==============================================================================
TEST (StateChunk, AnyBytesLeaveTheProcessorWorking)
{
    juce::MemoryBlock valid;
    StateChunk::write (juce::ValueTree ("QUORBLESTATE"), StateChunk::Track { "Kick [0A1B2C3D]", quorble::defaultSettings (Drum::kick) },
                       valid);

    std::vector<juce::MemoryBlock> inputs;
    // Every cut of a valid chunk, and every single byte of it changed.
    for (size_t n = 0; n <= valid.getSize(); ++n)
        inputs.emplace_back (valid.getData(), n);
    // The fixed seed makes each run try the same bytes, so a failure can be repeated.
    juce::Random random (7);
    for (size_t i = 0; i < valid.getSize(); ++i)
    {
        auto m = valid;
        // The draw may give the byte it replaces and leave the chunk valid. That does no harm,
        // because the checks below must hold for valid input too.
        static_cast<char*> (m.getData())[i] = (char) random.nextInt (256);
        inputs.push_back (m);
    }
    // Random bytes, half of them behind a valid header.
    for (int i = 0; i < 500; ++i)
    {
        const int size = random.nextInt (300);
        juce::MemoryBlock m ((size_t) size);
        for (int b = 0; b < size; ++b)
            static_cast<unsigned char*> (m.getData())[b] = (unsigned char) random.nextInt (256);
        // Odd rounds get the right magic, so that their bytes come past the first check. More than
        // 8 bytes are needed for the header to fit with data behind it.
        if ((i & 1) != 0 && size > 8)
        {
            std::memcpy (m.getData(), "VC2!", 4);
            // Lengths run from -50 to 349 while a block has at most 299 bytes, so negative ones
            // and ones beyond the data both occur. The swap keeps the low byte first on any
            // machine.
            const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (random.nextInt (400) - 50));
            std::memcpy (static_cast<char*> (m.getData()) + 4, &length, 4);
        }
        inputs.push_back (m);
    }

    // Guards against loops that added too little. A chunk of n bytes gives n + 1 cuts and n
    // changed copies, and with the 500 random blocks the total passes 900 only from n = 200 on.
    ASSERT_GT (inputs.size(), 900u);
    // One processor takes all the inputs in turn, so whatever one of them leaves behind is carried
    // into the next.
    QuorbleProcessor p;
    p.prepareToPlay (48000.0, 64);
    for (const auto& input : inputs)
    {
        p.setStateInformation (input.getData(), (int) input.getSize());

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        // Whatever was read before, the processor must save a chunk that its own reader accepts.
        ASSERT_TRUE (StateChunk::read (saved.getData(), (int) saved.getSize()).has_value());
        ASSERT_EQ (p.state.getType().toString(), "QUORBLESTATE");

        juce::AudioBuffer<float> buffer (2, 64);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (c, i, 0.01f * (float) (i + c));
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        // No document is bound, so the audio must come out as it went in. The sample at channel 1,
        // index 63 was filled as 0.01f times 64, the same product as here, so an exact comparison
        // is right.
        ASSERT_EQ (buffer.getSample (1, 63), 0.01f * 64.0f);
    }
}

// A track's hand edits ride in the chunk as children of its Track element:
// a reader that knows nothing of them sees the same Track attributes as in
// a chunk without them, and this one reads them back whole; an edit it
// cannot read is left out.
TEST (StateChunk, HandEditsAreChildrenOfTheTrack)
{
    const auto s = settings (Drum::tom, 92.5f, 31.0f, 640.0f, 20.0f, 55.0f);
    // The second position does not fit into 32 bits, and its source name holds a quote and a
    // letter outside ASCII, so both the number's width and the escaping are tested.
    const std::vector<quorble::HandEdit> edits { { "source-2", 201600, quorble::handAdd },
                                                 { "src \"é\"", 9000000000LL, quorble::handRefuse } };
    juce::MemoryBlock with, without;
    StateChunk::write (juce::ValueTree ("QUORBLESTATE"), StateChunk::Track { "Floor Tom", s, edits }, with);
    StateChunk::write (juce::ValueTree ("QUORBLESTATE"), StateChunk::Track { "Floor Tom", s, {} }, without);

    auto xml = juce::parseXML (juce::String::fromUTF8 (textOf (with).c_str()));
    ASSERT_NE (xml, nullptr);
    auto* track = xml->getChildByName ("Track");
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->getNumChildElements(), 2);
    // With its children gone the Track must print exactly like the one written without edits. This
    // shows that the edits add no attribute and change none.
    track->deleteAllChildElements();
    EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().singleLine()), juce::String::fromUTF8 (textOf (without).c_str()));

    QuorbleProcessor p;
    restore (p, with);
    EXPECT_EQ (p.pendingSettings, s);
    EXPECT_EQ (p.pendingHand, edits);

    // Only the first edit is whole: the second has a negative sample, the third an unknown action
    // and the fourth no sample at all. Each is dropped by itself, without spoiling the Track or
    // its neighbours.
    const auto odd = rawChunk ("<QUORBLESTATE><Track id=\"T\" drum=\"2\"><HandEdit source=\"a\" sample=\"5\" action=\"keep\"/>"
                               "<HandEdit source=\"a\" sample=\"-5\" action=\"keep\"/><HandEdit source=\"a\" sample=\"7\" action=\"stomp\"/>"
                               "<HandEdit source=\"a\" action=\"add\"/></Track></QUORBLESTATE>");
    restore (p, odd);
    // The same processor still held the two edits of the chunk before, so a single one here also
    // shows that a restore replaces the list and does not add to it.
    EXPECT_EQ (p.pendingHand, (std::vector<quorble::HandEdit> { { "a", 5, quorble::handKeep } }));
}

namespace
{
/** A chunk's Track as the released version reads it, kept here as the
    format's promise to that reader: the id, "drum" as atoi reads it limited
    to the four drums, and the five numbers with their defaults; nothing
    else. */
std::optional<std::pair<std::string, quorble::Settings>> readTrackAsReleased (const juce::MemoryBlock& chunk)
{
    // Header and length are not checked here; the text is taken from a chunk that the test itself
    // made.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (textOf (chunk).c_str()));
    const auto* e = xml != nullptr ? xml->getChildByName ("Track") : nullptr;
    if (e == nullptr)
        return std::nullopt;
    quorble::Settings s;
    // A missing or unreadable drum gives 0, the kick, and the next line limits the rest to 0 to 3.
    // The new kinds can therefore not be put into this attribute: any number above 3 would come
    // out as the fourth drum.
    const int drum = std::atoi (e->getStringAttribute ("drum").toRawUTF8());
    s.drum = static_cast<Drum> (drum < 0 ? 0 : (drum > 3 ? 3 : drum));
    s.focusHz = (float) e->getDoubleAttribute ("focusHz", 0.0);
    s.sensitivityDb = (float) e->getDoubleAttribute ("sensitivityDb", 24.0);
    s.tailMs = (float) e->getDoubleAttribute ("tailMs", 500.0);
    s.depthDb = (float) e->getDoubleAttribute ("depthDb", 40.0);
    s.cleanPercent = (float) e->getDoubleAttribute ("cleanPercent", 55.0);
    return std::make_pair (e->getStringAttribute ("id").toStdString(), s);
}
} // namespace

// A track that is not a drum, and a kind the user chose, are attributes the
// released reader never reads: it takes such a track for the drum it
// guessed from its name, every other setting as it was; this version reads
// back all of it, and a chunk of the released version as it was.
TEST (StateChunk, KindsTheReleasedVersionHasNotAreReadByBothVersions)
{
    // `released` is the drum the older reader must see. For Drum::none it follows from the track's
    // name, snare for "OH L" and tom for "Tom 9"; a real drum is passed on as it is, chosen or
    // not.
    const struct
    {
        const char* id;
        Drum drum;
        bool chosen;
        Drum released;
    } cases[] = {
        { "OH L", Drum::none, false, Drum::snare },
        { "Tom 9", Drum::none, true, Drum::tom },
        { "Audio 07", Drum::snare, true, Drum::snare },
        { "Kick In", Drum::kick, false, Drum::kick },
    };
    for (const auto& c : cases)
    {
        auto s = settings (c.drum, 97.5f, 30.0f, 700.0f, 12.5f, 20.0f);
        s.drumChosen = c.chosen;
        juce::MemoryBlock chunk;
        StateChunk::write (juce::ValueTree ("QUORBLESTATE"), StateChunk::Track { c.id, s }, chunk);

        // What the older reader should end up with: the same five numbers, the substitute drum,
        // and no sign that the user chose it.
        auto older = s;
        older.drum = c.released;
        older.drumChosen = false;
        EXPECT_EQ (readTrackAsReleased (chunk), std::make_pair (std::string (c.id), older)) << c.id;

        QuorbleProcessor p;
        restore (p, chunk);
        EXPECT_EQ (p.pendingId, c.id);
        EXPECT_EQ (p.pendingSettings, s) << c.id;

        // The same track as the released version wrote it reads as it was.
        const auto released = rawChunk ("<QUORBLESTATE><Track id=\"" + std::string (c.id) + "\" drum=\""
                                        + std::to_string ((int) c.released) + "\" focusHz=\"97.5\" sensitivityDb=\"30.0\" "
                                        "tailMs=\"700.0\" depthDb=\"12.5\" cleanPercent=\"20.0\"/></QUORBLESTATE>");
        // Restored into the same processor, so the kind and the chosen flag of the chunk before
        // must not linger: "OH L" goes from Drum::none back to snare. The numbers in the text are
        // exact as floats, so they compare equal.
        restore (p, released);
        EXPECT_EQ (p.pendingSettings, older) << c.id;
    }
}
