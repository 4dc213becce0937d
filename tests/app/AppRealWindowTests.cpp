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

#include <algorithm>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace realwindow;

namespace
{
juce::File artifacts()
{
    return artifactsFolder ("app");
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

/** The app's window in this process as the app opens it: its settings, the
    audio device they name (the private JACK server's) and the window, put at
    `bounds`; `first` sees the settings before the window reads them. */
struct WindowHere
{
    explicit WindowHere (juce::Rectangle<int> bounds, const std::function<void (juce::PropertiesFile&)>& first = {})
    {
        if (first != nullptr)
            first (*settings);
        deviceError = hushlingapp::openAudioDevice (devices, *settings);
        window = std::make_unique<hushlingapp::MainWindow> (devices, *settings, deviceError);
        if (! bounds.isEmpty())
            window->setBounds (bounds);
        pump (300);
    }

    std::unique_ptr<juce::PropertiesFile> settings = hushlingapp::openAppSettings();
    juce::AudioDeviceManager devices;
    juce::String deviceError;
    std::unique_ptr<hushlingapp::MainWindow> window;
};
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
    window->setBounds (20, 10, 1100, 740);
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
    EXPECT_TRUE (waitFor ([&] { return content->bar.status.getText().startsWith ("JACK"); }, 3000)) << content->bar.status.getText();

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
    EXPECT_EQ (content->bar.playButton.getButtonText(), "Stop");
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
    clickAt (content->bar.exportButton, content->bar.exportButton.getLocalBounds().getCentre().toFloat());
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
    clickAt (content->bar.exportButton, content->bar.exportButton.getLocalBounds().getCentre().toFloat());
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
    window->setBounds (60, 20, 1040, 720);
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
    WindowHere app ({ 20, 10, 1000, 740 });
    auto& window = app.window;
    auto& content = window->getContent();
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
        clickAt (content.bar.menu, { 20.0f, content.bar.menu.getHeight() / 2.0f });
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

namespace
{
/** Where an X window is on the screen, and the place its size hints ask a
    window manager for (a window manager keeps a window where it was asked
    to be, and puts it where its own rule says otherwise). */
struct XPlace
{
    juce::Rectangle<int> bounds;
    juce::String askedFor;   // "x, y", or empty when the hints ask for no place
};

XPlace placeOf (const juce::String& window)
{
    XPlace place;
    juce::ChildProcess geometry;
    if (geometry.start (juce::StringArray { "xdotool", "getwindowgeometry", window }))
    {
        // "Position: 340,262 (screen: 0)" and "Geometry: 600x500".
        const auto text = geometry.readAllProcessOutput();
        const auto at = juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("Position: ", false, false)
                                                           .upToFirstOccurrenceOf (" ", false, false), ",", "");
        const auto size = juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("Geometry: ", false, false)
                                                             .upToFirstOccurrenceOf ("\n", false, false).trim(), "x", "");
        if (at.size() == 2 && size.size() == 2)
            place.bounds = { at[0].getIntValue(), at[1].getIntValue(), size[0].getIntValue(), size[1].getIntValue() };
    }
    juce::ChildProcess hints;
    if (hints.start (juce::StringArray { "xprop", "-id", window, "WM_NORMAL_HINTS" }))
        place.askedFor = hints.readAllProcessOutput().fromFirstOccurrenceOf ("user specified location: ", false, false)
                             .upToFirstOccurrenceOf ("\n", false, false).trim();
    return place;
}

/** A dialog of that title is over the window: centred on it, and asking the
    window manager for that place. */
::testing::AssertionResult overTheWindow (const juce::String& title, juce::Rectangle<int> window)
{
    const auto id = windowNamed ("^" + title);
    if (id.isEmpty())
        return ::testing::AssertionFailure() << "no window '" << title << "' appeared";
    juce::Thread::sleep (200);
    const auto place = placeOf (id);
    const auto offset = place.bounds.getCentre() - window.getCentre();
    if (place.bounds.isEmpty() || std::abs (offset.x) > 2 || std::abs (offset.y) > 2)
        return ::testing::AssertionFailure() << "'" << title << "' is at " << place.bounds.toString() << ", the window at "
                                             << window.toString();
    const auto asked = juce::String (place.bounds.getX()) + ", " + juce::String (place.bounds.getY());
    if (place.askedFor != asked)
        return ::testing::AssertionFailure() << "'" << title << "' asks the window manager for '" << place.askedFor << "', not "
                                             << asked;
    return ::testing::AssertionSuccess();
}

/** The Hushling processes this test started, by their process ids. */
juce::StringArray appsStarted()
{
    juce::ChildProcess pgrep;
    pgrep.start (juce::StringArray { "pgrep", "-P", juce::String (::getpid()), "-x", "Hushling" });
    auto ids = juce::StringArray::fromLines (pgrep.readAllProcessOutput().trim());
    ids.removeEmptyStrings();
    return ids;
}

/** The app as built, started as a process of its own by the tests. */
juce::File builtApp()
{
    return juce::File (HUSHLING_BINARY_DIR).getChildFile ("Hushling");
}

/** Why the app cannot be started as a process of its own here (no real
    window, no JACK server, no app built), or empty. */
juce::String whyNoAppProcess()
{
    for (const auto& why : { whyNoRealWindow(), whyNoJack() })
        if (why.isNotEmpty())
            return why;
    return builtApp().existsAsFile() ? juce::String() : juce::String ("the app is not built: build the Hushling target");
}

/** A fresh folder for a test of the app's process, whose settings and state
    folders (XDG_CONFIG_HOME, XDG_STATE_HOME) are in it: config/, state/. */
juce::File folderForTheProcess (const juce::String& name)
{
    const auto dir = apptest::freshFolder (name);
    ::setenv ("XDG_CONFIG_HOME", dir.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_STATE_HOME", dir.getChildFile ("state").getFullPathName().toRawUTF8(), 1);
    return dir;
}

/** The JACK clients whose names start with "Hushling" (a second one would be
    "Hushling-01"). */
juce::StringArray hushlingJackClients()
{
    juce::StringArray clients;
    juce::ChildProcess lsp;
    if (lsp.start (juce::StringArray { "jack_lsp" }))
        for (const auto& port : juce::StringArray::fromLines (lsp.readAllProcessOutput()))
            if (port.startsWith ("Hushling"))
                clients.addIfNotAlreadyThere (port.upToFirstOccurrenceOf (":", false, false));
    return clients;
}

/** The app's window in another process, `window`: where a control of its
    editor is on the screen, laid out here as the app lays it out (its bar
    above the editor, no banner). */
juce::Point<int> editorPlace (const juce::String& window, const std::function<juce::Rectangle<int> (QuorbleEditorContent&)>& of)
{
    const auto at = placeOf (window).bounds;
    QuorbleProcessor unbound;
    QuorbleEditorContent layout (unbound);
    layout.setSize (at.getWidth(), at.getHeight() - hushlingapp::MainComponent::barHeight);
    return at.getPosition() + juce::Point<int> (0, hushlingapp::MainComponent::barHeight) + of (layout).getCentre();
}

/** Drags the Depth knob of the app's window up with the real pointer, as a
    user turns it: it turns the first track's depth. */
bool turnDepthUp (const juce::String& window)
{
    const auto knob = editorPlace (window, [] (QuorbleEditorContent& c) { return c.depth.getBounds(); });
    return run ({ "xdotool", "mousemove", juce::String (knob.x), juce::String (knob.y), "sleep", "0.1", "mousedown", "1",
                  "sleep", "0.1", "mousemove", juce::String (knob.x), juce::String (knob.y - 30), "sleep", "0.1",
                  "mousemove", juce::String (knob.x), juce::String (knob.y - 70), "sleep", "0.1", "mouseup", "1" });
}

/** Double-clicks with the real pointer into the first lane of the app's
    window, where its analysis of `kit` has no mark: a hit added by hand. The
    lanes are laid out here from the same analysis, at the app's size. */
bool addAHitToTheFirstLane (const juce::String& window, const juce::Array<juce::File>& kit)
{
    hushlingapp::AppSession same (nullptr);
    if (same.addFiles (kit).failed() || ! apptest::waitForAnalysis (same))
        return false;
    const auto display = same.instance (0)->getDisplay();
    QuorbleProcessor unbound;
    QuorbleEditorContent layout (unbound);
    const auto at = placeOf (window).bounds;
    layout.setSize (at.getWidth(), at.getHeight() - hushlingapp::MainComponent::barHeight);
    auto& lanes = layout.lanes;
    lanes.takeSnapshot (display, true);
    const auto& marks = display.data->lanes.front().marks;
    double t = 1.0;
    while (std::any_of (marks.begin(), marks.end(), [t] (const auto& m) { return std::abs (m.seconds - t) < 0.1; }))
        t += 0.05;
    const auto p = at.getPosition() + juce::Point<int> (0, hushlingapp::MainComponent::barHeight) + lanes.getPosition()
                   + juce::Point<float> (lanes.xForTime (t), lanes.laneY (0) + lanes.laneHeightNow() / 2.0f).roundToInt();
    return run ({ "xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "sleep", "0.2", "click", "--repeat", "2",
                  "--delay", "80", "1" });
}

/** The first track's depth and hand edits in a project file the app wrote. */
struct KeptWork
{
    float depthDb = 0.0f;
    size_t handEdits = 0;
};

std::optional<KeptWork> keptIn (const juce::File& project)
{
    if (! project.existsAsFile())
        return std::nullopt;
    hushlingapp::AppSession kept (nullptr);
    if (kept.openProject (project).failed())
        return std::nullopt;
    const auto id = kept.track (0).id;
    return KeptWork { kept.instance (0)->getSettings (id).depthDb, kept.instance (0)->getHandEdits (id).size() };
}

/** Answers the next start's offer with Return (Restore), once it shows; true
    once a window of that title opened. A starting app may not have given the
    question the keyboard yet: Return goes again while it is still there. */
bool restoreWhenOffered (const juce::String& titled)
{
    const auto offer = windowNamed ("^Restore the unsaved settings");
    if (offer.isEmpty())
        return false;
    juce::Thread::sleep (1000);
    screenshot (artifacts().getChildFile ("app-recovery.png"), screenArea());
    for (int tries = 0; tries < 3; ++tries)
    {
        if (tries > 0 && windowNamed ("^Restore the unsaved settings", 100).isEmpty())
            break;
        if (! run ({ "xdotool", "windowfocus", offer, "sleep", "0.2", "key", "Return" }))
            return false;
        if (windowNamed (titled, tries < 2 ? 5000 : 10000).isNotEmpty())
            return true;
    }
    return windowNamed (titled, 100).isNotEmpty();
}
} // namespace

// The app as a user starts it, on a folder: opened and never changed, the
// title marks nothing; a knob turned with the real pointer marks it, and then
// Ctrl+Q asks, and Escape keeps it open. SIGTERM then quits it as Ctrl+Q
// would, saving its window, and keeps the unsaved settings for the next start,
// which offers them back.
TEST (AppRealWindow, TheAppAsksBeforeQuittingAndKeepsUnsavedSettingsOnSigterm)
{
    if (const auto why = whyNoAppProcess(); why.isNotEmpty())
        GTEST_SKIP() << "the app's real-window test skipped: " << why;
    ASSERT_TRUE (appsStarted().isEmpty()) << "an app of an earlier test still runs";
    const auto app = builtApp();

    const auto dir = folderForTheProcess ("app-process");
    apptest::writeKit (dir.getChildFile ("kit"), 4.0);
    const auto config = dir.getChildFile ("config"), state = dir.getChildFile ("state");
    const auto recovery = state.getChildFile ("Hushling/Recovered.hushling");

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { app.getFullPathName(), dir.getChildFile ("kit").getFullPathName() }, 0));
    auto window = windowNamed ("^Hushling - kit$");
    ASSERT_TRUE (window.isNotEmpty()) << "no window titled 'Hushling - kit' appeared";
    juce::Thread::sleep (1500);
    screenshot (artifacts().getChildFile ("app-started.png"), screenArea());
    EXPECT_TRUE (screenArea().contains (placeOf (window).bounds)) << "the window is off the laptop's screen";

    ASSERT_TRUE (turnDepthUp (window));
    window = windowNamed ("^Hushling - \\*kit$");
    ASSERT_TRUE (window.isNotEmpty()) << "a knob turned did not mark the title";

    ASSERT_TRUE (run ({ "xdotool", "windowfocus", window, "sleep", "0.2", "key", "ctrl+q" }));
    juce::Thread::sleep (800);
    EXPECT_TRUE (process.isRunning()) << "it quit without asking";
    screenshot (artifacts().getChildFile ("app-quit.png"), screenArea());
    ASSERT_TRUE (key ("Escape"));
    juce::Thread::sleep (500);
    ASSERT_TRUE (process.isRunning()) << "Cancel quit it";

    // A signal, with the question still open: it quits all the same.
    ASSERT_TRUE (run ({ "xdotool", "windowfocus", window, "sleep", "0.2", "key", "ctrl+q" }));
    juce::Thread::sleep (500);
    ASSERT_EQ (appsStarted().size(), 1);
    ASSERT_TRUE (run ({ "kill", "-TERM", appsStarted()[0] }));
    EXPECT_TRUE (process.waitForProcessToFinish (20000)) << "SIGTERM did not end the app";
    EXPECT_EQ (process.getExitCode(), 0u) << "SIGTERM skipped the normal shutdown";
    EXPECT_TRUE (config.getChildFile ("Hushling/Hushling.settings").loadFileAsString().contains ("window"));
    ASSERT_TRUE (recovery.existsAsFile()) << "the unsaved settings were not kept";
    EXPECT_FALSE (state.getChildFile ("Hushling/Unsaved.hushling").exists()) << "the working copy stayed beside it";

    // The next start offers them; Restore opens the tracks as they were.
    juce::ChildProcess again;
    ASSERT_TRUE (again.start (juce::StringArray { app.getFullPathName() }, 0));
    EXPECT_TRUE (restoreWhenOffered ("^Hushling - \\*kit$")) << "the tracks were not restored";
    EXPECT_FALSE (recovery.exists()) << "a restored recovery file stays";

    // Still unsaved: another SIGTERM keeps them again.
    ASSERT_EQ (appsStarted().size(), 1);
    ASSERT_TRUE (run ({ "kill", "-TERM", appsStarted()[0] }));
    EXPECT_TRUE (again.waitForProcessToFinish (20000));
    EXPECT_EQ (again.getExitCode(), 0u);
    EXPECT_TRUE (recovery.existsAsFile());
    dir.deleteRecursively();
}

