/*
 * Checks the CSV of hits and the MIDI file of kept hits against one small made-up result, then
 * checks which notes drums get. twoTracks builds that result, and both export tests read it, so a
 * change to its hits moves the expected values in both. The last test needs no hits: tomPlaces
 * ranks the lanes by pitch, and midiNoteFor turns each lane's drum and place into a note.
 */
#include "tool/lib/HitsCsv.h"
#include "tool/lib/KeptHitsMidi.h"

#include <gtest/gtest.h>

using namespace quorble;

namespace
{
// Fills display.lanes (names, drums) and lanes (hits) in step, so that one index means the same
// track in both.
quorbleara::Results twoTracks()
{
    quorbleara::Results r;
    // The comma makes the CSV quote the first name; the second must stay bare.
    const char* names[] = { "Kick, In", "Tom 1" };
    const Drum drums[] = { Drum::kick, Drum::tom };
    for (int i = 0; i < 2; ++i)
    {
        DisplayLane lane;
        lane.name = names[i];
        lane.settings = defaultSettings (drums[i]);
        r.display.lanes.push_back (lane);

        quorbleara::Results::Lane l;
        quorbleara::Results::Stretch s;
        s.start = 48000; // the stretch starts at 1 s
        s.out.sampleRate = 48000.0;
        for (int v = 0; v < 4; ++v)
        {
            Hit h;
            // Counted from the start of the stretch: 2400 samples at 48000 Hz are 0.05 s, so the
            // hits fall at 1.05, 1.10, 1.15 and 1.20 s of the file.
            h.sample = 2400 * (v + 1);
            h.verdict = v;
            h.levelDb = -6.5f;
            // For v = 0 the product is a negative zero, which the CSV must still print as 0.00,
            // with no minus sign.
            h.relDb = -1.25f * (float) v;
            h.otherDb = -30.0f;
            h.shapeDist = 0.125f;
            // One hit alone, the tom's second, is marked by hand.
            h.hand = i == 1 && v == 1 ? quorble::handKeep : quorble::handNone;
            s.out.hits.push_back (h);
        }
        l.stretches.push_back (s);
        r.lanes.push_back (l);
    }
    return r;
}
} // namespace

TEST (HitsCsv, HeaderVerdictWordsAndFileTime)
{
    const auto lines = juce::StringArray::fromLines (hitsCsv (twoTracks()).trimEnd());
    // One header and 2 x 4 hits. The trimEnd above keeps a final line break from counting as one
    // more line.
    ASSERT_EQ (lines.size(), 9);
    EXPECT_EQ (lines[0], "track,seconds,verdict,level_db,rel_db,other_db,shape_dist,by_hand");
    EXPECT_EQ (lines[1], "\"Kick, In\",1.0500,kept,-6.50,0.00,-30.00,0.125,0");
    EXPECT_TRUE (lines[2].startsWith ("\"Kick, In\",1.1000,quiet,"));
    EXPECT_TRUE (lines[3].startsWith ("\"Kick, In\",1.1500,louder,"));
    EXPECT_TRUE (lines[4].startsWith ("\"Kick, In\",1.2000,shape,"));
    EXPECT_TRUE (lines[5].startsWith ("Tom 1,1.0500,kept,"));
    EXPECT_TRUE (lines[6].endsWith (",1")) << "decided by hand";
    EXPECT_TRUE (lines[7].endsWith (",0"));
}

