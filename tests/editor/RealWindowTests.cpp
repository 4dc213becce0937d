// The editor in a real window on an X display, over the analysed demo kit,
// driven by real mouse events (xdotool). Screenshots of the screen are kept
// under build/test-artifacts/editor for a person to look at.
//
// Needs an X display: tests/support/run-real-window.sh starts `Xvfb :99` and
// runs it. Without a usable display, or without xdotool, it skips and says why.
#include "demo/DemoKit.h"
#include "editor/QuorbleEditor.h"
#include "shell/PluginProcessor.h"
#include "support/RealWindow.h"
#include "support/TestHelpers.h"
#include "FakeEditorHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace testing_support;
using namespace realwindow;

namespace
{
juce::AudioBuffer<float> bufferOf (const std::vector<float>& samples)
{
    juce::AudioBuffer<float> b (1, (int) samples.size());
    b.copyFrom (0, 0, samples.data(), (int) samples.size());
    return b;
}

/** The analysed demo kit with one bound instance on the snare top track.
    The document is declared after the processor, so it unbinds it first. */
struct KitSession
{
    QuorbleProcessor processor;
    Document doc;
    quorble::demo::DemoTake take = quorble::demo::DemoKit::render (44100.0, 7, 12.0);

    bool analyse()
    {
        std::vector<arahost::ScriptedHost::Track> tracks;
        for (size_t i = 0; i < take.tracks.size(); ++i)
            tracks.push_back (doc.host.addTrack (take.tracks[i].name, bufferOf (take.tracks[i].samples),
                                                 take.sampleRate, (int) i));
        doc.host.bind (processor);
        doc.host.assignRegion (processor, tracks[1].region);
        if (! doc.measureAll())
            return false;
        return arahost::ScriptedHost::runMessageThreadUntil ([&] {
            doc.tick();
            return doc.controller.currentResults() != nullptr && ! doc.controller.analysing.load();
        }, 60000);
    }
};

/** The processor's editor in a window of its own at the screen's top left,
    as a host shows it. */
std::unique_ptr<juce::AudioProcessorEditor> showEditorOf (QuorbleProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
    window->setTopLeftPosition (0, 0);
    window->addToDesktop (0);
    window->setVisible (true);
    window->toFront (false);
    pump (800);
    return window;
}
} // namespace

