// The app's window without an X display or an audio device: it opens, says
// in its bar that it cannot play, and everything else works; keys and drops
// reach it; its picture goes to build/test-artifacts/app.
#include "AppTestKit.h"

#include "app/lib/AppWindow.h"
#include "shell/PluginProcessor.h"

namespace
{
juce::File artifacts()
{
    auto dir = juce::File (HUSHLING_BINARY_DIR).getChildFile ("test-artifacts").getChildFile ("app");
    dir.createDirectory();
    return dir;
}
} // namespace

TEST (AppWindow, WithoutAnAudioDeviceEverythingButPlayingWorks)
{
    const auto dir = apptest::freshFolder ("app-nodevice");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 4.0);
    auto settings = hushlingapp::openAppSettings();
    juce::AudioDeviceManager devices;   // never opened: no device

    hushlingapp::MainComponent content (devices, *settings, "no audio device could be opened");
    content.setSize (1000, 760);
    EXPECT_EQ (content.getEditor(), nullptr);

    // The folder opens; the bar says why nothing plays, and space does nothing.
    ASSERT_TRUE (content.open ({ kit[0].getParentDirectory() })) << content.banner.getText();
    ASSERT_NE (content.getEditor(), nullptr);
    ASSERT_TRUE (apptest::waitForAnalysis (content.getSession()));
    arahost::ScriptedHost::runMessageThread (100);
    EXPECT_TRUE (content.status.getText().contains ("No audio device: playing is off")) << content.status.getText();
    EXPECT_FALSE (content.playButton.isEnabled());
    EXPECT_TRUE (content.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (content.getSession().isPlaying());

    // Seeking still moves the playhead, and Home brings it back.
    content.getSession().instance (0)->seekTo (2.0);
    EXPECT_NEAR (content.getSession().positionSeconds(), 2.0, 1e-4);
    EXPECT_TRUE (content.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_EQ (content.getSession().positionSeconds(), 0.0);

    // Export, cancelled: nothing written, and said so.
    content.showExport();
    ASSERT_TRUE (content.exportPanel.isVisible());
    const auto out = dir.getChildFile ("out");
    content.exportPanel.folder.setText (out.getFullPathName());
    // The Cancel button's click arrives while the export runs the message loop.
    juce::Timer::callAfterDelay (1, [&] { content.exportPanel.cancel.triggerClick(); });
    content.runExport();
    EXPECT_EQ (content.banner.getText(), "Export cancelled: nothing was written");
    EXPECT_FALSE (content.exportPanel.isVisible());
    EXPECT_TRUE (! out.isDirectory() || out.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());

    // A project and audio files dropped together: refused, nothing changes.
    content.filesDropped ({ dir.getChildFile ("x.hushling").getFullPathName(), kit[0].getFullPathName() }, 10, 10);
    EXPECT_TRUE (content.banner.getText().contains ("a project opens on its own")) << content.banner.getText();
    EXPECT_EQ (content.getSession().trackCount(), 6);

    const auto picture = content.createComponentSnapshot (content.getLocalBounds());
    juce::FileOutputStream png (artifacts().getChildFile ("app-no-device.png"));
    png.setPosition (0);
    png.truncate();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
    dir.deleteRecursively();
}