TEST (KeptHitsMidi, KeptHitsOnlyWithGeneralMidiNotes)
{
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE (keptHitsMidi (twoTracks()).writeTo (bytes));

    juce::MidiFile back;
    // With false the stream reads straight from bytes, without a copy, so bytes must outlive it.
    juce::MemoryInputStream in (bytes.getData(), bytes.getDataSize(), false);
    ASSERT_TRUE (back.readFrom (in));
    ASSERT_EQ (back.getNumTracks(), 3); // tempo, then one per audio track
    // Time stamps are in ticks until this call; the comparison with 1.05 needs seconds.
    back.convertTimestampTicksToSeconds();

    // The only tom ranks first among the toms, hence 48.
    const int notes[] = { 36, 48 };
    for (int t = 0; t < 2; ++t)
    {
        std::vector<juce::MidiMessage> ons;
        for (const auto* e : *back.getTrack (t + 1))
            if (e->message.isNoteOn())
                ons.push_back (e->message);
        ASSERT_EQ (ons.size(), 1u) << "only the kept hit";
        EXPECT_EQ (ons[0].getNoteNumber(), notes[t]);
        EXPECT_EQ (ons[0].getChannel(), 10);
        EXPECT_EQ (ons[0].getVelocity(), 127);
        EXPECT_NEAR (ons[0].getTimeStamp(), 1.05, 0.001);
    }

    EXPECT_EQ (midiNoteFor (Drum::tom, 1), 45);
    EXPECT_EQ (midiNoteFor (Drum::tom, 2), 43);
    // Places past the last tom note stay on the lowest one.
    EXPECT_EQ (midiNoteFor (Drum::tom, 9), 41);
    EXPECT_EQ (midiNoteFor (Drum::snareBottom, 0), 38);
    EXPECT_EQ (midiVelocity (-12.0f), 64); // half of 127, rounded
    // Never 0, because MIDI takes a note-on with velocity 0 as a note-off.
    EXPECT_EQ (midiVelocity (-200.0f), 1);
}

TEST (KeptHitsMidi, TomsTakeTheirNotesFromHighToLowByPitch)
{
    // Each case: the lanes in track order, as drum and found pitch (0: none
    // found); the notes they get.
    struct Lane
    {
        Drum drum;
        float pitchHz;
    };
    const struct
    {
        const char* what;
        std::vector<Lane> lanes;
        std::vector<int> notes;
    } cases[] = {
        { "alphabetical: floor tom first", { { Drum::tom, 66.0f }, { Drum::tom, 120.0f }, { Drum::tom, 91.0f }, { Drum::tom, 86.0f } }, { 41, 48, 45, 43 } },
        { "kit order", { { Drum::tom, 120.0f }, { Drum::tom, 91.0f }, { Drum::tom, 86.0f }, { Drum::tom, 66.0f } }, { 48, 45, 43, 41 } },
        { "other drums between", { { Drum::kick, 58.0f }, { Drum::tom, 80.0f }, { Drum::snare, 196.0f }, { Drum::tom, 150.0f } }, { 36, 45, 38, 48 } },
        { "a tie keeps track order", { { Drum::tom, 100.0f }, { Drum::tom, 100.0f }, { Drum::tom, 140.0f } }, { 45, 43, 48 } },
        { "no pitch: keeps its place", { { Drum::tom, 0.0f }, { Drum::tom, 80.0f }, { Drum::tom, 150.0f } }, { 48, 43, 45 } },
        { "five toms: the lowest two share 41", { { Drum::tom, 60.0f }, { Drum::tom, 70.0f }, { Drum::tom, 80.0f }, { Drum::tom, 90.0f }, { Drum::tom, 100.0f } }, { 41, 41, 43, 45, 48 } },
    };
    for (const auto& c : cases)
    {
        std::vector<DisplayLane> lanes;
        for (const auto& l : c.lanes)
        {
            DisplayLane lane;
            lane.settings = defaultSettings (l.drum);
            lane.pitchHz = l.pitchHz;
            lanes.push_back (lane);
        }
        // One place per lane, other drums included, so places and lanes share an index. With
        // pitches 0, 80 and 150 the first lane holds on to 48, and the two others share out 45 and
        // 43 by pitch.
        const auto places = tomPlaces (lanes);
        std::vector<int> notes;
        for (size_t i = 0; i < lanes.size(); ++i)
            notes.push_back (midiNoteFor (lanes[i].settings.drum, places[i]));
        EXPECT_EQ (notes, c.notes) << c.what;
    }
}
