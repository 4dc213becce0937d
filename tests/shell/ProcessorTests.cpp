// The plug-in processor: its track key, the editor's interface bound and
// unbound, the playhead guess, the bypass parameter, bus layouts, the pending
// restore and the state line. A scripted host binds the instances.
#include "shell/PluginProcessor.h"
#include "render/QuorblePlaybackRenderer.h"
#include "shell/StateChunk.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <regex>

using namespace testing_support;
using quorble::Drum;

namespace
{
/** A processor and a document. The document is declared last, so it is
    destroyed first and unbinds the processor before the processor goes. */
struct Session
{
    QuorbleProcessor processor;
    Document doc;

    arahost::ScriptedHost& host() { return doc.host; }
    quorbleara::QuorbleDocumentController& controller() { return doc.controller; }

    /** A bound instance on a track of the given name (one region over it). */
    arahost::ScriptedHost::Track bindOnTrack (const juce::String& name, int order = 0)
    {
        // The bind comes first because the region is handed to a role of the instance, and bind is
        // what gives the instance its roles. The source is 4800 samples at 48 kHz, so the track
        // holds 0.1 s of sound.
        auto track = host().addTrack (name, sine (100.0, 48000.0, 4800), 48000.0, order);
        host().bind (processor);
        host().assignRegion (processor, track.region);
        return track;
    }
};

juce::AudioBuffer<float> noise (int channels, int samples)
{
    // The fixed seed gives the same samples on every call and every run, so a failure can be
    // repeated. nextFloat lies in [0, 1), which the loop maps to [-1, 1): 0.25 becomes -0.5.
    juce::Random random (42);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return b;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The sizes are compared first, since the loop indexes b with the bounds of a. The samples are
    // then compared exactly, without a tolerance: one differing bit of audio counts as a change,
    // and a NaN is unequal even to itself.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

quorble::Settings someSettings()
{
    // These values have to differ from the defaults of every kind a test compares them with, above
    // all defaultSettings (Drum::tom), as the drum here is a tom too. Otherwise a restored value
    // could not be told from a guessed one. Each number is exact in a float, which suits the
    // EXPECT_EQ after a trip through the state chunk.
    quorble::Settings s;
    s.drum = Drum::tom;
    s.focusHz = 92.5f;
    s.sensitivityDb = 31.0f;
    s.tailMs = 640.0f;
    s.depthDb = 22.5f;
    s.cleanPercent = 12.0f;
    return s;
}

juce::MemoryBlock chunkWithTrack (const std::string& id, const quorble::Settings& s)
{
    // Builds the saved state of a track directly with StateChunk::write, so a test can feed a
    // processor a track id and settings that no instance in the test ever held.
    juce::MemoryBlock m;
    StateChunk::write (juce::ValueTree ("QUORBLESTATE"), StateChunk::Track { id, s }, m);
    return m;
}
} // namespace

//==============================================================================
TEST (Processor, FactoryIsTheDocumentControllers)
{
    // The pointers themselves are compared, not the contents: the scripted host is built from
    // factory(), so the tests drive the very object that the plug-in's entry point returns.
    const auto* f = createARAFactory();
    ASSERT_NE (f, nullptr);
    EXPECT_STREQ (f->plugInName, "Hushling");
    EXPECT_EQ (f, factory());
}

TEST (Processor, TrackKeyFromTheHostsNames)
{
    struct Case
    {
        const char* sequenceName;
        // Kept apart from an empty sequenceName: the rows with false are those where the region's
        // name is used, while the row of blanks has a name and stays with it.
        bool sequenceHasName;
        const char* regionName;
        int order;
        const char* name;
        // The key under which settings are stored. It equals the trimmed name, or "track " and the
        // order when that name is empty, so the row with order 5 expects "track 5". A suffix such
        // as [0A1B2C3D], eight hex digits in brackets, is cut off with the space before it;
        // [1234567G] stays because G is no hex digit.
        const char* id;
    };
    const Case cases[] = {
        { "Snare Top [0A1B2C3D]", true, "", 0, "Snare Top", "Snare Top" },
        { "Kick [12345678]", true, "", 1, "Kick", "Kick" },
        { "Tom [1a-2]", true, "", 2, "Tom [1a-2]", "Tom [1a-2]" },
        { "Kick [1234567G]", true, "", 3, "Kick [1234567G]", "Kick [1234567G]" },
        { "Floor   ", true, "", 4, "Floor", "Floor" },
        // A name of blanks still wins over the region's name: chosen before trimming.
        { "   ", true, "Region Name", 5, "", "track 5" },
        { "", false, "Rack Tom [ABCDEF12]", 6, "Rack Tom", "Rack Tom" },
        { "", false, "", 7, "", "track 7" },
    };

    for (const auto& c : cases)
    {
        // Every row gets its own document and processor, so no sequence or region of an earlier
        // row can affect the name. The objects are added one by one, because bindOnTrack can give
        // neither a region name nor a sequence without a name.
        Session s;
        auto* source = s.host().addSource ("take.wav", sine (100.0, 48000.0, 4800), 48000.0);
        auto* modification = s.host().addModification (source);
        auto* sequence = s.host().addSequence (c.sequenceName, c.order, c.sequenceHasName);
        auto* region = s.host().addRegion (modification, sequence, 0.0, 0.1, 0.0, 0.1, c.regionName);
        s.host().bind (s.processor);
        s.host().assignRegion (s.processor, region);

        const auto m = s.processor.mine();
        const auto label = std::string (c.sequenceName) + " / " + c.regionName;
        EXPECT_EQ (m.name, c.name) << label;
        EXPECT_EQ (m.id, c.id) << label;
        // The host and the plug-in hold separate objects for one sequence; plugIn() maps the
        // host's object to the plug-in's, which is the one mine() reports.
        EXPECT_EQ (m.sequence, plugIn (sequence)) << label;
    }
}

TEST (Processor, EditorRendererRegionsWhenThePlaybackRendererHasNone)
{
    Session s;
    auto track = s.host().addTrack ("Tom 2", sine (100.0, 48000.0, 4800), 48000.0, 3);
    // The instance gets all roles, but the region goes to the editor renderer alone. The playback
    // renderer therefore exists with an empty list, which is the case where allRegions() falls
    // back to the editor renderer's regions.
    s.host().bind (s.processor, arahost::ScriptedHost::allRoles);
    s.host().assignRegion (s.processor, track.region, arahost::ScriptedHost::editorRendererRole);

    EXPECT_EQ (s.processor.allRegions(), std::vector<juce::ARAPlaybackRegion*> { plugIn (track.region) });
    EXPECT_EQ (s.processor.mine().id, "Tom 2");

    // Once the playback renderer has regions, only those count.
    auto other = s.host().addTrack ("Kick", sine (60.0, 48000.0, 4800), 48000.0, 0);
    // The first region is not taken away from the editor renderer, so the single entry expected
    // below shows that the two lists are not merged.
    s.host().assignRegion (s.processor, other.region, arahost::ScriptedHost::playbackRendererRole);
    EXPECT_EQ (s.processor.allRegions(), std::vector<juce::ARAPlaybackRegion*> { plugIn (other.region) });
    EXPECT_EQ (s.processor.mine().id, "Kick");
}

TEST (Processor, ControllerIsFoundThroughAnyRole)
{
    using Ext = arahost::ScriptedHost;
    for (const unsigned roles : { (unsigned) Ext::editorViewRole, (unsigned) Ext::playbackRendererRole,
                                  (unsigned) Ext::editorRendererRole, (unsigned) Ext::allRoles })
    {
        // A new session for each set of roles, so the controller found can come only from the
        // roles bound in this pass. The check before the bind shows that it was not reachable
        // earlier.
        Session s;
        EXPECT_EQ (s.processor.findController(), nullptr);
        s.host().bind (s.processor, roles);
        EXPECT_EQ (s.processor.findController(), &s.controller()) << roles;
    }

    // Being bound does not imply having a controller: with no roles there is no renderer or view
    // to reach it through. Code that needs the controller must test the result of findController()
    // for null and not rely on isBoundToHost().
    Session noRoles;
    noRoles.host().bind (noRoles.processor, 0);
    EXPECT_TRUE (noRoles.processor.isBoundToHost());
    EXPECT_EQ (noRoles.processor.findController(), nullptr);
}

//==============================================================================
TEST (Processor, UnboundInstanceKeepsToItself)
{
    Session s;
    auto& p = s.processor;
    // The document does have a track, so the empty display below comes from the missing binding
    // and not from an empty document.
    s.host().addTrack ("Kick", sine (60.0, 48000.0, 4800), 48000.0, 0);

    const auto d = p.getDisplay();
    EXPECT_EQ (d.data, nullptr);
    EXPECT_EQ (d.sequence, nullptr);
    EXPECT_TRUE (d.id.empty());
    EXPECT_EQ (d.tracks, 0);
    EXPECT_EQ (d.tracksRead, 0);
    EXPECT_FALSE (d.analysing || d.listen || d.playhead.known || d.playhead.fresh || d.playhead.playing);
    EXPECT_TRUE (d.soloKey.empty());
    EXPECT_FALSE (p.isBoundToHost());
    EXPECT_TRUE (p.allRegions().empty());
    EXPECT_TRUE (p.mine().id.empty());

    // Unbound, the name "Kick" is not used for a guess: the answer is localSettings, still default
    // constructed here. Once bound, the same kind of key gives the defaults of its drum.
    EXPECT_EQ (p.getSettings ("Kick"), quorble::Settings());
    p.setSettings ("Kick", someSettings());
    EXPECT_EQ (p.localSettings, someSettings());
    EXPECT_EQ (p.getSettings ("Snare"), someSettings()) << "any key gives the local settings";
    EXPECT_TRUE (s.controller().settings.empty());
    EXPECT_EQ (s.controller().settingsRevision.load(), 0);

    p.setListen (true);
    p.setSolo ("Kick");
    p.seekTo (3.0);
    EXPECT_FALSE (s.controller().listen.load());
    EXPECT_TRUE (s.controller().soloId.empty());
    EXPECT_TRUE (s.host().seekRequests().empty());

    // Audio passes unchanged, bypassed or not.
    for (const bool bypassed : { false, true })
    {
        p.setBypassed (bypassed);
        p.prepareToPlay (48000.0, 256);
        const auto in = noise (2, 256);
        // processBlock works in place, so the input is kept aside for the comparison.
        auto buffer = in;
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        EXPECT_TRUE (sameSamples (buffer, in)) << bypassed;
        p.releaseResources();
    }
}

TEST (Processor, BoundInstanceWorksOnTheController)
{
    Session s;
    auto& p = s.processor;
    auto& c = s.controller();
    // The suffix is dropped from the key, so everything below addresses this track as "Floor Tom".
    auto track = s.bindOnTrack ("Floor Tom [0A1B2C3D]", 2);

    // Settings of a track nobody set: the defaults of the kind its name suggests.
    EXPECT_EQ (p.getSettings ("Floor Tom"), quorble::defaultSettings (Drum::tom));
    // No track of this name exists in the document; the guess is made from the key alone.
    EXPECT_EQ (p.getSettings ("Kick In"), quorble::defaultSettings (Drum::kick));
    EXPECT_EQ (p.getSettings (""), p.localSettings);

    // The counter is read here and compared relative to this value, so the test does not depend on
    // what binding and adding the track did to it. Each of the two stores below must raise it by
    // exactly one.
    const auto before = c.settingsRevision.load();
    p.setSettings ("Floor Tom", someSettings());
    EXPECT_EQ (c.settingsRevision.load(), before + 1);
    EXPECT_EQ (c.settings.at ("Floor Tom"), someSettings());
    EXPECT_EQ (p.localSettings, someSettings());
    EXPECT_EQ (p.getSettings ("Floor Tom"), someSettings());

    auto changed = someSettings();
    changed.tailMs = 900.0f;
    p.setSettings ("Floor Tom", changed);
    EXPECT_EQ (c.settingsRevision.load(), before + 2);
    EXPECT_EQ (c.settings.at ("Floor Tom").tailMs, 900.0f);

    p.setSettings ("", quorble::defaultSettings (Drum::kick));
    EXPECT_EQ (c.settingsRevision.load(), before + 2) << "an empty key stays local";
    EXPECT_EQ (p.localSettings, quorble::defaultSettings (Drum::kick));

    p.setListen (true);
    EXPECT_TRUE (c.listen.load());
    p.setListen (false);
    EXPECT_FALSE (c.listen.load());

    p.seekTo (2.5);
    EXPECT_EQ (s.host().seekRequests(), std::vector<double> { 2.5 });

    // The display mirrors the controller and the instance's own track.
    int laneKey = 0;
    auto results = std::make_shared<quorbleara::Results>();
    results->display.lanes.resize (1);
    results->display.lanes[0].id = "Floor Tom";
    results->display.lanes[0].key = &laneKey;
    c.setResults (results);
    c.trackCount = 3;
    c.measuredTrackCount = 2;
    c.analysing = true;
    p.setSolo ("Floor Tom");
    p.setListen (true);

    const auto d = p.getDisplay();
    EXPECT_EQ (d.data.get(), &results->display);
    EXPECT_EQ (d.sequence, plugIn (track.sequence));
    EXPECT_EQ (d.id, "Floor Tom");
    EXPECT_EQ (d.tracks, 3);
    EXPECT_EQ (d.tracksRead, 2);
    EXPECT_TRUE (d.analysing);
    EXPECT_TRUE (d.listen);
    EXPECT_EQ (d.soloKey, "Floor Tom");
    EXPECT_EQ (c.soloKey(), &laneKey);

    // The snapshot keeps the result alive after the controller moved on.
    c.setResults (nullptr);
    results.reset();
    ASSERT_NE (d.data, nullptr);
    EXPECT_EQ (d.data->lanes.at (0).id, "Floor Tom");
}

TEST (Processor, SeekWithoutAHostPlaybackControllerDoesNothing)
{
    // Declared before the host, in the same order as in Session, so that the host is destroyed
    // first.
    QuorbleProcessor p;
    arahost::ScriptedHost::Options options;
    options.providePlaybackController = false;
    arahost::ScriptedHost host (factory(), options);
    host.bind (p);
    p.seekTo (1.0);
    EXPECT_TRUE (host.seekRequests().empty());
}

//==============================================================================
TEST (Processor, PlayheadGuessByAgeOfTheReport)
{
    // The clock is passed in, so each row sets an exact age without waiting. At age 50 the
    // position is 96000 / 48000 + 0.05 = 2.05 s; at 300 the advance is held to 0.1 s, giving 2.1
    // s. From 700 ms on the report is stale and the position stays at 2.0 s, neither fresh nor
    // playing.
    struct Case
    {
        double rate;
        bool playing;
        juce::uint32 ageMs;
        bool known, fresh, playingNow;
        double seconds;
    };
    // The report is at sample 96000: 2 s at 48 kHz.
    const Case cases[] = {
        { 0.0, true, 10, false, false, false, 0.0 },      // no sample rate: nothing known
        { 48000.0, true, 700, true, false, false, 2.0 },  // exactly 700 ms: stale
        { 48000.0, true, 699, true, true, true, 2.1 },    // advanced, but at most 0.1 s
        { 48000.0, true, 50, true, true, true, 2.05 },
        { 48000.0, true, 300, true, true, true, 2.1 },
        { 48000.0, false, 50, true, true, false, 2.0 },   // stopped: not advanced
        { 48000.0, true, 0, true, true, true, 2.0 },
    };

    Document doc;
    auto& c = doc.controller;
    const juce::uint32 reportMs = 0xfffffff0u; // ages cross the counter's wrap
    for (const auto& k : cases)
    {
        c.playheadSample = 96000;
        c.playheadRate = k.rate;
        c.playheadPlaying = k.playing;
        c.playheadReportMs = reportMs;
        // With an age of 50 the sum wraps: 0xfffffff0 + 50 gives 34. The age comes out right only
        // if it is an unsigned 32-bit difference, 34 - 0xfffffff0 = 50; comparing the two times
        // directly would put the report in the future.
        const auto p = QuorbleProcessor::playheadFrom (&c, [&] { return reportMs + k.ageMs; });
        EXPECT_EQ (p.known, k.known) << k.ageMs;
        EXPECT_EQ (p.fresh, k.fresh) << k.ageMs;
        EXPECT_EQ (p.playing, k.playingNow) << k.ageMs;
        EXPECT_NEAR (p.seconds, k.seconds, 1e-9) << k.ageMs;
    }

    const auto none = QuorbleProcessor::playheadFrom (nullptr, [] { return 0u; });
    EXPECT_FALSE (none.known || none.fresh || none.playing);
    EXPECT_EQ (none.seconds, 0.0);
}

TEST (Processor, PlayheadNowReadsTheBoundControllersReport)
{
    Session s;
    s.host().bind (s.processor);
    auto& c = s.controller();
    c.playheadSample = 44100;
    c.playheadRate = 44100.0;
    // A stopped playhead is not advanced by the age of its report, so the result is exactly 44100
    // / 44100 = 1 s however many milliseconds the real clock moves on, as long as the report is
    // still fresh.
    c.playheadPlaying = false;
    c.playheadReportMs = juce::Time::getMillisecondCounter();

    const auto p = s.processor.playheadNow();
    EXPECT_TRUE (p.known && p.fresh);
    EXPECT_FALSE (p.playing);
    EXPECT_EQ (p.seconds, 1.0);
    EXPECT_EQ (s.processor.getDisplay().playhead.seconds, 1.0);
}

TEST (Processor, BypassReachesTheRendererBeforeEveryBlock)
{
    Session s;
    auto& p = s.processor;
    s.bindOnTrack ("Kick", 0);
    auto* renderer = p.getPlaybackRenderer<quorbleara::QuorblePlaybackRenderer>();
    ASSERT_NE (renderer, nullptr);
    p.prepareToPlay (48000.0, 256);

    // Going on, off and on again shows that the flag is copied for each block in both directions,
    // and not just set once.
    for (const bool bypassed : { true, false, true })
    {
        p.setBypassed (bypassed);
        s.host().runOnAudioThread ([&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();
            juce::MidiBuffer midi;
            p.processBlock (buffer, midi);
        });
        EXPECT_EQ (renderer->bypassed, bypassed);
    }
    EXPECT_TRUE (p.stateLine().contains (" | audio blocks=arriving playing=no | ")) << p.stateLine();
    p.releaseResources();
}

TEST (Processor, AnEditorRendererLeavesThePlaybackAlone)
{
    // An instance that is also its track's editor renderer plays exactly
    // what an instance with the playback role alone plays.
    Document doc;
    auto track = doc.host.addTrack ("Kick", sine (100.0, 48000.0, 4800), 48000.0, 0);
    juce::AudioBuffer<float> played[2];
    const unsigned roles[] = { arahost::ScriptedHost::playbackRendererRole, arahost::ScriptedHost::allRoles };
    for (int i = 0; i < 2; ++i)
    {
        QuorbleProcessor p;
        ASSERT_TRUE (doc.host.bind (p, roles[i]));
        doc.host.assignRegion (p, track.region);
        // Reports a playing transport at sample 1000 on every call. The block of 256 samples then
        // lies inside the region's 4800, so both passes play the same stretch of the sine.
        struct Head : juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override
            {
                PositionInfo info;
                info.setIsPlaying (true);
                info.setTimeInSamples (1000);
                return info;
            }
        } head;
        p.setPlayHead (&head);
        // Set before prepareToPlay, so the processor is already offline when it prepares.
        p.setNonRealtime (true);
        p.prepareToPlay (48000.0, 256);
        played[i].setSize (2, 256);
        played[i].clear();
        juce::MidiBuffer midi;
        p.processBlock (played[i], midi);
        p.releaseResources();
        // Here the document outlives the processor, the reverse of Session, so the binding is
        // undone by hand before p is destroyed at the end of the pass.
        doc.host.unbind (p);
    }
    // Two silent buffers would also be equal. The buffers are cleared before the block, so this
    // level shows that the renderer really played.
    EXPECT_GT (played[0].getMagnitude (0, 256), 0.1f);
    EXPECT_TRUE (sameSamples (played[0], played[1]));
}