// Killed outright (SIGKILL: a crash, a power cut) a moment after a hit added
// by hand and a knob turned with the real pointer: nothing was saved, but the
// work was kept as it went; the next start offers it, and Restore brings
// both back.
TEST (AppRealWindow, KilledAfterAHandEditAndAKnobTheNextStartRestoresBoth)
{
    if (const auto why = whyNoAppProcess(); why.isNotEmpty())
        GTEST_SKIP() << "the app's real-window test skipped: " << why;
    ASSERT_TRUE (appsStarted().isEmpty()) << "an app of an earlier test still runs";
    const auto app = builtApp();

    const auto dir = folderForTheProcess ("app-killed");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 4.0);
    const auto state = dir.getChildFile ("state");
    const auto working = state.getChildFile ("Hushling/Unsaved.hushling"), recovery = state.getChildFile ("Hushling/Recovered.hushling");

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { app.getFullPathName(), kit[0].getParentDirectory().getFullPathName() }, 0));
    const auto window = windowNamed ("^Hushling - kit$");
    ASSERT_TRUE (window.isNotEmpty()) << "no window titled 'Hushling - kit' appeared";
    juce::Thread::sleep (1500);
    const auto before = keptIn (working);
    EXPECT_FALSE (before.has_value()) << "work kept before there was any";

    ASSERT_TRUE (addAHitToTheFirstLane (window, kit));
    ASSERT_TRUE (turnDepthUp (window));
    screenshot (artifacts().getChildFile ("app-before-kill.png"), screenArea());
    // Kept a moment after the last change.
    std::optional<KeptWork> kept;
    EXPECT_TRUE (waitFor ([&] {
        kept = keptIn (working);
        return kept.has_value() && kept->handEdits == 1 && kept->depthDb > quorble::defaultSettings (quorble::Drum::kick).depthDb;
    }, 5000)) << "the hand edit and the knob were not kept as they went";
    ASSERT_TRUE (kept.has_value());

    ASSERT_EQ (appsStarted().size(), 1);
    ASSERT_TRUE (run ({ "kill", "-KILL", appsStarted()[0] }));
    EXPECT_TRUE (process.waitForProcessToFinish (10000));
    EXPECT_TRUE (working.existsAsFile()) << "nothing was left behind";

    // The next start offers the work; Restore brings it back, unsaved still.
    juce::ChildProcess again;
    ASSERT_TRUE (again.start (juce::StringArray { app.getFullPathName() }, 0));
    EXPECT_TRUE (restoreWhenOffered ("^Hushling - \\*kit$")) << "the work was not offered and restored";
    juce::Thread::sleep (500);
    screenshot (artifacts().getChildFile ("app-restored-after-kill.png"), screenArea());

    // What the restored window holds, as a signal keeps it: both came back.
    ASSERT_EQ (appsStarted().size(), 1);
    ASSERT_TRUE (run ({ "kill", "-TERM", appsStarted()[0] }));
    EXPECT_TRUE (again.waitForProcessToFinish (20000));
    const auto back = keptIn (recovery);
    ASSERT_TRUE (back.has_value()) << "the restored window had nothing unsaved";
    EXPECT_EQ (back->handEdits, kept->handEdits);
    EXPECT_EQ (back->depthDb, kept->depthDb);
    dir.deleteRecursively();
}

