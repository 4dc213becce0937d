// What our own hosts get beyond ARA: the door found through the host and
// what it tells and does, and a track of more than two channels played
// through its instance, Bypass and all.
#include "ara/OwnHostInterface.h"
#include "host/ChannelLayout.h"
#include "render/QuorblePlaybackRenderer.h"
#include "shell/PluginProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// At this rate a block of 512 samples lasts about 10.7 ms. renderAll and the four-channel test
// both use the pair, so rendered positions and sample indices share one clock.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** A kick's mic of `channels` channels (each quieter than the one before):
    three strokes over a faint noise floor, which the gate turns down. */
juce::AudioBuffer<float> kickTake (int channels)
{
    // 3.5 s make 168000 samples, which is 328 whole blocks and 64 samples over, so a render of the
    // take ends with a short block.
    const int length = (int) (3.5 * rate);
    juce::AudioBuffer<float> take (channels, length);
    // The fixed seed gives every call the same noise, so the first channel of a take is the same
    // however many channels are asked for.
    juce::Random random (7);
    for (int i = 0; i < length; ++i)
    {
        double stroke = 0.0;
        // Each stroke is cut off one second after it starts, which is when the next one begins, so
        // at most one of them adds to a sample. By then the decay has reached exp (-12.5), far
        // below the noise.
        for (const double at : { 0.5, 1.5, 2.5 })
            if (const double t = (double) i / rate - at; t >= 0.0 && t < 1.0)
                stroke += 0.6 * std::exp (-t / 0.08) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t);
        // Drawn once per sample and shared by all channels, so they differ in level only: channel
        // 3 is channel 0 times 0.4. The factor reaches zero at channel 5, so takes with more than
        // five channels would not suit this formula.
        const auto floor = 0.003f * (random.nextFloat() * 2.0f - 1.0f);
        for (int c = 0; c < channels; ++c)
            take.setSample (c, i, (float) (stroke + floor) * (1.0f - 0.2f * (float) c));
    }
    return take;
}

/** Plays the whole time line block by block, as the tool renders: one block
    of pre-roll thrown away, so that the result is taken up before the first
    sample that counts. `play` renders one block at a position. */
template <class Play>
juce::AudioBuffer<float> renderAll (int channels, int length, Play&& play)
{
    // The buffer's memory is not cleared when it is made; each part is cleared just before it is
    // rendered.
    juce::AudioBuffer<float> out (channels, length);
    juce::AudioBuffer<float> preRoll (channels, blockSize);
    play (preRoll, 0LL);
    for (int start = 0; start < length; start += blockSize)
    {
        // This block owns no samples: it points into `out`, so whatever `play` writes lands at
        // `start` without a copy. std::min shortens the last block, here to 64 samples, and keeps
        // it inside the buffer.
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), channels, start, std::min (blockSize, length - start));
        block.clear();
        play (block, (long long) start);
    }
    return out;
}

float rmsDb (const juce::AudioBuffer<float>& b, int channel, int start, int count)
{
    // Silence reads as -200 dB and not as minus infinity, so differences between two levels stay
    // finite.
    return juce::Decibels::gainToDecibels (b.getRMSLevel (channel, start, count), -200.0f);
}
} // namespace

//==============================================================================
TEST (OwnHost, TheDoorIsTheControllerFoundThroughTheHost)
{
    Document doc;
    auto* door = doc.host.specialisation<quorbleara::OwnHostInterface>();
    ASSERT_NE (door, nullptr);
    EXPECT_EQ (door, static_cast<quorbleara::OwnHostInterface*> (&doc.controller));

    // `pace` is a copy: changing its fields does nothing until setPace hands it back. The thread
    // count is read before that and again after it, 1 and then 3.
    auto pace = door->getPace();
    EXPECT_EQ (doc.controller.levelsPool->getNumThreads(), 1) << "a DAW's tracks are measured one at a time";
    pace.tickMs = 7;
    pace.levelsThreads = 3;
    door->setPace (pace);
    EXPECT_EQ (doc.controller.getPace().tickMs, 7);
    EXPECT_EQ (doc.controller.levelsPool->getNumThreads(), 3);

    // Two tracks measured side by side are both measured.
    doc.host.addTrack ("Kick In", kickTake (1), rate, 0);
    doc.host.addTrack ("Kick Out", kickTake (2), rate, 1);
    ASSERT_TRUE (doc.measureAll());
}

