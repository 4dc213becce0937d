// The whole editor drawn headless over a hand-made analysis, in both themes.
// The pictures are kept under build/test-artifacts/editor for a person to
// look at; a few pixels are checked against the palette.
#include "host/RoleOnlyInstance.h"
#include "editor/QuorbleEditor.h"
#include "shell/UserOptions.h"
#include "FakeEditorHost.h"

#include <gtest/gtest.h>

using editortest::FakeEditorHost;

namespace
{
/** A drum kit of four mics over 30 s: hits every half second on the kick,
    refused bleed on the snare bottom, and a tom whose audio is not read. */
std::shared_ptr<const quorble::DisplayData> kit()
{
    std::vector<quorble::DisplayLane::Mark> kicks, snares, bottoms;
    for (int i = 0; i < 60; ++i)
    {
        kicks.push_back ({ i * 0.5, i % 7 == 3 ? (int32_t) quorble::louderElsewhere : (int32_t) quorble::kept });
        snares.push_back ({ i * 0.5 + 0.25, i % 5 == 0 ? (int32_t) quorble::tooQuiet : (int32_t) quorble::kept });
        bottoms.push_back ({ i * 0.5 + 0.25, i % 2 == 0 ? (int32_t) quorble::kept : (int32_t) quorble::notThisDrum });
    }
    auto kick = editortest::lane ("Kick In", "Kick In", 30.0, kicks);
    kick.settings = quorble::defaultSettings (quorble::Drum::kick);
    kick.hitCount = 52;
    kick.pitchHz = 58.3f;
    kick.louderCount = 8;
    auto snare = editortest::lane ("Snare Top", "Snare Top", 30.0, snares);
    snare.settings = quorble::defaultSettings (quorble::Drum::snare);
    snare.hitCount = 48;
    snare.pitchHz = 212.0f;
    snare.quietCount = 12;
    snare.louderCount = 3;
    auto bottom = editortest::lane ("Snare Bottom", "Snare Bottom", 30.0, bottoms);
    bottom.settings = quorble::defaultSettings (quorble::Drum::snareBottom);
    for (auto& l : bottom.levels)
        l -= 8.0f;
    quorble::DisplayLane tom;
    tom.id = "Tom 1";
    tom.name = "Tom 1";
    tom.message = "No audio read on this track yet.";
    return editortest::data ({ kick, snare, bottom, tom }, 30.0);
}

void keep (const juce::Image& img, const juce::String& name)
{
    auto file = editortest::artifactsFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (img, out));
}

class EditorPictures : public ::testing::TestWithParam<bool>
{
};
} // namespace

TEST_P (EditorPictures, TheEditorOverAKitOfFourMics)
{
    const bool dark = GetParam();
    family::setHelpOn (true);
    FakeEditorHost host;
    host.dark = dark;
    host.display.data = kit();
    host.display.id = "Kick In";
    host.display.tracks = 4;
    host.display.tracksRead = 3;
    host.display.soloKey = "Snare Bottom";
    host.display.playhead = { true, true, false, 12.0 };
    host.settings["Snare Top"] = quorble::defaultSettings (quorble::Drum::snare);

    arahost::RoleOnlyInstance processor;
    QuorbleEditor editor (processor, host);
    editor.setSize (800, 696);
    auto& content = editor.content;
    content.pickTrack ("Snare Top");
    content.holdTracker.held = &content.depth; // the user holds the depth knob
    content.timerCallback();

    const auto img = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    keep (img, dark ? "editor-dark.png" : "editor-light.png");

    // The lanes were drawn: a name pill for each lane, the picked one in the accent colour.
    ASSERT_EQ (content.lanes.pills.size(), 8u);
    const auto& p = content.lookAndFeel.getPalette();
    const auto pill = content.lanes.pills[3].bounds.translated ((float) content.lanes.getX(), (float) content.lanes.getY());
    EXPECT_EQ (img.getPixelAt ((int) pill.getX() + 4, (int) pill.getCentreY()), p.accent);
    EXPECT_EQ (content.lanes.caption, "DEPTH  40 dB");

    // A narrow and a wide window, to see the layout hold.
    editor.setSize (640, 560);
    content.timerCallback();
    keep (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f),
          dark ? "editor-small-dark.png" : "editor-small-light.png");

    // Not bound: the lanes say so instead of drawing.
    host.bound = false;
    host.display = {};
    content.timerCallback();
    keep (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f),
          dark ? "editor-unbound-dark.png" : "editor-unbound-light.png");
    content.holdTracker.held = nullptr;
}

INSTANTIATE_TEST_SUITE_P (Themes, EditorPictures, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? std::string ("Dark") : std::string ("Light"); });