// One app per user, as a user meets it: opening a project from the file
// manager while the app runs (a second start with the project's path) hands
// it to the window that runs, which opens it; the second start ends at once
// and never becomes a second JACK client. A track handed over joins the
// open ones; a project handed over to tracks with unsaved changes is asked
// about first. A start with another home folder is another user's app.
TEST (AppRealWindow, AFileOpenedFromOutsideGoesToTheAppThatRuns)
{
    if (const auto why = whyNoAppProcess(); why.isNotEmpty())
        GTEST_SKIP() << "the app's real-window test skipped: " << why;
    ASSERT_TRUE (appsStarted().isEmpty()) << "an app of an earlier test still runs";
    const auto app = builtApp();

    const auto dir = folderForTheProcess ("app-one");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 2.0);
    const auto project = dir.getChildFile ("Drums.hushling");
    juce::StringArray gate { "gate", "--quiet", "-o", dir.getChildFile ("gated").getFullPathName(), "--project", project.getFullPathName() };
    for (const auto& f : kit)
        gate.add (f.getFullPathName());
    ASSERT_EQ (tool_testing::hushling (gate).code, 0);
    const auto extra = dir.getChildFile ("more").getChildFile ("Tom 3.wav");
    ASSERT_TRUE (extra.getParentDirectory().createDirectory().wasOk() && kit[4].copyFileTo (extra));

    juce::ChildProcess first;
    ASSERT_TRUE (first.start (juce::StringArray { app.getFullPathName() }, 0));
    ASSERT_TRUE (windowNamed ("^Hushling$").isNotEmpty()) << "the first start showed no window";
    ASSERT_TRUE (waitFor ([] { return hushlingJackClients().size() == 1; }, 5000)) << hushlingJackClients().joinIntoString (", ");

    /** A later start with these arguments: it ends at once, saying where its files went. */
    const auto startAgain = [&app] (const juce::StringArray& more) {
        juce::ChildProcess again;
        juce::StringArray command { app.getFullPathName() };
        command.addArray (more);
        EXPECT_TRUE (again.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto said = again.readAllProcessOutput();
        EXPECT_TRUE (again.waitForProcessToFinish (20000)) << "a later start did not end";
        EXPECT_EQ (again.getExitCode(), 0u) << said;
        return said;
    };

    // The project, as the file manager opens it: nothing is unsaved, so it opens.
    EXPECT_TRUE (startAgain ({ project.getFullPathName() }).contains ("opened in the Hushling window that runs"));
    EXPECT_TRUE (windowNamed ("^Hushling - Drums$").isNotEmpty()) << "the window that runs did not open the project";
    EXPECT_EQ (appsStarted().size(), 1);
    EXPECT_EQ (hushlingJackClients(), juce::StringArray ({ "Hushling" })) << "a second JACK client";
    screenshot (artifacts().getChildFile ("app-handed-project.png"), screenArea());

    // A track from another folder, by a path relative to where it starts:
    // with a song open, the window asks whether it replaces the song or
    // joins it; it joins, and the project has changes now.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    extra.getParentDirectory().setAsCurrentWorkingDirectory();
    startAgain ({ "Tom 3.wav" });
    cwd.setAsCurrentWorkingDirectory();
    const auto replaceOrAdd = windowNamed ("^Replace the open song");
    ASSERT_TRUE (replaceOrAdd.isNotEmpty()) << "the track handed over was not asked about";
    juce::Thread::sleep (300);
    screenshot (artifacts().getChildFile ("app-handed-replace-or-add.png"), screenArea());
    // Its middle button, "Add to the song", in the middle of its row.
    const auto asked = placeOf (replaceOrAdd).bounds;
    ASSERT_TRUE (run ({ "xdotool", "mousemove", juce::String (asked.getCentreX()), juce::String (asked.getBottom() - 26),
                        "sleep", "0.2", "click", "1" }));
    EXPECT_TRUE (windowNamed ("^Hushling - \\*Drums$").isNotEmpty()) << "the track handed over did not join the project";

    // The project once more: the window asks before its changes go.
    startAgain ({ project.getFullPathName() });
    const auto question = windowNamed ("^Open the project");
    ASSERT_TRUE (question.isNotEmpty()) << "the unsaved changes went without a question";
    juce::Thread::sleep (300);
    screenshot (artifacts().getChildFile ("app-handed-question.png"), screenArea());
    ASSERT_TRUE (run ({ "xdotool", "windowfocus", question, "sleep", "0.2", "key", "Escape" }));
    EXPECT_TRUE (waitFor ([] { return windowNamed ("^Open the project", 100).isEmpty(); }, 3000)) << "Cancel left the question open";
    EXPECT_TRUE (windowNamed ("^Hushling - \\*Drums$").isNotEmpty()) << "Cancel did not keep the changes";
    EXPECT_EQ (appsStarted().size(), 1);

    // Another home folder is another user: that start opens a window of its own.
    const auto otherHome = dir.getChildFile ("other-home");
    ASSERT_TRUE (otherHome.createDirectory().wasOk());
    juce::ChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { "env", "HOME=" + otherHome.getFullPathName(),
                                                  "XDG_CONFIG_HOME=" + otherHome.getChildFile (".config").getFullPathName(),
                                                  "XDG_STATE_HOME=" + otherHome.getChildFile (".local/state").getFullPathName(),
                                                  app.getFullPathName() },
                              0));
    EXPECT_TRUE (windowNamed ("^Hushling$").isNotEmpty()) << "another home's start showed no window of its own";
    EXPECT_TRUE (other.isRunning());
    EXPECT_EQ (appsStarted().size(), 2);

    for (const auto& id : appsStarted())
        ASSERT_TRUE (run ({ "kill", "-TERM", id }));
    EXPECT_TRUE (first.waitForProcessToFinish (20000));
    EXPECT_TRUE (other.waitForProcessToFinish (20000));
    EXPECT_EQ (first.getExitCode(), 0u);
    dir.deleteRecursively();
}