TEST (OwnHost, AnalysisStateTellsWhenTheResultIsSettledAndWhatWasUnread)
{
    Document doc;
    auto& door = static_cast<quorbleara::OwnHostInterface&> (doc.controller);
    // With no tracks at all the count would match, so it is the lack of a result that makes this
    // false.
    EXPECT_FALSE (door.analysisState().settledFor (0)) << "no result yet";

    doc.host.addTrack ("Kick In", kickTake (1), rate, 0);
    const auto result = doc.nextResult (nullptr);
    ASSERT_NE (result, nullptr);
    const auto state = door.analysisState();
    EXPECT_EQ (state.results, result);
    EXPECT_EQ (state.measuredTracks, 1);
    EXPECT_FALSE (state.analysing);
    EXPECT_TRUE (state.settledFor (1));
    EXPECT_FALSE (state.settledFor (2)) << "a track the document has not measured yet";
    EXPECT_TRUE (state.unreadTracks().empty());

    // A result that left a track out somewhere names it.
    auto incomplete = std::make_shared<quorbleara::Results> (*result);
    incomplete->incomplete = true;
    incomplete->lanes[0].unread = true;
    // The document has one track, so lane 0 is the kick's and its name is the one expected back.
    // The flags are set on a copy, which then takes the place of the controller's result.
    doc.controller.setResults (incomplete);
    EXPECT_EQ (door.analysisState().unreadTracks(), std::vector<std::string> { "Kick In" });
}

TEST (OwnHost, SettingsByTrackAndForgettingARemovedTrack)
{
    Document doc;
    auto& door = static_cast<quorbleara::OwnHostInterface&> (doc.controller);
    // The handles are kept because the sequence and the source are removed through them further
    // down.
    auto kick = doc.host.addTrack ("Kick In", kickTake (1), rate, 0);
    doc.host.addTrack ("Snare Top", kickTake (1), rate, 1);
    ASSERT_NE (doc.nextResult (nullptr), nullptr);

    auto s = door.getSettings ("Kick In", quorble::Drum::kick);
    EXPECT_EQ (s, quorble::defaultSettings (quorble::Drum::kick));
    s.tailMs = 321.0f;
    // Two calls must raise the count by exactly two, although the second one stores nothing but
    // default settings.
    const auto before = door.settingsChangeCount();
    door.setSettings ("Kick In", s);
    door.setSettings ("Snare Top", quorble::defaultSettings (quorble::Drum::snare));
    EXPECT_EQ (door.settingsChangeCount(), before + 2);
    // Asked with another drum on purpose: stored settings win, and the drum passed in does not
    // alter them.
    EXPECT_EQ (door.getSettings ("Kick In", quorble::Drum::snare), s);
    // The take is 3.5 s long with a stroke at 1.5 s, so the first edit finds audio and the one at
    // 30 s does not. The refused edit must leave nothing behind, hence the single hand edit
    // counted next.
    EXPECT_TRUE (door.editHitAt ("Kick In", 1.5, quorble::handRefuse));
    EXPECT_FALSE (door.editHitAt ("Kick In", 30.0, quorble::handRefuse)) << "no audio of the track there";
    ASSERT_EQ (doc.controller.getHandEdits ("Kick In").size(), 1u);
    doc.controller.setSolo ("Kick In");
    ASSERT_EQ (doc.controller.soloId, "Kick In");

    door.setListen (true);
    EXPECT_TRUE (doc.controller.listen.load());
    door.setListen (false);

    // The user removes the kick's track for good: the host takes it out of
    // the document, then tells the plug-in to forget it.
    {
        // The braces end the edit before forgetTrack is called, so the track is already out of the
        // document by then.
        arahost::ScriptedHost::EditScope edit (doc.host);
        doc.host.removeSequence (kick.sequence);
        doc.host.removeSource (kick.source);
    }
    // Counted after the removal, so that the increase checked below can come from forgetTrack
    // alone.
    const auto beforeForgetting = door.settingsChangeCount();
    door.forgetTrack ("Kick In");
    // The map is looked at directly, because getSettings gave an answer for the kick even before
    // any settings had been set.
    EXPECT_EQ (doc.controller.settings.count ("Kick In"), 0u);
    EXPECT_TRUE (doc.controller.getHandEdits ("Kick In").empty());
    EXPECT_TRUE (doc.controller.soloId.empty()) << "a solo on a track that is gone would silence the rest";
    EXPECT_EQ (doc.controller.soloLane.load(), nullptr);
    EXPECT_GT (door.settingsChangeCount(), beforeForgetting);
    EXPECT_EQ (doc.controller.settings.count ("Snare Top"), 1u) << "the other tracks keep theirs";
}

//==============================================================================
TEST (OwnHost, DiscreteLayoutsOfUpToEightChannelsOnlyWhenAsked)
{
    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    QuorbleProcessor p;
    // This must be checked before acceptDiscreteLayouts is called, since the same layout is
    // accepted afterwards.
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::discreteChannels (4), Set::discreteChannels (4))))
        << "a DAW is offered mono and stereo only";

    p.acceptDiscreteLayouts();
    for (int n = 3; n <= QuorbleProcessor::maxChannels; ++n)
        EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::discreteChannels (n), Set::discreteChannels (n)))) << n;
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::discreteChannels (9), Set::discreteChannels (9))));
    // Both counts are within the limit here; the layout is refused because input and output
    // differ. The 5.1 layout below has six channels, also within the limit, and is refused for its
    // named speakers.
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::discreteChannels (4), Set::discreteChannels (3))));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())))
        << "a speaker layout is no drum mic";
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));

    ASSERT_TRUE (p.setBusesLayout (arahost::trackLayout (4)));
    EXPECT_EQ (p.getMainBusNumInputChannels(), 4);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 4);
}

