// The app's window without an X display or an audio device: it opens, says
// in its bar that it cannot play, and everything else works; keys and drops
// reach it; its picture goes to build/test-artifacts/app.
#include "AppTestKit.h"

#include "app/lib/AppWindow.h"
#include "editor/QuorbleEditor.h"
#include "editor/QuorbleEditorContent.h"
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
    // From its first paint on, the editor knows it has its document: it never
    // says this host has no ARA.
    EXPECT_FALSE (dynamic_cast<QuorbleEditor&> (*content.getEditor()).content.lanes.messageText().startsWith ("Not connected"));
    ASSERT_TRUE (apptest::waitForAnalysis (content.getSession()));
    arahost::ScriptedHost::runMessageThread (100);
    EXPECT_TRUE (content.bar.status.getText().contains ("No audio device: playing is off")) << content.bar.status.getText();
    EXPECT_FALSE (content.bar.playButton.isEnabled());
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

    // The extra files asked for stay asked for, the next time and the next start.
    content.showExport();
    EXPECT_FALSE (content.exportPanel.hits.getToggleState());
    content.exportPanel.hits.triggerClick();
    arahost::ScriptedHost::runMessageThread (50);   // a click arrives as a message
    content.exportPanel.setVisible (false);
    content.showExport();
    EXPECT_TRUE (content.exportPanel.hits.getToggleState());
    EXPECT_FALSE (content.exportPanel.midi.getToggleState());
    content.exportPanel.setVisible (false);
    {
        hushlingapp::MainComponent next (devices, *settings, "no audio device could be opened");
        ASSERT_TRUE (next.open ({ kit[0] }));
        next.showExport();
        EXPECT_TRUE (next.exportPanel.hits.getToggleState()) << "forgotten by the next start";
    }

    // A project and audio files dropped together: refused, nothing changes.
    content.filesDropped ({ dir.getChildFile ("x.hushling").getFullPathName(), kit[0].getFullPathName() }, 10, 10);
    EXPECT_TRUE (content.banner.getText().contains ("a project opens on its own")) << content.banner.getText();
    EXPECT_EQ (content.getSession().trackCount(), 6);

    const auto picture = content.createComponentSnapshot (content.getLocalBounds());
    juce::FileOutputStream png (artifacts().getChildFile ("app-no-device.png"));
    png.setPosition (0);
    png.truncate();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));

    // Tracks never changed close at once: New has nothing to ask.
    EXPECT_TRUE (content.keyPressed (juce::KeyPress ('n', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (content.getSession().trackCount(), 0) << "New asked to save tracks never changed";
    dir.deleteRecursively();
}

// The smallest window holds its layout with a big session's sixteen mics, in
// both themes: every control in view, the lanes scrolled to the last one, the
// same smallest size whatever the tracks. JUCE's own windows (file choosers,
// alerts, menus, text boxes) take the theme's colours with readable text.
TEST (AppWindow, TheSmallestWindowHoldsItsLayoutAndDialogsFollowTheTheme)
{
    const auto dir = apptest::freshFolder ("app-layout");
    const auto kit = apptest::writeMics (dir.getChildFile ("kit"), 16);
    auto settings = hushlingapp::openAppSettings();
    juce::AudioDeviceManager devices;
    hushlingapp::MainComponent content (devices, *settings, "no audio device could be opened");
    content.setSize (1000, 760);
    const auto least = content.minimumSize();
    ASSERT_TRUE (content.open (kit)) << content.banner.getText();
    ASSERT_EQ (content.getSession().trackCount(), 16);
    ASSERT_TRUE (apptest::waitForAnalysis (content.getSession()));

    EXPECT_EQ (content.minimumSize(), least) << "the smallest window grew with the tracks";
    EXPECT_EQ (least, juce::Point<int> (640, 560 + content.barHeight + content.bannerHeight));
    auto& lanes = dynamic_cast<QuorbleEditor&> (*content.getEditor()).content.lanes;
    for (const bool dark : { false, true })
    {
        content.getSession().instance (0)->setDarkMode (dark);
        arahost::ScriptedHost::runMessageThread (100);
        for (const bool withBanner : { false, true })
        {
            if (withBanner)
                content.banner.show (hushlingapp::Banner::Kind::note, "a note");
            else
                content.banner.hide();
            content.setSize (least.x, least.y);
            content.resized();
            EXPECT_EQ (content.getWidth(), 640);
            for (const float scroll : { 0.0f, 1.0e6f })
            {
                lanes.scrollLanes (scroll);
                const auto problems = apptest::layoutProblems (content);
                EXPECT_TRUE (problems.isEmpty()) << (dark ? "dark" : "light") << (withBanner ? ", banner: " : ": ")
                                                 << problems.joinIntoString ("; ");
            }
            EXPECT_TRUE (lanes.laneBar.isVisible());
            ASSERT_FALSE (lanes.pills.empty());
            EXPECT_EQ (lanes.pills.back().id, content.getSession().track (15).id) << "the lanes do not reach the last track";
        }
        // Below the smallest size the editor would be cut.
        content.setSize (least.x, least.y - 1);
        EXPECT_FALSE (apptest::layoutProblems (content).isEmpty());
        const auto picture = content.createComponentSnapshot (content.getLocalBounds());
        juce::FileOutputStream png (artifacts().getChildFile (dark ? "app-smallest-dark.png" : "app-smallest-light.png"));
        png.setPosition (0);
        png.truncate();
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));

        // Text against what it is drawn on, in what JUCE draws itself.
        auto& look = content.getLookAndFeel();
        const struct
        {
            const char* what;
            int text, background;
        } pairs[] = {
            { "file name typed", juce::FileBrowserComponent::filenameBoxTextColourId, juce::FileBrowserComponent::filenameBoxBackgroundColourId },
            { "folder path", juce::FileBrowserComponent::currentPathBoxTextColourId, juce::FileBrowserComponent::currentPathBoxBackgroundColourId },
            { "text box", juce::TextEditor::textColourId, juce::TextEditor::backgroundColourId },
            { "dialog title", juce::FileChooserDialogBox::titleTextColourId, juce::ResizableWindow::backgroundColourId },
            { "window title", juce::DocumentWindow::textColourId, juce::ResizableWindow::backgroundColourId },
            { "file list", juce::DirectoryContentsDisplayComponent::textColourId, juce::ListBox::backgroundColourId },
            { "chosen file", juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::DirectoryContentsDisplayComponent::highlightColourId },
            { "menu", juce::PopupMenu::textColourId, juce::PopupMenu::backgroundColourId },
            { "menu item under the mouse", juce::PopupMenu::highlightedTextColourId, juce::PopupMenu::highlightedBackgroundColourId },
            { "alert", juce::AlertWindow::textColourId, juce::AlertWindow::backgroundColourId },
            { "list of devices", juce::ComboBox::textColourId, juce::ComboBox::backgroundColourId },
            { "label", juce::Label::textColourId, juce::ResizableWindow::backgroundColourId },
        };
        const auto palette = dark ? FamilyPalette::dark() : FamilyPalette::light();
        EXPECT_EQ (look.findColour (juce::ResizableWindow::backgroundColourId), palette.panel) << "the theme's own panel colour";
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &look) << "dialogs take the window's look";
        for (const auto& pair : pairs)
            EXPECT_GE (apptest::contrast (look.findColour (pair.text), look.findColour (pair.background)), 4.5)
                << pair.what << (dark ? " (dark)" : " (light)");
    }
    dir.deleteRecursively();
}

