// Track settings: the drum guess, the defaults, adopting restored settings and
// the solo.
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;
using quorble::Drum;

// The names engineers write, and what each says: case, separators, track
// numbers and takes do not matter. A name that says nothing is a snare,
// guessed; one that says it is no close drum mic is not a drum.
TEST (TrackSettings, GuessDrumFromName)
{
    const Drum kick = Drum::kick, snare = Drum::snare, bottom = Drum::snareBottom, tom = Drum::tom, none = Drum::none;
    const struct
    {
        const char* name;
        std::optional<Drum> named;
        bool floorTom = false;
    } cases[] = {
        // Kick.
        { "Kick In", kick }, { "Kick Out", kick }, { "K", kick }, { "BD", kick }, { "BD 1", kick }, { "bd", kick },
        { "Big BD", kick }, { "Kik", kick }, { "Sub", kick }, { "Kick Sub", kick }, { "Bass Drum", kick },
        { "BassDrum", kick }, { "01 Kick", kick }, { "Kick In.L", kick }, { "KICK_IN", kick }, { "SubKick", kick },
        // Snare top.
        { "Snare Top", snare }, { "SN", snare }, { "Snr", snare }, { "SD", snare }, { "Snare T", snare },
        { "snare top", snare }, { "Snare Top-take2", snare }, { "SnareTop", snare },
        // Snare bottom.
        { "Snare Bottom", bottom }, { "snare btm", bottom }, { "Snare Bot", bottom }, { "Snare B", bottom },
        { "Snr Btm", bottom }, { "SnB", bottom }, { "SNB", bottom }, { "Bot", bottom }, { "Bottom", bottom },
        { "Snare 2 Bottom", bottom }, { "SD_Btm_03", bottom },
        // Toms.
        { "Tom 1", tom }, { "T1", tom }, { "T4", tom }, { "Rack 2", tom }, { "Rack", tom }, { "Hi Tom", tom },
        { "Mid Tom", tom }, { "Lo Tom", tom }, { "Tom 1_03", tom }, { "Snare Rack", tom }, { "Tom Bottom", tom },
        { "Floor Tom", tom, true }, { "FT", tom, true }, { "Floor", tom, true }, { "Flr", tom, true }, { "Flr 2", tom, true },
        // No close drum mic.
        { "OH L", none }, { "OH R", none }, { "OHL", none }, { "Overheads", none }, { "Room", none }, { "Room L", none },
        { "Amb", none }, { "Ambience", none }, { "Hat", none }, { "HH", none }, { "Hi-Hat", none }, { "HiHat", none },
        { "Ride", none }, { "Crash", none }, { "Cymbals", none }, { "Bass", none }, { "Bass DI", none }, { "BassDI", none },
        { "Sub Bass", none }, { "DI", none }, { "Gtr", none }, { "Guitar L", none }, { "Keys", none }, { "Piano", none },
        { "Vox", none }, { "Lead Vocal", none }, { "BVs", none }, { "Click", none }, { "01 Click", none },
        { "Tamb", none },
        // Names that say nothing.
        { "Audio 07", std::nullopt }, { "", std::nullopt }, { "track 3", std::nullopt }, { "Take 2", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto reading = quorbleara::readTrackName (c.name);
        EXPECT_EQ (reading.drum, c.named) << c.name;
        EXPECT_EQ (reading.floorTom, c.floorTom) << c.name;
        EXPECT_EQ (quorbleara::guessDrum (c.name), c.named.value_or (snare)) << c.name;
        EXPECT_EQ (*reading.notDrum != 0, c.named == none) << c.name;
    }
    EXPECT_STREQ (quorbleara::readTrackName ("OH L").notDrum, "overhead");
    EXPECT_STREQ (quorbleara::readTrackName ("Bass DI").notDrum, "bass");
}

// A kind is only a guess while the name says none, the kind is still what
// the guess gave and the user did not choose it: the user is told to set it
// then.
TEST (TrackSettings, AKindIsAGuessWhileTheNameSaysNone)
{
    const struct
    {
        const char* name;
        Drum drum;
        bool chosen, guessed;
    } cases[] = {
        { "Audio 07", Drum::snare, false, true },  { "Audio 07", Drum::tom, false, false },
        { "", Drum::snare, false, true },          { "Snare Top", Drum::snare, false, false },
        { "Kick In", Drum::kick, false, false },   { "Tom 1", Drum::tom, false, false },
        { "Kick In", Drum::snare, false, false },  { "track 3", Drum::snare, false, true },
        { "track 3", Drum::kick, false, false },   { "Rack 2", Drum::tom, false, false },
        { "Snare Btm", Drum::snareBottom, false, false }, { "Audio 07", Drum::snare, true, false },
        { "OH L", Drum::none, false, false },      { "Audio 07", Drum::none, true, false },
    };
    for (const auto& c : cases)
    {
        auto s = quorble::defaultSettings (c.drum);
        s.drumChosen = c.chosen;
        EXPECT_EQ (quorbleara::kindIsGuessed (c.name, s), c.guessed) << c.name << " as " << quorble::drumWord (c.drum);
    }
}

// What a version that knows four drums reads for a track that is not one:
// the drum its name says besides, else a snare, as it guessed.
TEST (TrackSettings, ATrackThatIsNotADrumIsADrumOfFourForOlderReaders)
{
    const std::pair<const char*, Drum> cases[] = { { "OH L", Drum::snare }, { "Bass DI", Drum::snare },
                                                    { "Kick In", Drum::kick }, { "Floor OH", Drum::tom } };
    for (const auto& [name, older] : cases)
    {
        EXPECT_EQ (quorbleara::drumForFourKinds (name, Drum::none), older) << name;
        EXPECT_EQ (quorbleara::drumForFourKinds (name, Drum::snareBottom), Drum::snareBottom) << name;
    }
}

// The snare top a snare bottom takes its hits from: a snare whose name says
// so or whose kind the user chose, never one only guessed from a name that
// says nothing; of two, the better match by name.
TEST (TrackSettings, ASnareBottomPairsWithItsSnareTop)
{
    const auto as = [] (Drum drum, bool chosen = false)
    {
        auto s = quorble::defaultSettings (drum);
        s.drumChosen = chosen;
        return s;
    };
    using Tracks = std::vector<std::pair<std::string, quorble::Settings>>;
    const struct
    {
        Tracks tracks;
        std::vector<int> tops;
    } cases[] = {
        { { { "Snare Top", as (Drum::snare) }, { "Snare Bottom", as (Drum::snareBottom) } }, { -1, 0 } },
        // A guessed snare sorted first is no top; the named one is.
        { { { "Bass DI", as (Drum::snare) }, { "Audio 07", as (Drum::snare) }, { "Snare Top", as (Drum::snare) },
            { "Snare Bottom", as (Drum::snareBottom) } }, { -1, -1, -1, 2 } },
        // Only guessed: none to follow. Chosen by the user: followed.
        { { { "Audio 07", as (Drum::snare) }, { "Snare Bottom", as (Drum::snareBottom) } }, { -1, -1 } },
        { { { "Audio 07", as (Drum::snare, true) }, { "Snare Bottom", as (Drum::snareBottom) } }, { -1, 0 } },
        { { { "Kick In", as (Drum::snare) }, { "SnB", as (Drum::snareBottom) } }, { -1, 0 } },
        { { { "Snare Top", as (Drum::tom) }, { "Snare Bottom", as (Drum::snareBottom) } }, { -1, -1 } },
        // Two snares: each bottom its own top, whatever the order.
        { { { "Snare 1 Top", as (Drum::snare) }, { "Snare 2 Top", as (Drum::snare) }, { "Snare 2 Bottom", as (Drum::snareBottom) },
            { "Snare 1 Bottom", as (Drum::snareBottom) } }, { -1, -1, 1, 0 } },
        { { { "Snare 2 Bottom", as (Drum::snareBottom) }, { "Snare 2 Top", as (Drum::snare) }, { "Snare Top", as (Drum::snare) } },
          { 1, -1, -1 } },
        { { { "Snare Top", as (Drum::snare) }, { "Snare 2 Top", as (Drum::snare) }, { "Snare Bottom", as (Drum::snareBottom) } },
          { -1, -1, 0 } },
        { { { "Snare Top-take2", as (Drum::snare) }, { "Snare Top-take1", as (Drum::snare) }, { "Snare Btm-take1", as (Drum::snareBottom) } },
          { -1, -1, 1 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (quorbleara::snareTopsOf (c.tracks), c.tops) << c.tracks.back().first;
}

TEST (TrackSettings, DefaultsByKind)
{
    struct Row { Drum drum; float tail, clean; };
    for (const auto& row : { Row { Drum::kick, 400, 75 }, Row { Drum::snare, 500, 55 }, Row { Drum::tom, 1500, 75 },
                             Row { Drum::snareBottom, 500, 55 } })
    {
        const auto s = quorble::defaultSettings (row.drum);
        EXPECT_EQ (s.drum, row.drum);
        EXPECT_EQ (s.focusHz, 0.0f);
        EXPECT_EQ (s.sensitivityDb, 24.0f);
        EXPECT_EQ (s.tailMs, row.tail);
        EXPECT_EQ (s.depthDb, 40.0f);
        EXPECT_EQ (s.cleanPercent, row.clean);
    }

    Document doc;
    const auto s = doc.controller.getSettings ("Kick In", Drum::kick);
    EXPECT_EQ (s.tailMs, 400.0f);
    EXPECT_EQ (s.cleanPercent, 75.0f);
}

TEST (TrackSettings, AdoptOnlyFillsGaps)
{
    Document doc;
    clearLog();
    auto restored = quorble::defaultSettings (Drum::tom);
    // 777 is neither the tom's default tail of 900 nor the snare's 500, so reading it back proves
    // that it was adopted.
    restored.tailMs = 777.0f;

    doc.controller.adoptSettings ("Tom 1", restored);
    EXPECT_EQ (doc.controller.settingsRevision.load(), 1);
    // The snare passed here is only a fallback: the stored entry wins, otherwise the tail would be
    // 500.
    EXPECT_EQ (doc.controller.getSettings ("Tom 1", Drum::snare).tailMs, 777.0f);
    EXPECT_TRUE (readLog().contains ("settings of 'Tom 1' brought back from the plug-in's own state"));

    // Without this the first adoption's message would still be in the log and the last check would
    // fail.
    clearLog();
    // The second offer must change nothing: the tail stays 777, the revision stays 1 and no line
    // is logged.
    restored.tailMs = 100.0f;
    doc.controller.adoptSettings ("Tom 1", restored);
    EXPECT_EQ (doc.controller.settingsRevision.load(), 1);
    EXPECT_EQ (doc.controller.getSettings ("Tom 1", Drum::snare).tailMs, 777.0f);
    EXPECT_FALSE (readLog().contains ("brought back"));
}

// An instance's own copy of its track's hand edits fills in only with its
// settings, where the document held nothing for the track.
TEST (TrackSettings, AdoptedHandEditsComeOnlyWithAdoptedSettings)
{
    Document doc;
    const std::vector<quorble::HandEdit> edits { { "source-1", 480, quorble::handAdd } };
    doc.controller.adoptSettings ("Tom 1", quorble::defaultSettings (Drum::tom), edits);
    EXPECT_EQ (doc.controller.getHandEdits ("Tom 1"), edits);

    doc.controller.setSettings ("Kick", quorble::defaultSettings (Drum::kick));
    doc.controller.adoptSettings ("Kick", quorble::defaultSettings (Drum::kick), edits);
    EXPECT_TRUE (doc.controller.getHandEdits ("Kick").empty());
}

TEST (TrackSettings, SoloResolvesAgainstThePublishedLanes)
{
    Document doc;
    doc.controller.setSolo ("Kick In");
    // The name is looked up at the moment of the call and is not kept for results that arrive
    // later.
    EXPECT_EQ (doc.controller.soloKey(), nullptr) << "no result yet: cleared";
    EXPECT_TRUE (doc.controller.soloId.empty());

    // The two ints only lend distinct addresses to serve as lane keys; their values are not used.
    int kickKey = 0, snareKey = 0;
    auto r = std::make_shared<quorbleara::Results>();
    r->display.lanes.resize (2);
    r->display.lanes[0].id = "Kick In";
    r->display.lanes[0].key = &kickKey;
    r->display.lanes[1].id = "Snare";
    r->display.lanes[1].key = &snareKey;
    doc.controller.setResults (r);

    doc.controller.setSolo ("Snare");
    EXPECT_EQ (doc.controller.soloKey(), &snareKey);
    EXPECT_EQ (doc.controller.soloId, "Snare");

    // An unknown name also drops the solo that was on, rather than leaving "Snare" soloed.
    doc.controller.setSolo ("Gone");
    EXPECT_EQ (doc.controller.soloKey(), nullptr);
    EXPECT_TRUE (doc.controller.soloId.empty());

    // Solo a real lane first, so that the empty name has something to clear.
    doc.controller.setSolo ("Kick In");
    doc.controller.setSolo ("");
    EXPECT_EQ (doc.controller.soloKey(), nullptr);
}

TEST (TrackName, Cleaning)
{
    // A trailing bracket goes, with the space before it, when it holds eight hex digits in either
    // case, also when a dash splits them as in [3F2A-11B7]. Shorter ones such as [12] and [1a-2]
    // stay, and so does one with a single letter beyond F. Trailing spaces are trimmed, which can
    // leave an empty name.
    const std::pair<const char*, const char*> cases[] = {
        { "Snare Top [0A1B2C3D]", "Snare Top" }, { "Kick [12345678]", "Kick" }, { "Tom [1a-2]", "Tom [1a-2]" },
        { "Kick [1234567G]", "Kick [1234567G]" }, { "Floor   ", "Floor" }, { "   ", "" },
        { "Snare Top [3F2A-11B7]", "Snare Top" }, { "Snare Top [12]", "Snare Top [12]" },
        { "Kick [abcdefab]", "Kick" }, { "Kick [abcdefgh]", "Kick [abcdefgh]" }, { "Tom [abcdefgz]", "Tom [abcdefgz]" }, { "Kick In   ", "Kick In" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (quorbleara::cleanTrackName (in), out) << in;
    // The number is used only when the name is empty, so unnamed tracks still get a key.
    EXPECT_EQ (quorbleara::trackKey ("", 4), "track 4");
    EXPECT_EQ (quorbleara::trackKey ("Kick", 4), "Kick");
}

TEST (TrackName, KeysOfTracksOfOneNameAreToldApartByOrder)
{
    using Keys = std::vector<std::string>;
    const std::pair<Keys, Keys> cases[] = {
        { { "Kick", "Tom", "Tom", "Tom" }, { "Kick", "Tom", "Tom (2)", "Tom (3)" } },
        // A number another track is named by is passed over.
        { { "Tom", "Tom", "Tom (2)" }, { "Tom", "Tom (3)", "Tom (2)" } },
        { { "Tom (2)", "Tom", "Tom" }, { "Tom (2)", "Tom", "Tom (3)" } },
        { { "Kick", "Snare" }, { "Kick", "Snare" } },
        { {}, {} },
    };
    for (const auto& [keys, distinct] : cases)
        EXPECT_EQ (quorbleara::distinctTrackKeys (keys), distinct) << (keys.empty() ? std::string() : keys.back());
}