//==============================================================================
namespace
{
// Counts what a host would be told about the parameter. The empty audioProcessorChanged is needed
// because JUCE declares it pure virtual.
struct GestureCounter : juce::AudioProcessorListener
{
    int begins = 0, ends = 0, changes = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
};
} // namespace

TEST (Processor, BypassParameterAndItsGestures)
{
    QuorbleProcessor p;
    ASSERT_EQ (p.getParameters().size(), 1);
    EXPECT_EQ (p.getBypassParameter(), p.getParameters()[0]);
    EXPECT_EQ (p.getBypassParameter(), p.bypass);
    EXPECT_EQ (p.bypass->getParameterID(), "bypass");
    EXPECT_EQ (p.bypass->getName (32), "Bypass");
    EXPECT_FALSE (p.isBypassed());

    GestureCounter counter;
    p.addListener (&counter);

    struct Step { bool to; bool expected; int changes; };
    for (const auto& step : { Step { true, true, 1 }, Step { true, true, 0 }, Step { false, false, 1 }, Step { false, false, 0 } })
    {
        // Only the counts are reset; the object stays at the same address, so its registration as
        // a listener remains valid.
        counter = {};
        p.setBypassed (step.to);
        EXPECT_EQ (p.isBypassed(), step.expected);
        EXPECT_EQ (counter.begins, 1) << "the host sees the gesture even without a change";
        EXPECT_EQ (counter.ends, 1);
        EXPECT_EQ (counter.changes, step.changes);
    }

    // The host's own bypass moves the same parameter.
    p.getBypassParameter()->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (p.isBypassed());
    // The counter is declared after p and so is destroyed before it; p must not keep a pointer to
    // it.
    p.removeListener (&counter);
}

TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool ok; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    QuorbleProcessor p;
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
    for (const auto& c : cases)
    {
        // One bus each way, matching the processor's own number of buses: JUCE refuses a layout
        // with another count before asking the plug-in, which would hide the rule tested here. The
        // check does not apply the layout, so the rows do not affect each other.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

//==============================================================================
TEST (Processor, PendingRestoreWaitsForAController)
{
    Session s;
    auto& p = s.processor;
    auto& c = s.controller();

    for (const auto& id : { "Snare", "Floor Tom" })
    {
        // The chunk lives for one pass only, so the checks after the loop also show that the
        // pending values do not refer to its memory.
        const auto chunk = chunkWithTrack (id, someSettings());
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    }
    EXPECT_TRUE (p.pendingRestore);
    EXPECT_EQ (p.pendingId, "Floor Tom") << "a later chunk replaces the pending values";
    EXPECT_EQ (p.pendingSettings, someSettings());

    // The tests call the timer's callback themselves, so each tick happens at a known point and no
    // message loop has to run.
    p.timerCallback();
    EXPECT_TRUE (p.pendingRestore) << "no controller yet: stays pending";
    EXPECT_TRUE (c.settings.empty());

    s.bindOnTrack ("Floor Tom", 1);
    EXPECT_TRUE (c.settings.empty()) << "nothing is handed over before the tick";
    const auto before = c.settingsRevision.load();
    p.timerCallback();
    EXPECT_FALSE (p.pendingRestore);
    EXPECT_EQ (c.settings.at ("Floor Tom"), someSettings());
    EXPECT_EQ (c.settingsRevision.load(), before + 1);
    EXPECT_EQ (c.settings.count ("Snare"), 0u);
}

TEST (Processor, RestoredSettingsNeverOverrideTheDocuments)
{
    Session s;
    auto& p = s.processor;
    s.bindOnTrack ("Floor Tom", 1);
    // Gives the document its own entry for the track before the chunk arrives. The tick must then
    // leave that entry alone and still clear pendingRestore, so the values are dropped and not
    // offered again on a later tick.
    p.setSettings ("Floor Tom", quorble::defaultSettings (Drum::tom));

    const auto chunk = chunkWithTrack ("Floor Tom", someSettings());
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    p.timerCallback();
    EXPECT_FALSE (p.pendingRestore);
    EXPECT_EQ (s.controller().settings.at ("Floor Tom"), quorble::defaultSettings (Drum::tom));
}

TEST (Processor, StateChunkCarriesTheTrackOnlyWhenKnown)
{
    // Tells two cases apart: a chunk that cannot be read fails the test, while a readable one
    // without a track gives nullopt. EXPECT is used because ASSERT returns without a value, which
    // a lambda with a result does not allow.
    auto trackOf = [] (QuorbleProcessor& p) -> std::optional<StateChunk::Track>
    {
        juce::MemoryBlock m;
        p.getStateInformation (m);
        const auto contents = StateChunk::read (m.getData(), (int) m.getSize());
        EXPECT_TRUE (contents.has_value());
        return contents.has_value() ? contents->track : std::nullopt;
    };

    Session s;
    EXPECT_FALSE (trackOf (s.processor).has_value()) << "unbound";
    s.host().bind (s.processor);
    EXPECT_FALSE (trackOf (s.processor).has_value()) << "bound without regions";

    auto track = s.host().addTrack ("Kick In [0A1B2C3D]", sine (60.0, 48000.0, 4800), 48000.0, 0);
    s.host().assignRegion (s.processor, track.region);
    auto t = trackOf (s.processor);
    ASSERT_TRUE (t.has_value());
    EXPECT_EQ (t->id, "Kick In");
    EXPECT_EQ (t->settings, quorble::defaultSettings (Drum::kick)) << "defaults guessed from the name";

    s.processor.setSettings ("Kick In", someSettings());
    t = trackOf (s.processor);
    ASSERT_TRUE (t.has_value());
    EXPECT_EQ (t->settings, someSettings());
}

//==============================================================================
TEST (Processor, StateLine)
{
    Session s;
    auto& p = s.processor;
    EXPECT_EQ (p.stateLine(), "bound=no roles= regions=0");

    s.bindOnTrack ("Kick", 0);
    const auto* renderer = p.getPlaybackRenderer<quorbleara::QuorblePlaybackRenderer>();
    ASSERT_NE (renderer, nullptr);
    s.controller().trackCount = 4;
    s.controller().measuredTrackCount = 1;
    // The last part is taken from the renderer itself, so this test fixes how the line is put
    // together but not the renderer's wording.
    EXPECT_EQ (p.stateLine(), "bound=yes roles=audio window regions=1 tracks=4 read=1 | audio blocks=none yet playing=no | "
                                  + renderer->describe());
    s.controller().analysing = true;
    EXPECT_TRUE (p.stateLine().startsWith ("bound=yes roles=audio window regions=1 tracks=4 read=1 (analysing) | audio blocks="))
        << p.stateLine();

    Session viewOnly;
    // Without a playback renderer the line ends after the track counts; the part from " | " on is
    // missing.
    viewOnly.host().bind (viewOnly.processor, arahost::ScriptedHost::editorViewRole);
    EXPECT_EQ (viewOnly.processor.stateLine(), "bound=yes roles=window regions=0 tracks=0 read=0");

    Session audioOnly;
    audioOnly.host().bind (audioOnly.processor, arahost::ScriptedHost::playbackRendererRole);
    // The two spaces are intended: the word "audio" brings its own space behind it, which
    // separates it from "window" when both roles are there and remains when it stands alone.
    EXPECT_TRUE (audioOnly.processor.stateLine().startsWith ("bound=yes roles=audio  regions=0 tracks=0 read=0 | "))
        << audioOnly.processor.stateLine();
}

TEST (Processor, StateLineIsLoggedWhenItChanges)
{
    Session s;
    auto& p = s.processor;
    clearLog();
    // Counts whole messages. The two spaces that follow the time stamp are part of the match, so a
    // line that merely ends in the same words is not counted.
    auto count = [] (const juce::String& text)
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (readLog()))
            n += line.endsWith ("  " + text) ? 1 : 0;
        return n;
    };

    p.timerCallback();
    p.timerCallback();
    EXPECT_EQ (count ("bound=no roles= regions=0"), 1);

    s.host().bind (s.processor, arahost::ScriptedHost::editorViewRole);
    p.timerCallback();
    p.timerCallback();
    EXPECT_EQ (count ("bound=yes roles=window regions=0 tracks=0 read=0"), 1);
    EXPECT_EQ (p.lastStateLine, "bound=yes roles=window regions=0 tracks=0 read=0");
}