// Dialogs open over the window, wherever it is and whichever window was
// active last (a window of another app, here): the first Open, the Replace
// question of an export, the quit question after the window manager's
// close button, and the About box, which closes with its own button.
TEST (AppRealWindow, DialogsOpenOverTheWindowAndTheAboutBoxClosesWithItsButton)
{
    for (const auto& why : { whyNoRealWindow(), whyNoJack() })
        if (why.isNotEmpty())
            GTEST_SKIP() << "the app's real-window test skipped: " << why;

    const auto dir = apptest::freshFolder ("app-dialogs");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 2.0);
    WindowHere app ({ 40, 30, 900, 700 });   // away from the screen's middle
    auto& window = app.window;
    auto& content = window->getContent();
    juce::DocumentWindow elsewhere ("another app", juce::Colours::grey, 0);
    elsewhere.setUsingNativeTitleBar (true);
    elsewhere.setBounds (1000, 540, 280, 200);
    elsewhere.setVisible (true);
    pump (400);
    const auto over = content.getScreenBounds();
    const auto activateElsewhere = [&elsewhere] {
        elsewhere.toFront (true);
        pump (300);
    };
    const auto noDialog = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; };

    activateElsewhere();
    content.chooseAndOpen();
    EXPECT_TRUE (overTheWindow ("Open drum tracks, a folder or a project", over));
    pump (300);
    screenshot (artifacts().getChildFile ("app-dialog-open.png"), screenArea());
    ASSERT_TRUE (dynamic_cast<juce::FileChooserDialogBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0))
                 != nullptr) << "the system's chooser, which cannot choose a folder and files alike";
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE (waitFor (noDialog, 3000));

    ASSERT_TRUE (content.open (kit)) << content.banner.getText();
    const auto folder = dir.getChildFile ("gated");
    ASSERT_TRUE (folder.createDirectory().wasOk() && folder.getChildFile ("Kick In.wav").replaceWithText ("an older take"));
    content.showExport();
    content.exportPanel.folder.setText (folder.getFullPathName());
    activateElsewhere();
    content.runExport();
    EXPECT_TRUE (overTheWindow ("Replace these files", over));
    if (auto* replace = alertShown())
        clickButton (*replace, "Cancel");
    ASSERT_TRUE (waitFor (noDialog, 3000));
    content.exportPanel.setVisible (false);

    // What the window manager's close button calls, with a change not saved.
    auto& session = content.getSession();
    auto changed = session.instance (0)->getSettings (session.track (0).id);
    changed.tailMs += 10.0f;
    session.instance (0)->setSettings (session.track (0).id, changed);
    content.onQuit = [] { ADD_FAILURE() << "it quit without asking"; };
    activateElsewhere();
    window->closeButtonPressed();
    EXPECT_TRUE (overTheWindow ("Quit Hushling", over));
    pump (300);
    screenshot (artifacts().getChildFile ("app-dialog-quit.png"), screenArea());
    if (auto* question = alertShown())
        clickButton (*question, "Cancel");
    ASSERT_TRUE (waitFor (noDialog, 3000));

    activateElsewhere();
    content.showAbout();
    EXPECT_TRUE (overTheWindow ("About Hushling", over));
    auto* about = dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (about, nullptr);
    auto* close = findChild<juce::TextButton> (*about, [] (juce::TextButton& b) { return b.getButtonText() == "Close"; });
    ASSERT_NE (close, nullptr) << "the About box has no Close button";
    pump (300);
    screenshot (artifacts().getChildFile ("app-about.png"), about->getScreenBounds());
    clickAt (*close, close->getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (waitFor (noDialog, 3000)) << "Close left the About box open";
    EXPECT_TRUE (windowNamed ("^About Hushling", 300).isEmpty());

    window.reset();
    dir.deleteRecursively();
}

