// Track settings: the drum guess, the defaults, adopting restored settings and
// the solo.
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;
using quorble::Drum;

TEST (TrackSettings, GuessDrumFromName)
{
    const std::pair<const char*, Drum> cases[] = {
        { "Snare Bottom", Drum::snareBottom }, { "snare btm", Drum::snareBottom }, { "Snare Bot", Drum::snareBottom },
        { "Snare Top", Drum::snare }, { "BD 1", Drum::kick }, { "bd", Drum::kick }, { "Kick In", Drum::kick },
        { "Bass Drum", Drum::kick }, { "Big BD", Drum::kick }, { "Floor Tom", Drum::tom }, { "Rack 2", Drum::tom },
        { "Tom 1", Drum::tom }, { "track 3", Drum::tom }, { "", Drum::snare }, { "Snare Rack", Drum::tom },
    };
    for (const auto& [name, drum] : cases)
        EXPECT_EQ (quorbleara::guessDrum (name), drum) << name;
}

// A kind is only a guess while the name says none and the kind is still
// what the guess gave: the user is told to set it then.
TEST (TrackSettings, AKindIsAGuessWhileTheNameSaysNone)
{
    const struct
    {
        const char* name;
        Drum drum;
        bool guessed;
    } cases[] = {
        { "Audio 07", Drum::snare, true },  { "Audio 07", Drum::tom, false },     { "", Drum::snare, true },
        { "Snare Top", Drum::snare, false }, { "Kick In", Drum::kick, false },    { "Tom 1", Drum::tom, false },
        { "Kick In", Drum::snare, false },   { "track 3", Drum::tom, true },      { "track 3", Drum::kick, false },
        { "Rack 2", Drum::tom, false },      { "Snare Btm", Drum::snareBottom, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (quorbleara::kindIsGuessed (c.name, c.drum), c.guessed) << c.name << " as " << quorble::drumWord (c.drum);
    EXPECT_FALSE (quorbleara::drumNamed ("Audio 07").has_value());
    EXPECT_EQ (quorbleara::drumNamed ("snare top"), Drum::snare);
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
    restored.tailMs = 777.0f;

    doc.controller.adoptSettings ("Tom 1", restored);
    EXPECT_EQ (doc.controller.settingsRevision.load(), 1);
    EXPECT_EQ (doc.controller.getSettings ("Tom 1", Drum::snare).tailMs, 777.0f);
    EXPECT_TRUE (readLog().contains ("settings of 'Tom 1' brought back from the plug-in's own state"));

    clearLog();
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
    EXPECT_EQ (doc.controller.soloKey(), nullptr) << "no result yet: cleared";
    EXPECT_TRUE (doc.controller.soloId.empty());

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

    doc.controller.setSolo ("Gone");
    EXPECT_EQ (doc.controller.soloKey(), nullptr);
    EXPECT_TRUE (doc.controller.soloId.empty());

    doc.controller.setSolo ("Kick In");
    doc.controller.setSolo ("");
    EXPECT_EQ (doc.controller.soloKey(), nullptr);
}

TEST (TrackName, Cleaning)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Snare Top [0A1B2C3D]", "Snare Top" }, { "Kick [12345678]", "Kick" }, { "Tom [1a-2]", "Tom [1a-2]" },
        { "Kick [1234567G]", "Kick [1234567G]" }, { "Floor   ", "Floor" }, { "   ", "" },
        { "Snare Top [3F2A-11B7]", "Snare Top" }, { "Snare Top [12]", "Snare Top [12]" },
        { "Kick [abcdefab]", "Kick" }, { "Kick [abcdefgh]", "Kick [abcdefgh]" }, { "Tom [abcdefgz]", "Tom [abcdefgz]" }, { "Kick In   ", "Kick In" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (quorbleara::cleanTrackName (in), out) << in;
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