TEST (OwnHost, AFourChannelTrackPlaysThroughItsProcessorBypassedOrGated)
{
    constexpr int channels = 4;
    Document doc;
    const auto take = kickTake (channels);
    const int length = take.getNumSamples();
    const auto track = doc.host.addTrack ("Kick In", take, rate, 0);

    QuorbleProcessor instance;
    // Without this call the four-channel layout would be refused on the next line.
    instance.acceptDiscreteLayouts();
    ASSERT_TRUE (instance.setBusesLayout (arahost::trackLayout (channels)));
    ASSERT_TRUE (doc.host.bind (instance));
    doc.host.assignRegion (instance, track.region);
    ASSERT_NE (doc.nextResult (nullptr), nullptr);

    OfflineHead head;
    instance.setPlayHead (&head);
    instance.setNonRealtime (true);
    doc.host.prepare (instance, rate, blockSize);
    juce::MidiBuffer midi;
    // Both renders of the instance go through here. The play head has to be moved before
    // processBlock, which takes its place on the time line from it.
    const auto throughProcessor = [&] (juce::AudioBuffer<float>& block, long long position)
    {
        head.position = position;
        instance.processBlock (block, midi);
    };

    // The gated render, as the instance's renderer plays it when driven on
    // its own (the way tracks of more channels were rendered before).
    QuorbleProcessor direct;
    // Bound as a playback renderer only. Its bus layout is left as it is, because the channel
    // count goes straight to the renderer's prepareToPlay.
    ASSERT_TRUE (doc.host.bind (direct, arahost::ScriptedHost::playbackRendererRole));
    doc.host.assignRegion (direct, track.region);
    auto* renderer = direct.getPlaybackRenderer<quorbleara::QuorblePlaybackRenderer>();
    ASSERT_NE (renderer, nullptr);
    renderer->prepareToPlay (rate, blockSize, channels, juce::AudioProcessor::ProcessingPrecision::singlePrecision,
                             juce::ARARenderer::AlwaysNonRealtime::yes);
    const auto gated = renderAll (channels, length, [&] (juce::AudioBuffer<float>& block, long long position)
    {
        OfflineHead at;
        at.position = position;
        renderer->processBlock (block, juce::AudioProcessor::Realtime::no, *at.getPosition());
    });
    renderer->releaseResources();

    instance.setBypassed (true);
    // renderAll hands in cleared blocks, so a match with the take shows that the bypassed instance
    // plays the region's own audio and does not just pass its input on. The second render starts
    // over from position 0, and the pre-roll block absorbs that jump.
    const auto bypassed = renderAll (channels, length, throughProcessor);
    instance.setBypassed (false);
    const auto played = renderAll (channels, length, throughProcessor);

    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < length; ++i)
        {
            // ASSERT ends the test at the first sample that differs; otherwise one fault could
            // report up to 168000 samples for each channel.
            ASSERT_NEAR (bypassed.getSample (c, i), take.getSample (c, i), 1e-6f) << "bypassed: channel " << c << " at " << i;
            ASSERT_NEAR (played.getSample (c, i), gated.getSample (c, i), 1e-6f) << "gated: channel " << c << " at " << i;
        }
        // The stroke stays, and somewhere between the strokes the floor is
        // turned down: the gate did act on every channel.
        const int window = (int) (0.05 * rate);
        // A window is 2400 samples, and this one starts at sample 72000 with the second stroke.
        EXPECT_NEAR (rmsDb (played, c, (int) (1.5 * rate), window), rmsDb (take, c, (int) (1.5 * rate), window), 1.0);
        float mostTakenDb = 0.0f;
        // The take divides into 70 such windows. One of them turned down by more than 10 dB is
        // enough, so the test does not depend on where exactly the gate closes.
        for (int start = 0; start + window <= length; start += window)
            mostTakenDb = std::max (mostTakenDb, rmsDb (take, c, start, window) - rmsDb (played, c, start, window));
        EXPECT_GT (mostTakenDb, 10.0f) << "channel " << c;
    }

    doc.host.release (instance);
    // `head` is declared after `instance` and so is destroyed before it; the pointer is cleared
    // while it is still valid. Both processors are unbound while `doc` is still alive.
    instance.setPlayHead (nullptr);
    doc.host.unbind (direct);
    doc.host.unbind (instance);
}
