// Tracks that are no close drum mic in a document: overheads, a room mic, a
// hat mic, a bass DI and a vocal beside the synthetic kit take part in
// nothing (every drum's result is what it is without them), an instance on
// one passes its audio through and its editor says why, until the user picks
// a drum for it. A snare bottom follows
// the snare top its name names, never a snare only guessed.
#include "support/SessionTracks.h"
#include "support/TestHelpers.h"
#include "demo/DemoKit.h"
#include "editor/QuorbleEditorContent.h"
#include "editor/SummaryText.h"
#include "host/ChannelLayout.h"
#include "render/QuorblePlaybackRenderer.h"
#include "shell/PluginProcessor.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
constexpr double rate = 44100.0;
constexpr double seconds = 10.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> bufferOf (const std::vector<float>& samples)
{
    juce::AudioBuffer<float> b (1, (int) samples.size());
    b.copyFrom (0, 0, samples.data(), (int) samples.size());
    return b;
}

std::vector<juce::AudioBuffer<float>> micsOf (const quorble::demo::DemoTake& take)
{
    std::vector<juce::AudioBuffer<float>> mics;
    for (const auto& t : take.tracks)
        mics.push_back (bufferOf (t.samples));
    return mics;
}

struct Kit : Document
{
    quorble::demo::DemoTake take = quorble::demo::DemoKit::render (rate, 5, seconds);
    std::vector<arahost::ScriptedHost::Track> tracks;

    /** The kit's mics, after the other tracks given (first on the time line
        and in track order). */
    explicit Kit (const std::vector<OtherTrack>& others = {})
    {
        int order = 0;
        for (const auto& o : others)
            tracks.push_back (host.addTrack (o.name, o.audio, rate, order++));
        for (const auto& t : take.tracks)
            tracks.push_back (host.addTrack (t.name, bufferOf (t.samples), rate, order++));
    }

    const arahost::ScriptedHost::Track& track (const juce::String& name) const
    {
        for (const auto& t : tracks)
            if (name == t.sequence->getName())
                return t;
        ADD_FAILURE() << "no track " << name;
        return tracks.front();
    }

    std::shared_ptr<const quorbleara::Results> analyse() { return nextResult (controller.currentResults()); }
};

const quorble::DisplayLane* laneNamed (const quorbleara::Results& r, const std::string& id, size_t* index = nullptr)
{
    for (size_t i = 0; i < r.display.lanes.size(); ++i)
        if (r.display.lanes[i].id == id)
        {
            if (index != nullptr)
                *index = i;
            return &r.display.lanes[i];
        }
    return nullptr;
}

/** A track's result whole: its stretches, hits and gain curves. */
void expectSameResult (const quorbleara::Results& a, const quorbleara::Results& b, const std::string& id)
{
    size_t i = 0, j = 0;
    ASSERT_NE (laneNamed (a, id, &i), nullptr) << id;
    ASSERT_NE (laneNamed (b, id, &j), nullptr) << id;
    const auto& x = a.lanes[i];
    const auto& y = b.lanes[j];
    ASSERT_EQ (x.stretches.size(), y.stretches.size()) << id;
    for (size_t s = 0; s < x.stretches.size(); ++s)
    {
        const auto& p = x.stretches[s];
        const auto& q = y.stretches[s];
        EXPECT_EQ (p.start, q.start) << id;
        EXPECT_EQ (p.count, q.count) << id;
        EXPECT_EQ (p.out.pitchHz, q.out.pitchHz) << id;
        ASSERT_EQ (p.out.hits.size(), q.out.hits.size()) << id;
        for (size_t h = 0; h < p.out.hits.size(); ++h)
        {
            EXPECT_EQ (p.out.hits[h].sample, q.out.hits[h].sample) << id;
            EXPECT_EQ (p.out.hits[h].verdict, q.out.hits[h].verdict) << id;
        }
        EXPECT_TRUE (p.out.gain == q.out.gain) << id << ": the gate differs";
        EXPECT_TRUE (p.out.plan.gains == q.out.plan.gains) << id << ": the clean plan differs";
    }
}
} // namespace