// New and Close leave an empty window; removing the first track gives the
// window the editor of the track that is first now.
TEST (AppWindow, CloseAndRemoveTrack)
{
    const auto dir = apptest::freshFolder ("app-close");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 4.0);
    auto settings = hushlingapp::openAppSettings();
    juce::AudioDeviceManager devices;
    hushlingapp::MainComponent content (devices, *settings, "no audio device could be opened");
    content.setSize (1000, 760);
    ASSERT_TRUE (content.open ({ kit[0].getParentDirectory() }));
    auto* first = content.getEditor();
    ASSERT_NE (first, nullptr);

    content.removeTrack (0);
    EXPECT_EQ (content.getSession().trackCount(), 5);
    ASSERT_NE (content.getEditor(), nullptr);
    EXPECT_EQ (content.getEditor()->getAudioProcessor(), content.getSession().instance (0));
    EXPECT_EQ (content.getSession().track (0).name, "Snare Top");
    EXPECT_EQ (content.banner.getText(), "Removed the track 'Kick In'");
    content.removeTrack (9);   // no such track: nothing happens
    EXPECT_EQ (content.getSession().trackCount(), 5);

    // Saved, nothing to ask: Ctrl+W closes at once.
    ASSERT_TRUE (content.saveProjectTo (dir.getChildFile ("Kit.hushling")));
    EXPECT_TRUE (content.keyPressed (juce::KeyPress ('w', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (content.getSession().trackCount(), 0);
    EXPECT_EQ (content.getEditor(), nullptr);
    EXPECT_EQ (content.getSession().projectFile(), juce::File());

    // The About box tells the version.
    EXPECT_TRUE (hushlingapp::AboutPanel().getText().startsWith (juce::String ("Hushling ") + JucePlugin_VersionString));
    EXPECT_TRUE (hushlingapp::AboutPanel().getText().contains ("Ctrl+Q quit"));
    dir.deleteRecursively();
}

// The title bar marks changes that are not saved, and the editor's advice
// for a single track is the app's own: the tracks open here, not in a host.
TEST (AppWindow, TheTitleMarksUnsavedChangesAndOneTrackIsAdvisedAsTheAppOpensThem)
{
    const auto dir = apptest::freshFolder ("app-title");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 2.0);
    auto settings = hushlingapp::openAppSettings();
    juce::AudioDeviceManager devices;
    hushlingapp::MainComponent content (devices, *settings, "no audio device could be opened");
    content.setSize (1000, 760);
    EXPECT_EQ (content.titleText(), "Hushling");

    ASSERT_TRUE (content.open ({ kit[0] })) << content.banner.getText();
    EXPECT_EQ (content.titleText(), "Hushling - kit") << "tracks opened and never changed lose nothing";
    ASSERT_TRUE (apptest::waitForAnalysis (content.getSession()));
    auto& editor = dynamic_cast<QuorbleEditor&> (*content.getEditor());
    EXPECT_EQ (editor.content.host.oneTrackHint(), hushlingapp::AppSession::oneTrackHint);
    EXPECT_EQ (QuorbleEditorContent::statusLine (true, editor.content.host.getDisplay(), editor.content.host.oneTrackHint()),
               "open every drum mic's track too");

    ASSERT_TRUE (content.saveProjectTo (dir.getChildFile ("Drums.hushling")));
    EXPECT_EQ (content.titleText(), "Hushling - Drums");

    // A knob turned in the editor: the mark comes back with the next look.
    auto* instance = content.getSession().instance (0);
    auto s = instance->getSettings (content.getSession().track (0).id);
    s.tailMs += 50.0f;
    instance->setSettings (content.getSession().track (0).id, s);
    EXPECT_TRUE (arahost::ScriptedHost::runMessageThreadUntil ([&] { return content.titleText() == "Hushling - *Drums"; }, 3000))
        << content.titleText();
    dir.deleteRecursively();
}

// Files another start of the app hands over open as Open opens them: added in
// kit order. During an export they wait for it to end, and are not lost (a
// project here, which opens over tracks never changed without a question).
// The recordings' own folder is refused as an export's before any question.
TEST (AppWindow, FilesHandedOverOpenAsOpenDoesAndWaitForAnExport)
{
    const auto dir = apptest::freshFolder ("app-handed");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 2.0);
    auto settings = hushlingapp::openAppSettings();
    juce::AudioDeviceManager devices;
    hushlingapp::MainComponent content (devices, *settings, "no audio device could be opened");
    content.setSize (1000, 760);

    content.openFromOutside ({ kit[1], kit[0] });
    ASSERT_EQ (content.getSession().trackCount(), 2);
    EXPECT_EQ (content.getSession().track (0).name, "Kick In");
    ASSERT_TRUE (apptest::waitForAnalysis (content.getSession()));

    content.showExport();
    content.exportPanel.folder.setText (kit[0].getParentDirectory().getFullPathName());
    content.runExport();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "a question was asked";
    EXPECT_TRUE (content.banner.getText().contains ("holds the recordings themselves")) << content.banner.getText();
    EXPECT_FALSE (content.isExporting());

    // Handed over while the export runs (its loop runs the message thread).
    const auto project = dir.getChildFile ("Three.hushling");
    {
        hushlingapp::AppSession three (nullptr);
        juce::String error;
        ASSERT_FALSE (three.addFiles ({ kit[0], kit[1], kit[3] }).failed());
        ASSERT_TRUE (three.saveProject (project, error)) << error;
    }
    bool handed = false;
    content.exportPanel.folder.setText (dir.getChildFile ("out").getFullPathName());
    juce::Timer::callAfterDelay (1, [&] {
        handed = content.isExporting();
        content.openFromOutside ({ project });
        EXPECT_EQ (content.getSession().trackCount(), 2) << "opened during the export";
    });
    content.runExport();
    ASSERT_TRUE (handed) << "the export had ended before the files came";
    EXPECT_TRUE (content.banner.getText().startsWith ("Exported 2 gated tracks")) << content.banner.getText();
    EXPECT_TRUE (arahost::ScriptedHost::runMessageThreadUntil ([&] { return content.getSession().trackCount() == 3; }, 3000))
        << "the files handed over during the export were lost";
    EXPECT_EQ (content.getSession().track (2).name, "Tom 1");
    dir.deleteRecursively();
}