TEST (RealWindow, PickSoloAndKnobByRealMouseOverTheDemoKit)
{
    const auto why = whyNoRealWindow();
    if (why.isNotEmpty())
        GTEST_SKIP() << "real-window test skipped: " << why;

    KitSession s;
    ASSERT_TRUE (s.analyse());
    const auto data = s.processor.getDisplay().data;
    ASSERT_NE (data, nullptr);
    for (const auto& lane : data->lanes)
        EXPECT_TRUE (std::any_of (lane.marks.begin(), lane.marks.end(), [] (auto& m) { return m.kind == quorble::kept; }))
            << lane.name << " has no kept hits to show";

    auto window = showEditorOf (s.processor);
    auto& editor = dynamic_cast<QuorbleEditor&> (*window);
    auto& content = editor.content;

    ASSERT_TRUE (content.lanes.hasLanes());
    ASSERT_EQ (content.lanes.pills.size(), 2 * s.take.tracks.size()) << "the lanes were not painted";
    const auto own = content.currentId();

    // The name of the first lane (the kick) picks it; nothing is soloed or sought.
    const auto kickName = content.lanes.pills[1];
    ASSERT_FALSE (kickName.solo);
    clickAt (content.lanes, kickName.bounds.getCentre());
    EXPECT_EQ (content.pickedId, kickName.id);
    EXPECT_NE (content.currentId(), own);
    EXPECT_TRUE (s.doc.host.seekRequests().empty());
    EXPECT_EQ (s.processor.getDisplay().soloKey, "");

    // Its S solos it, for every instance.
    clickAt (content.lanes, content.lanes.pills[0].bounds.getCentre());
    pump (200);
    EXPECT_EQ (s.processor.getDisplay().soloKey, kickName.id);
    EXPECT_EQ (content.lanes.soloKey, kickName.id);

    // Dragging the sensitivity knob up writes the picked track's settings,
    // and the poll leaves the knob alone while it is held.
    const auto before = s.processor.getSettings (kickName.id).sensitivityDb;
    const auto knob = content.sensitivity.getScreenBounds().getCentre();
    ASSERT_TRUE (run ({ "xdotool", "mousemove", juce::String (knob.x), juce::String (knob.y), "sleep", "0.1",
                        "mousedown", "1", "sleep", "0.1", "mousemove", juce::String (knob.x),
                        juce::String (knob.y - 20), "sleep", "0.1", "mousemove", juce::String (knob.x),
                        juce::String (knob.y - 60) }));
    pump (400);
    EXPECT_EQ (content.lanes.captionKind, 1) << "the held knob's caption is shown on the lane";
    screenshot (editortest::artifactsFolder().getChildFile ("window-light.png"), editor.getScreenBounds());
    ASSERT_TRUE (run ({ "xdotool", "mouseup", "1" }));
    pump (300);
    const auto after = s.processor.getSettings (kickName.id).sensitivityDb;
    EXPECT_GT (after, before);
    EXPECT_EQ (content.sensitivity.getValue(), (double) after);

    // A click in the lanes asks the host to move the playhead.
    clickAt (content.lanes, { content.lanes.getWidth() * 0.5f, 60.0f });
    EXPECT_EQ (s.doc.host.seekRequests().size(), 1u);

    // The theme button switches to dark.
    clickAt (content.themeButton, content.themeButton.getLocalBounds().getCentre().toFloat());
    pump (300);
    EXPECT_TRUE (content.lookAndFeel.isDark());
    run ({ "xdotool", "mousemove", "5", "5" });
    pump (300);
    screenshot (editortest::artifactsFolder().getChildFile ("window-dark.png"), editor.getScreenBounds());

    s.processor.setDarkMode (false);
    window.reset();
}

// In a host without ARA (a plain VST3 or LV2 host) the editor says what it
// needs, and what acts on the analysis shows that it can do nothing: a knob
// dragged and the drum switch clicked with the real pointer change nothing,
// while the theme button still works. The picture goes to
// build/test-artifacts/editor/without-ara.png.
TEST (RealWindow, WithoutAraTheControlsThatNeedTheAnalysisAreDisabled)
{
    const auto why = whyNoRealWindow();
    if (why.isNotEmpty())
        GTEST_SKIP() << "real-window test skipped: " << why;

    QuorbleProcessor processor;
    ASSERT_FALSE (processor.isBoundToHost());
    auto window = showEditorOf (processor);
    auto& editor = dynamic_cast<QuorbleEditor&> (*window);
    auto& content = editor.content;

    EXPECT_TRUE (content.lanes.messageText().contains ("no ARA")) << content.lanes.messageText();
    const auto sensitivity = content.sensitivity.getValue();
    const auto knob = content.sensitivity.getScreenBounds().getCentre();
    ASSERT_TRUE (run ({ "xdotool", "mousemove", juce::String (knob.x), juce::String (knob.y), "sleep", "0.1", "mousedown", "1",
                        "sleep", "0.1", "mousemove", juce::String (knob.x), juce::String (knob.y - 60), "sleep", "0.1",
                        "mouseup", "1" }));
    pump (300);
    EXPECT_EQ (content.sensitivity.getValue(), sensitivity) << "a disabled knob turned";
    const auto drum = content.drumSwitch.selected;
    clickAt (content.drumSwitch, { content.drumSwitch.getWidth() - 20.0f, content.drumSwitch.getHeight() / 2.0f });
    EXPECT_EQ (content.drumSwitch.selected, drum) << "a disabled switch picked";

    run ({ "xdotool", "mousemove", "5", "5" });
    pump (300);
    screenshot (editortest::artifactsFolder().getChildFile ("without-ara.png"), editor.getScreenBounds());

    clickAt (content.themeButton, content.themeButton.getLocalBounds().getCentre().toFloat());
    pump (300);
    EXPECT_TRUE (content.lookAndFeel.isDark()) << "the theme button works without ARA";
    processor.setDarkMode (false);
    window.reset();
}
