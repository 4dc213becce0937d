// The app in a real window on an X display, playing into a real JACK server,
// driven by real mouse and keyboard events (xdotool): the demo kit opened,
// analysed, a lane picked, a knob dragged, played, sought, exported (and the
// export compared with `hushling gate`), saved, quit, reopened, and a
// non-audio file dropped. Screenshots go to build/test-artifacts/app.
//
// tests/support/run-real-window.sh starts a private X server and a JACK server
// with its dummy driver and runs it; without them it skips and says why.
#include "AppTestKit.h"

#include "app/lib/AppWindow.h"
#include "editor/QuorbleEditor.h"
#include "shell/PluginProcessor.h"
#include "support/RealWindow.h"
#include "tool/ToolRun.h"

#include <thread>
#include <unistd.h>

using namespace realwindow;

namespace
{
juce::File artifacts()
{
    auto dir = juce::File (HUSHLING_BINARY_DIR).getChildFile ("test-artifacts").getChildFile ("app");
    dir.createDirectory();
    return dir;
}

juce::String whyNoJack()
{
    if (std::getenv ("JACK_DEFAULT_SERVER") == nullptr)
        return "no JACK server named in JACK_DEFAULT_SERVER (tests/support/run-real-window.sh starts one)";
    if (! run ({ "jack_lsp" }))
        return "the JACK server does not answer";
    return {};
}

bool key (const juce::String& name)
{
    return run ({ "xdotool", "key", name });
}

bool waitFor (const std::function<bool()>& done, int timeoutMs)
{
    return arahost::ScriptedHost::runMessageThreadUntil (done, timeoutMs);
}

QuorbleEditor& editorOf (hushlingapp::MainComponent& content)
{
    return dynamic_cast<QuorbleEditor&> (*content.getEditor());
}

/** The question the app asks, once it shows. */
juce::AlertWindow* alertShown (int timeoutMs = 3000)
{
    juce::AlertWindow* alert = nullptr;
    waitFor ([&] {
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        alert = dynamic_cast<juce::AlertWindow*> (modal);
        return alert != nullptr && alert->isShowing();
    }, timeoutMs);
    return alert;
}

/** Clicks the button of that text in a window, with the real pointer. */
void clickButton (juce::Component& window, const juce::String& text)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return clickAt (*button, button->getLocalBounds().getCentre().toFloat());
    ADD_FAILURE() << "no button '" << text << "'";
}

template <class Kind>
Kind* findChild (juce::Component& in, const std::function<bool (Kind&)>& wanted)
{
    for (auto* child : in.getChildren())
    {
        if (auto* k = dynamic_cast<Kind*> (child); k != nullptr && wanted (*k))
            return k;
        if (auto* found = findChild<Kind> (*child, wanted))
            return found;
    }
    return nullptr;
}
} // namespace