TEST (NotADrum, TheRestOfASessionTakesPartInNothingAndPlaysAsItComes)
{
    Kit alone;
    const auto without = alone.analyse();
    ASSERT_NE (without, nullptr);

    const auto others = otherTracksOf (micsOf (alone.take), rate);
    Kit doc (others);
    QuorbleProcessor overhead;
    ASSERT_TRUE (doc.host.bind (overhead));
    doc.host.assignRegion (overhead, doc.track ("OH L").region);
    overhead.setNonRealtime (true);
    overhead.setBusesLayout (arahost::monoOrStereoLayout (1));
    doc.host.prepare (overhead, rate, blockSize);

    const auto with = doc.analyse();
    ASSERT_NE (with, nullptr);
    ASSERT_EQ (with->display.lanes.size(), 12u);
    for (const auto& t : alone.take.tracks)
        expectSameResult (*without, *with, t.name);

    for (const auto& o : others)
    {
        const auto id = o.name.toStdString();
        size_t i = 0;
        const auto* lane = laneNamed (*with, id, &i);
        ASSERT_NE (lane, nullptr) << id;
        EXPECT_EQ (lane->settings.drum, quorble::Drum::none) << id;
        EXPECT_EQ (lane->notDrum, o.nameSays);
        EXPECT_TRUE (lane->hasLevels) << "its mic is shown";
        EXPECT_TRUE (lane->marks.empty()) << id;
        EXPECT_TRUE (with->lanes[i].notADrum);
        EXPECT_TRUE (with->lanes[i].stretches.empty()) << id << " has no gate";
        EXPECT_EQ (QuorbleLanesView::pillText (*lane), o.name.toUpperCase() + juce::String::fromUTF8 (" \xc2\xb7 NOT A DRUM"));
        EXPECT_TRUE (quorble::laneSummaryText (*lane).startsWith (o.name.toUpperCase() + " (not a drum: its name says "
                                                                  + o.nameSays + "): left out of the analysis"))
            << quorble::laneSummaryText (*lane);
    }

    // The instance on the overhead plays it as it came, and its editor
    // shows the kind its name gives.
    const auto played = renderOffline (overhead, (long long) (seconds * rate), blockSize);
    const auto& in = others.front().audio;
    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ (played[(size_t) i], in.getSample (0, i)) << "at sample " << i;
    auto* renderer = dynamic_cast<quorbleara::QuorblePlaybackRenderer*> (overhead.getPlaybackRenderer());
    ASSERT_NE (renderer, nullptr);
    EXPECT_TRUE (renderer->describe().startsWith ("not a drum: played as it comes;")) << renderer->describe();
    {
        QuorbleEditorContent editor (overhead);
        editor.timerCallback();
        EXPECT_EQ (editor.drumSwitch.selected, 4);
        EXPECT_EQ (editor.drumSwitch.labels[4], "Not a drum");

        // Listening, nothing is taken out of it: silence.
        overhead.setListen (true);
        const auto listened = renderOffline (overhead, (long long) (rate), blockSize);
        EXPECT_TRUE (std::all_of (listened.begin(), listened.end(), [] (float v) { return v == 0.0f; }));
        overhead.setListen (false);

        // A drum picked for it: it is analysed and gated from then on.
        editor.drumSwitch.userPicked (3);
        const auto s = doc.controller.getSettings ("OH L", quorble::Drum::none);
        EXPECT_EQ (s.drum, quorble::Drum::tom);
        EXPECT_TRUE (s.drumChosen);
    }
    const auto picked = doc.analyse();
    ASSERT_NE (picked, nullptr);
    size_t i = 0;
    ASSERT_NE (laneNamed (*picked, "OH L", &i), nullptr);
    EXPECT_FALSE (picked->lanes[i].notADrum);
    EXPECT_FALSE (picked->lanes[i].stretches.empty());
    doc.host.release (overhead);
    doc.host.unbind (overhead);
}

// The snare bottom takes the hits of the snare top, not of a track sorted
// first that is only guessed to be a snare; with no top it finds its own,
// and its summary says so.
TEST (NotADrum, TheSnareBottomFollowsItsTopNotAGuessedSnare)
{
    auto audio07 = [] (const Kit& k) { return bufferOf (k.take.tracks[3].samples); }; // a tom's mic, named so it says nothing
    Kit probe;
    Kit doc ({ { "Audio 07", "", audio07 (probe) } });
    const auto r = doc.analyse();
    ASSERT_NE (r, nullptr);
    const auto* top = laneNamed (*r, "Snare Top");
    const auto* bottom = laneNamed (*r, "Snare Bottom");
    const auto* guessed = laneNamed (*r, "Audio 07");
    ASSERT_TRUE (top != nullptr && bottom != nullptr && guessed != nullptr);
    EXPECT_TRUE (guessed->kindGuessed);
    EXPECT_FALSE (bottom->noSnareTop);
    ASSERT_FALSE (keptMarks (*top).empty());
    EXPECT_EQ (keptMarks (*bottom), keptMarks (*top));

    // Without its top, beside the guessed snare: its own hits.
    {
        const auto snareTop = doc.track ("Snare Top");
        arahost::ScriptedHost::EditScope edit (doc.host);
        doc.host.removeSequence (snareTop.sequence);
        doc.host.removeSource (snareTop.source);
    }
    const auto alone = doc.analyse();
    ASSERT_NE (alone, nullptr);
    const auto* own = laneNamed (*alone, "Snare Bottom");
    ASSERT_NE (own, nullptr);
    EXPECT_TRUE (own->noSnareTop);
    EXPECT_NE (keptMarks (*own), keptMarks (*laneNamed (*alone, "Audio 07")));
    EXPECT_TRUE (quorble::laneSummaryText (*own).startsWith ("SNARE BOTTOM (no snare top to follow: gated on its own hits): "))
        << quorble::laneSummaryText (*own);
}