// Bypass, clicked in the window while it plays, is heard on the JACK output:
// a soloed tom whose hits the gate mostly refuses plays loud bypassed and
// quiet gated. The output is recorded by a JACK client of its own (jack_rec).
TEST (AppRealWindow, BypassClickedInTheWindowIsHeard)
{
    for (const auto& why : { whyNoRealWindow(), whyNoJack() })
        if (why.isNotEmpty())
            GTEST_SKIP() << "the app's real-window test skipped: " << why;
    if (! juce::File ("/usr/bin/jack_rec").existsAsFile())
        GTEST_SKIP() << "jack_rec is not installed (scripts/setup.sh installs the JACK tools)";

    const auto dir = apptest::freshFolder ("app-bypass-heard");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 6.0);
    WindowHere app ({ 20, 10, 1000, 740 });
    ASSERT_TRUE (app.deviceError.isEmpty()) << app.deviceError;
    auto& window = app.window;
    auto& content = window->getContent();
    pump (400);
    ASSERT_TRUE (content.open (kit)) << content.banner.getText();
    auto& session = content.getSession();
    ASSERT_TRUE (apptest::waitForAnalysis (session));
    const auto& tom = session.track (3);
    ASSERT_EQ (tom.name, "Tom 1");
    session.instance (0)->setSolo (tom.id);

    // Our client's outputs, before the recorder adds its own ports.
    juce::StringArray outputs;
    {
        juce::ChildProcess lsp;
        ASSERT_TRUE (lsp.start (juce::StringArray { "jack_lsp", "-p" }));
        const auto lines = juce::StringArray::fromLines (lsp.readAllProcessOutput());
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].startsWith ("Hushling:") && lines[i + 1].contains ("output"))
                outputs.add (lines[i]);
    }
    ASSERT_EQ (outputs.size(), 2) << outputs.joinIntoString (", ");

    auto& toggle = editorOf (content).content.bypassStrip.toggle;
    /** The output's level over two seconds played from the start, in dB. */
    const auto recordedDb = [&] (const juce::String& name) {
        const auto file = artifacts().getChildFile ("bypass-" + name + ".wav");
        file.deleteFile();
        session.returnToStart();
        juce::ChildProcess recorder;
        juce::StringArray command { "jack_rec", "-f", file.getFullPathName(), "-d", "2", "-b", "16" };
        command.addArray (outputs);
        EXPECT_TRUE (recorder.start (command, 0));
        // Playing starts once the recorder listens.
        waitFor ([] { return run ({ "sh", "-c", "jack_lsp | grep -q '^jackrec:'" }); }, 3000);
        session.play();
        EXPECT_TRUE (waitFor ([&] { return ! recorder.isRunning(); }, 10000)) << "the recording did not end";
        session.stop();
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
        {
            ADD_FAILURE() << "nothing recorded in " << file.getFullPathName();
            return -200.0f;
        }
        juce::AudioBuffer<float> heard ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&heard, 0, heard.getNumSamples(), 0, true, true);
        EXPECT_GT (heard.getNumSamples(), (int) reader->sampleRate) << "a recording shorter than a second";
        return juce::Decibels::gainToDecibels (heard.getRMSLevel (0, 0, heard.getNumSamples()), -200.0f);
    };

    EXPECT_FALSE (toggle.getToggleState());
    clickAt (toggle, toggle.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (session.instance (0)->isBypassed()) << "the click did not reach Bypass";
    const auto bypassed = recordedDb ("on");
    clickAt (toggle, toggle.getLocalBounds().getCentre().toFloat());
    ASSERT_FALSE (session.instance (0)->isBypassed());
    const auto gated = recordedDb ("off");

    EXPECT_GT (gated, -120.0f) << "nothing was heard gated";
    EXPECT_GT (bypassed, gated + 6.0f) << "Bypass was not heard: " << bypassed << " dB bypassed, " << gated << " dB gated";
    window.reset();
    dir.deleteRecursively();
}