TEST (AppRealWindow, OpenPickDragPlaySeekExportSaveReopenAndDrop)
{
    for (const auto& why : { whyNoRealWindow(), whyNoJack() })
        if (why.isNotEmpty())
            GTEST_SKIP() << "the app's real-window test skipped: " << why;

    const auto dir = apptest::freshFolder ("app-window");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 10.0);
    ASSERT_EQ (kit.size(), 6);

    auto settings = hushlingapp::openAppSettings();
    juce::AudioDeviceManager devices;
    const auto deviceError = hushlingapp::openAudioDevice (devices, *settings);
    ASSERT_TRUE (deviceError.isEmpty()) << deviceError;
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (devices.getCurrentAudioDeviceType(), "JACK");

    auto window = std::make_unique<hushlingapp::MainWindow> (devices, *settings, deviceError);
    auto* content = &window->getContent();
    window->setBounds (20, 10, 1100, 820);
    pump (600);

    // Opened as from the command line; the analysis runs as in a host.
    ASSERT_TRUE (content->open (kit)) << content->banner.getText();
    auto& session = content->getSession();
    ASSERT_EQ (session.trackCount(), 6);
    ASSERT_TRUE (apptest::waitForAnalysis (session));
    auto& editor = editorOf (*content);
    auto& lanes = editor.content.lanes;
    ASSERT_TRUE (waitFor ([&] { return lanes.pills.size() == 12u; }, 5000)) << "the lanes were not painted";
    // The bar says where it plays once it no longer says it is analysing.
    EXPECT_TRUE (waitFor ([&] { return content->status.getText().startsWith ("JACK"); }, 3000)) << content->status.getText();

    // Pick the first tom's lane by its name.
    const auto tom = lanes.pills[7];
    ASSERT_FALSE (tom.solo);
    ASSERT_EQ (tom.id, session.track (3).id);
    clickAt (lanes, tom.bounds.getCentre());
    EXPECT_EQ (editor.content.pickedId, tom.id);

    // Drag its depth knob up.
    const auto before = session.instance (0)->getSettings (tom.id).depthDb;
    const auto knob = editor.content.depth.getScreenBounds().getCentre();
    ASSERT_TRUE (run ({ "xdotool", "mousemove", juce::String (knob.x), juce::String (knob.y), "sleep", "0.1", "mousedown", "1",
                        "sleep", "0.1", "mousemove", juce::String (knob.x), juce::String (knob.y - 30), "sleep", "0.1",
                        "mousemove", juce::String (knob.x), juce::String (knob.y - 70), "sleep", "0.1", "mouseup", "1" }));
    pump (400);
    const auto depth = session.instance (0)->getSettings (tom.id).depthDb;
    EXPECT_GT (depth, before);
    screenshot (artifacts().getChildFile ("app-picked.png"), window->getScreenBounds());

    // Space plays into the JACK server; the playhead moves on the lanes.
    const auto blocksBefore = session.blocksPlayed();
    run ({ "xdotool", "mousemove", juce::String (window->getScreenX() + 600), juce::String (window->getScreenY() + 18) });
    ASSERT_TRUE (key ("space"));
    pump (200);
    EXPECT_TRUE (session.isPlaying());
    pump (1500);
    EXPECT_GT (session.positionSeconds(), 0.8);
    EXPECT_GT (session.blocksPlayed(), blocksBefore + 20) << "the device did not call";
    EXPECT_TRUE (session.instance (0)->playheadNow().playing);
    EXPECT_GT (lanes.shownPlayhead, 0.5);
    EXPECT_EQ (content->playButton.getButtonText(), "Stop");
    screenshot (artifacts().getChildFile ("app-playing.png"), window->getScreenBounds());
    ASSERT_TRUE (key ("space"));
    pump (200);
    EXPECT_FALSE (session.isPlaying());

    // A click in the lanes moves the app's playhead there; Home returns to the start.
    const auto seeksBefore = session.host().seekRequests().size();
    clickAt (lanes, { lanes.getWidth() * 0.7f, 60.0f });
    ASSERT_EQ (session.host().seekRequests().size(), seeksBefore + 1);
    const auto sought = session.host().seekRequests().back();
    EXPECT_GT (sought, 1.0);
    EXPECT_NEAR (session.positionSeconds(), sought, 0.001);
    ASSERT_TRUE (key ("Home"));
    pump (200);
    EXPECT_EQ (session.positionSeconds(), 0.0);

    // Export through the bar, with the hits, into the suggested folder.
    clickAt (content->exportButton, content->exportButton.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (content->exportPanel.isVisible());
    const auto exported = juce::File (content->exportPanel.folder.getText());
    EXPECT_EQ (exported, kit[0].getParentDirectory().getChildFile ("gated"));
    clickAt (content->exportPanel.hits, content->exportPanel.hits.getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (content->exportPanel.hits.getToggleState());
    screenshot (artifacts().getChildFile ("app-export.png"), window->getScreenBounds());
    // While it works, the window is drawn with its progress (the message
    // loop runs on; the picture is taken from another thread).
    std::thread shooter ([&] {
        juce::Thread::sleep (1200);
        screenshot (artifacts().getChildFile ("app-exporting.png"), window->getScreenBounds());
    });
    clickAt (content->exportPanel.start, content->exportPanel.start.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (waitFor ([&] { return ! content->isExporting() && ! content->exportPanel.isVisible(); }, 180000));
    shooter.join();
    EXPECT_TRUE (content->banner.getText().startsWith ("Exported 6 gated tracks")) << content->banner.getText();

    // Saved as a project, the tool gates the same files into the same bytes.
    const auto project = dir.getChildFile ("Kit.hushling");
    ASSERT_TRUE (content->saveProjectTo (project)) << content->banner.getText();
    const auto byTool = dir.getChildFile ("by-tool");
    const auto r = tool_testing::hushling ({ "gate", "--quiet", "-o", byTool.getFullPathName(), "--project", project.getFullPathName(),
                                             "--hits", byTool.getChildFile ("hits.csv").getFullPathName() });
    ASSERT_EQ (r.code, 0) << r.err;
    for (const auto& f : kit)
        EXPECT_TRUE (apptest::sameBytes (exported.getChildFile (f.getFileName()), byTool.getChildFile (f.getFileName())));
    EXPECT_TRUE (apptest::sameBytes (exported.getChildFile ("hits.csv"), byTool.getChildFile ("hits.csv")));

    // Again into the same folder without the hits: it asks first, then the
    // earlier export's hits.csv goes with it.
    clickAt (content->exportButton, content->exportButton.getLocalBounds().getCentre().toFloat());
    clickAt (content->exportPanel.hits, content->exportPanel.hits.getLocalBounds().getCentre().toFloat());
    ASSERT_FALSE (content->exportPanel.hits.getToggleState());
    clickAt (content->exportPanel.start, content->exportPanel.start.getLocalBounds().getCentre().toFloat());
    auto* replace = alertShown();
    ASSERT_NE (replace, nullptr) << "no question before replacing the earlier export";
    EXPECT_EQ (replace->getName(), "Replace these files?");
    pump (200);
    screenshot (artifacts().getChildFile ("app-replace-export.png"), window->getScreenBounds());
    clickButton (*replace, "Replace");
    ASSERT_TRUE (waitFor ([&] { return ! content->isExporting() && ! content->exportPanel.isVisible(); }, 180000));
    EXPECT_FALSE (exported.getChildFile ("hits.csv").exists());
    EXPECT_TRUE (exported.getChildFile ("Kick In.wav").existsAsFile());

    // Ctrl+S saves to the project's file again.
    project.deleteFile();
    ASSERT_TRUE (key ("ctrl+s"));
    pump (300);
    EXPECT_TRUE (project.existsAsFile());
    EXPECT_TRUE (content->banner.getText().startsWith ("Saved the project")) << content->banner.getText();

    // Quitting with a change not saved asks; Save saves it into the project
    // and then quits.
    {
        auto s = session.instance (0)->getSettings (tom.id);
        s.tailMs += 40.0f;
        session.instance (0)->setSettings (tom.id, s);
        bool quitAsked = false;
        const auto quitForReal = content->onQuit;
        content->onQuit = [&] { quitAsked = true; };
        content->quit();
        auto* question = alertShown();
        ASSERT_NE (question, nullptr) << "no question before quitting";
        pump (200);
        screenshot (artifacts().getChildFile ("app-quit-save.png"), window->getScreenBounds());
        clickButton (*question, "Save");
        EXPECT_TRUE (waitFor ([&] { return quitAsked; }, 3000));
        EXPECT_FALSE (session.hasUnsavedChanges());
        content->onQuit = quitForReal;
    }

    // Quit and start again: the window where it was, the project as saved.
    window->setBounds (60, 40, 1040, 780);
    pump (300);
    const auto bounds = window->getBounds();
    window.reset();
    pump (200);

    window = std::make_unique<hushlingapp::MainWindow> (devices, *settings, deviceError);
    content = &window->getContent();
    pump (300);
    EXPECT_EQ (window->getBounds(), bounds);
    ASSERT_TRUE (content->open ({ project })) << content->banner.getText();
    auto& again = content->getSession();
    ASSERT_EQ (again.trackCount(), 6);
    ASSERT_TRUE (apptest::waitForAnalysis (again));
    EXPECT_EQ (again.instance (0)->getSettings (again.track (3).id).depthDb, depth);
    EXPECT_EQ (again.projectFile(), project);

    // A dropped non-audio file: the banner names it, and nothing else changes.
    const auto notes = dir.getChildFile ("notes.txt");
    notes.replaceWithText ("kick: more click");
    auto* editorBefore = content->getEditor();
    content->filesDropped ({ notes.getFullPathName() }, 200, 200);
    pump (300);
    EXPECT_TRUE (content->banner.isVisible());
    EXPECT_TRUE (content->banner.getText().contains ("notes.txt")) << content->banner.getText();
    EXPECT_TRUE (content->banner.getText().contains ("not an audio file")) << content->banner.getText();
    EXPECT_EQ (again.trackCount(), 6);
    EXPECT_EQ (content->getEditor(), editorBefore);
    screenshot (artifacts().getChildFile ("app-banner.png"), window->getScreenBounds());

    window.reset();
    dir.deleteRecursively();
}

// The window at its smallest, with a real session's seven mics, in both
// themes: everything in the bar fits and every lane stays above the ruler.
// The file chooser and the File menu take the theme, and what is typed in the
// chooser shows.
TEST (AppRealWindow, TheSmallestWindowInBothThemesWithItsDialogsAndMenu)
{
    for (const auto& why : { whyNoRealWindow(), whyNoJack() })
        if (why.isNotEmpty())
            GTEST_SKIP() << "the app's real-window test skipped: " << why;

    const auto dir = apptest::freshFolder ("app-smallest");
    const auto kit = apptest::writeSevenMics (dir.getChildFile ("kit"));
    auto settings = hushlingapp::openAppSettings();
    juce::AudioDeviceManager devices;
    const auto deviceError = hushlingapp::openAudioDevice (devices, *settings);
    auto window = std::make_unique<hushlingapp::MainWindow> (devices, *settings, deviceError);
    auto& content = window->getContent();
    window->setBounds (20, 10, 1000, 760);
    pump (300);
    ASSERT_TRUE (content.open (kit)) << content.banner.getText();
    ASSERT_TRUE (apptest::waitForAnalysis (content.getSession()));

    // As small as the window lets itself be made.
    window->setBoundsConstrained ({ 20, 10, 100, 100 });
    pump (400);
    EXPECT_EQ (window->getWidth(), 640);
    EXPECT_EQ (window->getHeight(), content.minimumSize().y);
    for (const bool dark : { false, true })
    {
        content.getSession().instance (0)->setDarkMode (dark);
        pump (400);
        const auto problems = apptest::layoutProblems (content);
        EXPECT_TRUE (problems.isEmpty()) << (dark ? "dark: " : "light: ") << problems.joinIntoString ("; ");
        const auto theme = juce::String (dark ? "dark" : "light");
        screenshot (artifacts().getChildFile ("app-smallest-" + theme + ".png"), window->getScreenBounds());

        // The File menu, opened with the real pointer.
        clickAt (content.menu, { 20.0f, content.menu.getHeight() / 2.0f });
        pump (300);
        screenshot (artifacts().getChildFile ("app-menu-" + theme + ".png"), window->getScreenBounds().withHeight (420));
        ASSERT_TRUE (key ("Escape"));
        EXPECT_TRUE (waitFor ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 3000))
            << "the menu stayed open";

        // The file chooser (the project's, where a name is typed): the name
        // typed shows, on the theme's colours.
        content.chooseAndSaveProject();
        juce::Component* dialog = nullptr;
        ASSERT_TRUE (waitFor ([&] {
            dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0);
            return dialog != nullptr && dialog->isShowing();
        }, 3000)) << "no file chooser";
        pump (300);
        auto* name = findChild<juce::TextEditor> (*dialog, [] (juce::TextEditor& e) { return e.isShowing() && ! e.isReadOnly(); });
        ASSERT_NE (name, nullptr) << "the chooser has no box for a file name";
        // No window manager gives a new window the keyboard: it is given here.
        ASSERT_TRUE (run ({ "xdotool", "search", "--name", "^Save the project", "windowfocus" }));
        clickAt (*name, name->getLocalBounds().getCentre().toFloat());
        ASSERT_TRUE (run ({ "xdotool", "type", "--delay", "20", "typed name" }));
        pump (300);
        EXPECT_EQ (name->getText(), "typed name");
        EXPECT_GE (apptest::contrast (name->findColour (juce::TextEditor::textColourId), name->findColour (juce::TextEditor::backgroundColourId)), 4.5);
        EXPECT_EQ (dialog->findColour (juce::ResizableWindow::backgroundColourId),
                   (dark ? FamilyPalette::dark() : FamilyPalette::light()).panel);
        screenshot (artifacts().getChildFile ("app-chooser-" + theme + ".png"), dialog->getScreenBounds());
        auto* cancel = findChild<juce::TextButton> (*dialog, [] (juce::TextButton& b) { return b.getButtonText() == "Cancel"; });
        ASSERT_NE (cancel, nullptr);
        clickAt (*cancel, cancel->getLocalBounds().getCentre().toFloat());
        EXPECT_TRUE (waitFor ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 3000));
    }
    content.getSession().instance (0)->setDarkMode (false);
    window.reset();
    dir.deleteRecursively();
}

