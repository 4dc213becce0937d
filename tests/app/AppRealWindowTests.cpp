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

    // Ctrl+S saves to the project's file again.
    project.deleteFile();
    ASSERT_TRUE (key ("ctrl+s"));
    pump (300);
    EXPECT_TRUE (project.existsAsFile());
    EXPECT_TRUE (content->banner.getText().startsWith ("Saved the project")) << content->banner.getText();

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

TEST (AppRealWindow, TheAppStartsOnAFolderAndQuitsWithCtrlQAfterAsking)
{
    for (const auto& why : { whyNoRealWindow(), whyNoJack() })
        if (why.isNotEmpty())
            GTEST_SKIP() << "the app's real-window test skipped: " << why;
    const auto app = juce::File (HUSHLING_BINARY_DIR).getChildFile ("Hushling");
    if (! app.existsAsFile())
        GTEST_SKIP() << "the app is not built: build the Hushling target";

    const auto dir = apptest::freshFolder ("app-process");
    apptest::writeKit (dir.getChildFile ("kit"), 4.0);
    const auto config = dir.getChildFile ("config");
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

    // The app as a user starts it, on the kit's folder.
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { app.getFullPathName(), dir.getChildFile ("kit").getFullPathName() }, 0));
    juce::String window;
    for (int i = 0; i < 100 && window.isEmpty(); ++i)
    {
        juce::ChildProcess search;
        if (search.start (juce::StringArray { "xdotool", "search", "--name", "^Hushling - kit$" }))
            window = search.readAllProcessOutput().trim().upToFirstOccurrenceOf ("\n", false, false);
        if (window.isEmpty())
            juce::Thread::sleep (100);
    }
    ASSERT_TRUE (window.isNotEmpty()) << "no window titled 'Hushling - kit' appeared";
    ASSERT_TRUE (process.isRunning());
    juce::Thread::sleep (1500);
    screenshot (artifacts().getChildFile ("app-started.png"), { 0, 0, 1280, 1024 });

    // Ctrl+Q in its window asks first (the opened tracks were never saved
    // as a project); Return quits, cleanly, keeping its place.
    ASSERT_TRUE (run ({ "xdotool", "windowfocus", window, "sleep", "0.2", "key", "ctrl+q" }));
    juce::Thread::sleep (800);
    EXPECT_TRUE (process.isRunning()) << "it quit without asking";
    screenshot (artifacts().getChildFile ("app-quit.png"), { 0, 0, 1280, 1024 });
    ASSERT_TRUE (run ({ "xdotool", "key", "Return" }));
    EXPECT_TRUE (process.waitForProcessToFinish (20000)) << "the app did not quit";
    EXPECT_EQ (process.getExitCode(), 0u);
    EXPECT_TRUE (config.getChildFile ("Hushling/Hushling.settings").loadFileAsString().contains ("window"));
    dir.deleteRecursively();
}