// A laptop's screen (1366x768) and a big session (sixteen mics): the window
// fits the screen with every control on it, at its size and at its smallest,
// and the lanes, scrolled with the real wheel over their names, reach the
// last track while the controls stay where they were.
TEST (AppRealWindow, ALaptopScreenHoldsSixteenTracksWithEveryControlInView)
{
    for (const auto& why : { whyNoRealWindow(), whyNoJack() })
        if (why.isNotEmpty())
            GTEST_SKIP() << "the app's real-window test skipped: " << why;
    const auto screen = screenArea();
    ASSERT_LE (screen.getHeight(), 768) << "the test is of a laptop's screen (run-real-window.sh makes one)";

    const auto dir = apptest::freshFolder ("app-laptop");
    const auto kit = apptest::writeMics (dir.getChildFile ("kit"), 16);
    // A size kept from a bigger screen, or one an earlier version grew to
    // for its tracks, fits this one.
    WindowHere app ({}, [] (juce::PropertiesFile& kept) { kept.setValue ("window", "20 10 1000 900"); });
    auto& window = app.window;
    auto& content = window->getContent();
    EXPECT_TRUE (screen.contains (window->getScreenBounds())) << window->getScreenBounds().toString();
    window->setBounds (screen);
    pump (300);
    ASSERT_TRUE (content.open (kit)) << content.banner.getText();
    ASSERT_TRUE (apptest::waitForAnalysis (content.getSession()));
    auto& editor = editorOf (content);
    auto& lanes = editor.content.lanes;
    pump (500);

    const auto controls = [&] {
        return std::vector<std::pair<juce::Component*, const char*>> {
            { &editor.content.sensitivity, "Sensitivity" }, { &editor.content.tail, "Tail" }, { &editor.content.depth, "Depth" },
            { &editor.content.clean, "Clean" }, { &editor.content.pitch, "Pitch" }, { &editor.content.drumSwitch, "drum switch" },
            { &editor.content.listenButton, "Listen" }, { &editor.content.bypassStrip.toggle, "Bypass" },
            { &editor.content.themeButton, "theme" }, { &editor.content.helpButton, "help" }, { &editor.content.zoom, "zoom" },
            { &content.bar.playButton, "Play" }, { &content.bar.exportButton, "Export" }, { &content.bar.level, "output level" } };
    };
    const auto offTheScreen = [&] {
        juce::StringArray off;
        for (const auto& [c, name] : controls())
            if (! c->isShowing() || ! screen.contains (c->getScreenBounds()))
                off.add (juce::String (name) + " at " + c->getScreenBounds().toString());
        return off;
    };
    EXPECT_TRUE (offTheScreen().isEmpty()) << offTheScreen().joinIntoString ("; ");
    const auto knobBefore = editor.content.depth.getScreenBounds();

    // The real wheel over the names, notch by notch, to the last lane.
    ASSERT_TRUE (lanes.laneBar.isVisible()) << "sixteen lanes fit without scrolling: the test needs more";
    const auto names = lanes.localPointToGlobal (juce::Point<float> (lanes.timeLeft() / 2.0f, lanes.lanesBottom() / 2.0f)).roundToInt();
    ASSERT_TRUE (run ({ "xdotool", "mousemove", juce::String (names.x), juce::String (names.y), "sleep", "0.2", "click", "--repeat",
                        "30", "--delay", "30", "5" }));
    pump (500);
    EXPECT_FLOAT_EQ (lanes.laneScroll, lanes.maxLaneScroll()) << "the wheel did not reach the last lane";
    ASSERT_FALSE (lanes.pills.empty());
    EXPECT_EQ (lanes.pills.back().id, content.getSession().track (15).id);
    EXPECT_EQ (editor.content.depth.getScreenBounds(), knobBefore) << "the controls moved with the lanes";
    screenshot (artifacts().getChildFile ("app-laptop-16-tracks.png"), window->getScreenBounds());

    // The last track picked by its name where it scrolled to.
    clickAt (lanes, lanes.pills.back().bounds.getCentre());
    EXPECT_EQ (editor.content.pickedId, content.getSession().track (15).id);

    // At its smallest, every control is still on the screen.
    window->setBoundsConstrained ({ screen.getX(), screen.getY(), 100, 100 });
    pump (400);
    EXPECT_EQ (window->getHeight(), hushlingapp::MainComponent::minimumSize().y);
    EXPECT_TRUE (offTheScreen().isEmpty()) << offTheScreen().joinIntoString ("; ");
    EXPECT_TRUE (apptest::layoutProblems (content).isEmpty()) << apptest::layoutProblems (content).joinIntoString ("; ");
    screenshot (artifacts().getChildFile ("app-laptop-smallest.png"), window->getScreenBounds());
    window.reset();
    dir.deleteRecursively();
}