namespace
{
/** The X window of that title, once one is on screen (empty when none was).
    A window is named before it is mapped: keys sent to it then are lost. */
juce::String windowNamed (const juce::String& pattern, int timeoutMs = 10000)
{
    juce::String found;
    for (int waited = 0; waited < timeoutMs && found.isEmpty(); waited += 100)
    {
        juce::ChildProcess search;
        if (search.start (juce::StringArray { "xdotool", "search", "--onlyvisible", "--name", pattern }))
            found = search.readAllProcessOutput().trim().upToFirstOccurrenceOf ("\n", false, false);
        if (found.isEmpty())
            juce::Thread::sleep (100);
    }
    return found;
}
} // namespace

// The app as a user starts it, on a folder: Ctrl+Q asks (the tracks were
// never saved), and Escape keeps it open. SIGTERM then quits it as Ctrl+Q
// would, saving its window, and keeps the unsaved settings for the next start,
// which offers them back.
TEST (AppRealWindow, TheAppAsksBeforeQuittingAndKeepsUnsavedSettingsOnSigterm)
{
    for (const auto& why : { whyNoRealWindow(), whyNoJack() })
        if (why.isNotEmpty())
            GTEST_SKIP() << "the app's real-window test skipped: " << why;
    const auto app = juce::File (HUSHLING_BINARY_DIR).getChildFile ("Hushling");
    if (! app.existsAsFile())
        GTEST_SKIP() << "the app is not built: build the Hushling target";

    const auto dir = apptest::freshFolder ("app-process");
    apptest::writeKit (dir.getChildFile ("kit"), 4.0);
    const auto config = dir.getChildFile ("config"), state = dir.getChildFile ("state");
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_STATE_HOME", state.getFullPathName().toRawUTF8(), 1);
    const auto recovery = state.getChildFile ("Hushling/Recovered.hushling");

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { app.getFullPathName(), dir.getChildFile ("kit").getFullPathName() }, 0));
    auto window = windowNamed ("^Hushling - kit$");
    ASSERT_TRUE (window.isNotEmpty()) << "no window titled 'Hushling - kit' appeared";
    juce::Thread::sleep (1500);
    screenshot (artifacts().getChildFile ("app-started.png"), { 0, 0, 1280, 1024 });

    ASSERT_TRUE (run ({ "xdotool", "windowfocus", window, "sleep", "0.2", "key", "ctrl+q" }));
    juce::Thread::sleep (800);
    EXPECT_TRUE (process.isRunning()) << "it quit without asking";
    screenshot (artifacts().getChildFile ("app-quit.png"), { 0, 0, 1280, 1024 });
    ASSERT_TRUE (key ("Escape"));
    juce::Thread::sleep (500);
    ASSERT_TRUE (process.isRunning()) << "Cancel quit it";

    // A signal, with the question still open: it quits all the same.
    ASSERT_TRUE (run ({ "xdotool", "windowfocus", window, "sleep", "0.2", "key", "ctrl+q" }));
    juce::Thread::sleep (500);
    const auto pid = juce::String (::getpid()), child = [&] {
        juce::ChildProcess pgrep;
        pgrep.start (juce::StringArray { "pgrep", "-P", pid, "-x", "Hushling" });
        return pgrep.readAllProcessOutput().trim();
    }();
    ASSERT_TRUE (child.isNotEmpty());
    ASSERT_TRUE (run ({ "kill", "-TERM", child }));
    EXPECT_TRUE (process.waitForProcessToFinish (20000)) << "SIGTERM did not end the app";
    EXPECT_EQ (process.getExitCode(), 0u) << "SIGTERM skipped the normal shutdown";
    EXPECT_TRUE (config.getChildFile ("Hushling/Hushling.settings").loadFileAsString().contains ("window"));
    ASSERT_TRUE (recovery.existsAsFile()) << "the unsaved settings were not kept";

    // The next start offers them; Restore opens the tracks as they were.
    juce::ChildProcess again;
    ASSERT_TRUE (again.start (juce::StringArray { app.getFullPathName() }, 0));
    const auto offer = windowNamed ("^Restore the unsaved settings");
    ASSERT_TRUE (offer.isNotEmpty()) << "the next start offered nothing";
    juce::Thread::sleep (1000);
    screenshot (artifacts().getChildFile ("app-recovery.png"), { 0, 0, 1280, 1024 });
    // A starting app may not have given the question the keyboard yet: Return
    // goes again while the question is still there.
    window = {};
    for (int tries = 0; tries < 3 && window.isEmpty(); ++tries)
    {
        if (tries > 0 && windowNamed ("^Restore the unsaved settings", 100).isEmpty())
            break;
        ASSERT_TRUE (run ({ "xdotool", "windowfocus", offer, "sleep", "0.2", "key", "Return" }));
        window = windowNamed ("^Hushling - kit$", tries < 2 ? 5000 : 10000);
    }
    EXPECT_TRUE (window.isNotEmpty()) << "the tracks were not restored";
    EXPECT_FALSE (recovery.exists()) << "a restored recovery file stays";

    // Still unsaved: another SIGTERM keeps them again.
    juce::ChildProcess pgrep;
    pgrep.start (juce::StringArray { "pgrep", "-P", pid, "-x", "Hushling" });
    ASSERT_TRUE (run ({ "kill", "-TERM", pgrep.readAllProcessOutput().trim() }));
    EXPECT_TRUE (again.waitForProcessToFinish (20000));
    EXPECT_EQ (again.getExitCode(), 0u);
    EXPECT_TRUE (recovery.existsAsFile());
    dir.deleteRecursively();
}