TEST (Processor, CreationBindingAndClosingLines)
{
    // The log is emptied before the processor is made, since its constructor already writes the
    // first of the three lines.
    clearLog();
    Document doc;
    auto p = std::make_unique<QuorbleProcessor>();
    // Bound directly rather than through the host, so the instance may go
    // while bound, as it does when the user removes the plug-in.
    p->bindToARA (doc.host.documentControllerRef(), arahost::ScriptedHost::allRoles,
                  arahost::ScriptedHost::playbackRendererRole | arahost::ScriptedHost::editorViewRole);
    // Destroys the instance while it is still bound and the document still exists; this writes the
    // closing line.
    p.reset();

    // The controller writes its own lines; these are the instance's, in order.
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (readLog().trimEnd()))
        if (line.contains ("  plug-in created") || line.contains ("  bound to") || line.contains ("  closing:"))
            lines.add (line);
    // The indexing below needs exactly three lines. In the second, the editor renderer reads "no"
    // although the host knows all roles, because only the playback renderer and the editor view
    // were assigned.
    ASSERT_EQ (lines.size(), 3) << readLog();
    // The build date has the form of the compiler's __DATE__, which pads a day below 10 with a
    // space, hence [ \d]\d for the day: both " 5" and "15" match.
    const std::regex created (R"(\d{1,2}:\d\d:\d\d  plug-in created \(build [A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d\), running as .+)");
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), created)) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("  bound to the host's ARA document: playback renderer yes, editor renderer no, editor view yes"))
        << lines[1];
    // No block was processed between creation and removal, so the closing line has no playback to
    // report.
    EXPECT_TRUE (lines[2].contains ("  closing: not played yet")) << lines[2];
}