// Open with a song open asks first: the new tracks replace the song or join
// it. Joined, they take their places among the others; replacing a song that
// never changed asks nothing more, one with changes asks to save them, and
// Cancel keeps the song as it was.
TEST (AppRealWindow, OpenWithASongOpenAsksToReplaceItOrAddTheTracks)
{
    for (const auto& why : { whyNoRealWindow(), whyNoJack() })
        if (why.isNotEmpty())
            GTEST_SKIP() << "the app's real-window test skipped: " << why;

    const auto dir = apptest::freshFolder ("app-replace-or-add");
    const auto kit = apptest::writeKit (dir.getChildFile ("kit"), 2.0);
    const auto next = apptest::writeKit (dir.getChildFile ("next song"), 2.0);
    WindowHere app ({ 20, 10, 1000, 740 });
    auto& window = app.window;
    auto& content = window->getContent();
    ASSERT_TRUE (content.open ({ kit[0], kit[1] })) << content.banner.getText();
    ASSERT_EQ (content.getSession().trackCount(), 2);

    // Two more tracks: they join the song, in kit order.
    EXPECT_FALSE (content.open ({ kit[3], kit[2] })) << "opened without asking";
    auto* question = alertShown();
    ASSERT_NE (question, nullptr) << "no question before the tracks joined or replaced the song";
    EXPECT_EQ (question->getName(), "Replace the open song?");
    pump (200);
    screenshot (artifacts().getChildFile ("app-replace-or-add.png"), window->getScreenBounds());
    clickButton (*question, "Add to the song");
    ASSERT_TRUE (waitFor ([&] { return content.getSession().trackCount() == 4; }, 3000));
    EXPECT_EQ (content.getSession().track (2).name, "Snare Bottom");
    EXPECT_FALSE (content.getSession().hasUnsavedChanges()) << "tracks added to tracks never changed";

    // A changed song and the next one to replace it: Save, or Cancel.
    auto& session = content.getSession();
    auto s = session.instance (0)->getSettings (session.track (0).id);
    s.depthDb = 12.0f;
    session.instance (0)->setSettings (session.track (0).id, s);
    content.open ({ next[0].getParentDirectory() });
    question = alertShown();
    ASSERT_NE (question, nullptr);
    clickButton (*question, "Replace");
    auto* save = alertShown();
    ASSERT_NE (save, nullptr) << "the changed song was replaced without a question";
    EXPECT_EQ (save->getName(), "Replace the open song?");
    pump (200);
    screenshot (artifacts().getChildFile ("app-replace-save-first.png"), window->getScreenBounds());
    clickButton (*save, "Cancel");
    ASSERT_TRUE (waitFor ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 3000));
    EXPECT_EQ (&content.getSession(), &session) << "Cancel replaced the song";
    EXPECT_EQ (session.instance (0)->getSettings (session.track (0).id).depthDb, 12.0f);

    // Unchanged again, the next song replaces it at once after the question.
    session.instance (0)->setSettings (session.track (0).id, quorble::defaultSettings (quorble::Drum::kick));
    ASSERT_FALSE (session.hasUnsavedChanges());
    content.open ({ next[0].getParentDirectory() });
    question = alertShown();
    ASSERT_NE (question, nullptr);
    clickButton (*question, "Replace");
    ASSERT_TRUE (waitFor ([&] { return content.getSession().trackCount() == 6; }, 5000));
    EXPECT_EQ (content.getSession().track (0).file, next[0]);
    EXPECT_EQ (window->getName(), "Hushling - next song");
    window.reset();
    dir.deleteRecursively();
}
