// Hand edits in the app: kept in its project file and exported as made, and
// made in a real window as a user makes them (a double-click on a missed tom
// stroke, a refusal from a hit's menu, Ctrl+Z and Ctrl+Shift+Z, the
// context-menu key), then saved, quit, reopened and exported. The window's
// test needs an X display and a JACK server (tests/support/run-real-window.sh
// starts both); without them it skips and says why. Screenshots go to
// build/test-artifacts/app.
#include "AppTestKit.h"

#include "analysis/MadeSignals.h"
#include "app/lib/AppWindow.h"
#include "ara/QuorbleDocumentController.h"
#include "editor/QuorbleEditor.h"
#include "editor/SummaryText.h"
#include "shell/PluginProcessor.h"
#include "support/RealWindow.h"
#include "tool/lib/Progress.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <sstream>

using hushlingapp::AppSession;

namespace
{
constexpr double rate = 48000.0;

/** A kick and a floor tom, 8 s each, as WAVs. The tom has a stroke too faint
    for the detector at 4.2 s, and the user takes its stroke at 2.9 s for
    bleed. */
juce::Array<juce::File> writeKickAndTom (const juce::File& folder)
{
    const auto kicks = quorbletest::handEditKickStrokes(), toms = quorbletest::handEditTomStrokes();

    folder.createDirectory();
    juce::Array<juce::File> files;
    for (const auto& [name, list] : { std::make_pair ("Kick In.wav", kicks), std::make_pair ("Floor Tom.wav", toms) })
    {
        const auto samples = quorbletest::strokes (rate, 8.0, list);
        juce::AudioBuffer<float> b (1, (int) samples.size());
        b.copyFrom (0, 0, samples.data(), (int) samples.size());
        const auto file = folder.getChildFile (name);
        file.deleteFile();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), rate, 1, 32, {}, 0) : nullptr);
        EXPECT_NE (writer, nullptr) << file.getFullPathName();
        if (writer == nullptr)
            return {};
        stream.release();
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()));
        files.add (file);
    }
    return files;
}

/** The index of the session's track of that name, or -1. */
int trackNamed (const AppSession& session, const juce::String& name)
{
    for (int i = 0; i < session.trackCount(); ++i)
        if (session.track (i).name == name)
            return i;
    return -1;
}

/** The tom's settings for this take: its pitch, and a gate that closes
    0.3 s after a hit (the default tom tail would hold it open from one
    stroke to the next). */
void setTomSettings (AppSession& session, int tom)
{
    auto& instance = *session.instance (tom);
    auto s = instance.getSettings (session.track (tom).id);
    s.focusHz = 100.0f;
    s.tailMs = 300.0f;
    instance.setSettings (session.track (tom).id, s);
}

/** The published lane of a track, once the analysis has taken its settings
    and every decision has settled; null until then. */
const quorble::DisplayLane* settledLane (AppSession& session, int track)
{
    auto* c = apptest::controllerOf (session);
    const auto r = c != nullptr ? c->currentResults() : nullptr;
    if (r == nullptr || r->bleedUnsettled || ! session.analysisDone())
        return nullptr;
    const auto id = session.track (track).id;
    const auto s = session.instance (track)->getSettings (id);
    for (const auto& lane : r->display.lanes)
        if (lane.id == id && lane.settings.tailMs == s.tailMs && lane.settings.focusHz == s.focusHz)
            return &lane;
    return nullptr;
}

bool waitFor (const std::function<bool()>& done, int timeoutMs)
{
    return arahost::ScriptedHost::runMessageThreadUntil (done, timeoutMs);
}

/** The lane settled with `handCount` marks decided by hand. */
bool waitForHandCount (AppSession& session, int track, int handCount, int timeoutMs = 60000)
{
    return waitFor ([&] {
        const auto* lane = settledLane (session, track);
        return lane != nullptr && lane->handCount == handCount;
    }, timeoutMs);
}

const quorble::DisplayLane::Mark* markNear (const quorble::DisplayLane& lane, double seconds, double within = 0.005)
{
    for (const auto& m : lane.marks)
        if (std::abs (m.seconds - seconds) <= within)
            return &m;
    return nullptr;
}

double rmsDb (const juce::File& file, double from, double seconds)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return 1000.0;
    juce::AudioBuffer<float> b (1, (int) (seconds * rate));
    reader->read (&b, 0, b.getNumSamples(), (juce::int64) (from * rate), true, false);
    double sum = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
        sum += (double) b.getSample (0, i) * b.getSample (0, i);
    return 10.0 * std::log10 (sum / b.getNumSamples() + 1e-20);
}

/** The exported tom against the take: the added stroke heard in full, the
    refused one turned down by the depth, a stroke nobody edited as it was. */
void expectGatedByTheEdits (const juce::File& take, const juce::File& exported)
{
    ASSERT_TRUE (exported.existsAsFile()) << exported.getFullPathName();
    EXPECT_NEAR (rmsDb (exported, 4.2, 0.05), rmsDb (take, 4.2, 0.05), 1.0) << "the added hit is heard";
    EXPECT_LT (rmsDb (exported, 2.9, 0.05), rmsDb (take, 2.9, 0.05) - 20.0) << "the refused hit is turned down";
    EXPECT_NEAR (rmsDb (exported, 2.1, 0.05), rmsDb (take, 2.1, 0.05), 1.0);
}

quorble::GateOutcome exportQuietly (AppSession& session, const juce::File& folder)
{
    std::ostringstream quiet;
    quorble::Progress progress (quiet, quorble::Progress::Style::silent);
    return session.exportTracks ({ folder, false, false }, progress);
}
} // namespace

// Made through the tom's instance as the editor makes them, the edits are an
// unsaved change, go into the project, come back with it, and gate the export
// of both sessions.
TEST (AppSessionHandEdits, TheProjectKeepsTheEditsAndTheExportFollowsThem)
{
    const auto dir = apptest::freshFolder ("app-hand-edits");
    const auto files = writeKickAndTom (dir.getChildFile ("kit"));
    ASSERT_EQ (files.size(), 2);
    const auto project = dir.getChildFile ("Kit.hushling");

    std::vector<quorble::HandEdit> made;
    {
        AppSession session (nullptr);
        ASSERT_FALSE (session.addFiles (files).failed());
        const int tom = trackNamed (session, "Floor Tom");
        ASSERT_GE (tom, 0);
        setTomSettings (session, tom);
        ASSERT_TRUE (waitForHandCount (session, tom, 0));

        juce::String error;
        ASSERT_TRUE (session.saveProject (project, error)) << error;
        ASSERT_FALSE (session.hasUnsavedChanges());
        const auto id = session.track (tom).id;
        auto& instance = *session.instance (tom);
        ASSERT_TRUE (instance.editHit (id, 4.212, quorble::handAdd));
        ASSERT_TRUE (instance.editHit (id, 2.9, quorble::handRefuse));
        EXPECT_TRUE (session.hasUnsavedChanges()) << "a hand edit is a change to save";
        made = instance.getHandEdits (id);
        ASSERT_EQ (made.size(), 2u);
        ASSERT_TRUE (waitForHandCount (session, tom, 2));

        const auto exported = dir.getChildFile ("exported");
        const auto outcome = exportQuietly (session, exported);
        ASSERT_EQ (outcome.exitCode, 0) << outcome.error;
        expectGatedByTheEdits (files[1], exported.getChildFile ("Floor Tom.wav"));
        ASSERT_TRUE (session.saveProject (project, error)) << error;
    }

    AppSession reopened (nullptr);
    const auto outcome = reopened.openProject (project);
    ASSERT_FALSE (outcome.failed()) << outcome.problem;
    const int tom = trackNamed (reopened, "Floor Tom");
    ASSERT_GE (tom, 0);
    EXPECT_EQ (reopened.instance (tom)->getHandEdits (reopened.track (tom).id), made);
    EXPECT_FALSE (reopened.hasUnsavedChanges());
    ASSERT_TRUE (waitForHandCount (reopened, tom, 2));
    const auto* lane = settledLane (reopened, tom);
    ASSERT_NE (lane, nullptr);
    ASSERT_NE (markNear (*lane, 4.2, 0.002), nullptr);
    EXPECT_EQ (markNear (*lane, 4.2, 0.002)->hand, quorble::handAdd);

    const auto again = dir.getChildFile ("exported-again");
    const auto exportedAgain = exportQuietly (reopened, again);
    ASSERT_EQ (exportedAgain.exitCode, 0) << exportedAgain.error;
    EXPECT_TRUE (apptest::sameBytes (again.getChildFile ("Floor Tom.wav"), dir.getChildFile ("exported/Floor Tom.wav")));
    dir.deleteRecursively();
}

//==============================================================================
namespace
{
using namespace realwindow;

juce::File artifacts()
{
    return artifactsFolder ("app");
}

/** Where on the lanes view the time `seconds` of lane `lane` is. */
juce::Point<float> placeOf (const QuorbleLanesView& lanes, int lane, double seconds)
{
    return { lanes.xForTime (seconds), lanes.laneY (lane) + lanes.laneHeightNow() / 2.0f };
}

/** The index of the lane of track `id` in what the lanes show, or -1. */
int laneOf (const QuorbleLanesView& lanes, const std::string& id)
{
    if (lanes.display.data == nullptr)
        return -1;
    for (size_t i = 0; i < lanes.display.data->lanes.size(); ++i)
        if (lanes.display.data->lanes[i].id == id)
            return (int) i;
    return -1;
}

/** Runs xdotool with the real pointer at a point of c first. */
bool pointerAt (juce::Component& c, juce::Point<float> local, const juce::StringArray& then)
{
    const auto p = c.localPointToGlobal (local).roundToInt();
    juce::StringArray command { "xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "sleep", "0.2" };
    command.addArray (then);
    const bool ok = run (command);
    pump (300);
    return ok;
}

/** The pop-up menu shown now, once it shows. */
bool menuShows (int timeoutMs = 3000)
{
    return waitFor ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, timeoutMs);
}

bool menuGone (int timeoutMs = 3000)
{
    return waitFor ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, timeoutMs);
}

/** Exports through the bar into the folder it suggests, which it returns. */
juce::File exportThroughTheBar (hushlingapp::MainComponent& content)
{
    clickAt (content.bar.exportButton, content.bar.exportButton.getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (content.exportPanel.isVisible());
    const auto folder = juce::File (content.exportPanel.folder.getText());
    clickAt (content.exportPanel.start, content.exportPanel.start.getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (waitFor ([&] { return ! content.isExporting() && ! content.exportPanel.isVisible(); }, 120000));
    EXPECT_TRUE (content.banner.getText().startsWith ("Exported 2 gated tracks")) << content.banner.getText();
    return folder;
}
} // namespace

TEST (AppRealWindowHandEdits, AddAMissedTomRefuseABleedHitSaveQuitReopenAndExport)
{
    for (const auto& why : { whyNoRealWindow(), whyNoJack() })
        if (why.isNotEmpty())
            GTEST_SKIP() << "the app's hand-edit window test skipped: " << why;

    const auto dir = apptest::freshFolder ("app-window-hand");
    const auto files = writeKickAndTom (dir.getChildFile ("kit"));
    ASSERT_EQ (files.size(), 2);

    auto settings = hushlingapp::openAppSettings();
    // The app remembers where it last exported: the other tests of this
    // program find it as they left it, and this one suggests the kit's folder.
    const auto lastExport = settings->getValue ("exportFolder");
    settings->removeValue ("exportFolder");
    struct PutBack
    {
        juce::PropertiesFile& settings;
        juce::String value;
        ~PutBack()
        {
            if (value.isEmpty())
                settings.removeValue ("exportFolder");
            else
                settings.setValue ("exportFolder", value);
        }
    } putBack { *settings, lastExport };
    juce::AudioDeviceManager devices;
    const auto deviceError = hushlingapp::openAudioDevice (devices, *settings);
    ASSERT_TRUE (deviceError.isEmpty()) << deviceError;
    auto window = std::make_unique<hushlingapp::MainWindow> (devices, *settings, deviceError);
    auto* content = &window->getContent();
    window->setBounds (20, 10, 1100, 740);
    pump (600);

    ASSERT_TRUE (content->open (files)) << content->banner.getText();
    auto& session = content->getSession();
    const int tom = trackNamed (session, "Floor Tom");
    ASSERT_GE (tom, 0);
    const auto tomId = session.track (tom).id;
    setTomSettings (session, tom);
    ASSERT_TRUE (waitForHandCount (session, tom, 0));

    auto* editor = dynamic_cast<QuorbleEditor*> (content->getEditor());
    ASSERT_NE (editor, nullptr);
    auto& lanes = editor->content.lanes;
    ASSERT_TRUE (waitFor ([&] { return laneOf (lanes, tomId) >= 0 && lanes.pills.size() == 4u; }, 5000)) << "the lanes were not painted";
    const int lane = laneOf (lanes, tomId);
    const auto& shown = lanes.display.data->lanes[(size_t) lane];
    ASSERT_EQ (markNear (shown, 4.2, 0.02), nullptr) << "the faint stroke was found after all";
    const auto* bleed = markNear (shown, 2.9);
    ASSERT_NE (bleed, nullptr);
    ASSERT_EQ (bleed->kind, quorble::kept);
    const double bleedAt = bleed->seconds;

    // A double-click 12 ms after the missed stroke adds it: it snaps to the
    // stroke, and the tom's gate opens there.
    ASSERT_TRUE (pointerAt (lanes, placeOf (lanes, lane, 4.212), { "click", "--repeat", "2", "--delay", "120", "1" }));
    ASSERT_TRUE (waitForHandCount (session, tom, 1)) << "the double-click added nothing";
    {
        const auto edits = session.instance (tom)->getHandEdits (tomId);
        ASSERT_EQ (edits.size(), 1u);
        EXPECT_EQ (edits[0].action, quorble::handAdd);
        const auto* added = markNear (*settledLane (session, tom), 4.2, 0.002);
        ASSERT_NE (added, nullptr);
        EXPECT_EQ (added->kind, quorble::kept);
    }

    // A right-click on the bleed hit offers to refuse it, first in its menu.
    ASSERT_TRUE (pointerAt (lanes, placeOf (lanes, lane, bleedAt), { "click", "3" }));
    ASSERT_TRUE (menuShows()) << "no menu on the right-click";
    pump (200);
    screenshot (artifacts().getChildFile ("app-hand-menu.png"), window->getScreenBounds());
    ASSERT_TRUE (run ({ "xdotool", "key", "Down", "sleep", "0.2", "key", "Return" }));
    ASSERT_TRUE (menuGone());
    ASSERT_TRUE (waitForHandCount (session, tom, 2)) << "the refusal was not made";
    {
        const auto* refused = markNear (*settledLane (session, tom), bleedAt);
        ASSERT_NE (refused, nullptr);
        EXPECT_EQ (refused->hand, quorble::handRefuse);
        EXPECT_NE (refused->kind, quorble::kept);
    }
    EXPECT_TRUE (waitFor ([&] { return lanes.display.data != nullptr && lanes.display.data->lanes[(size_t) lane].handCount == 2; }, 3000));
    pump (300);
    screenshot (artifacts().getChildFile ("app-hand-edited.png"), window->getScreenBounds());

    // The context-menu key opens the same menu at the pointer; Escape shuts it.
    ASSERT_TRUE (pointerAt (lanes, placeOf (lanes, lane, bleedAt), { "key", "Menu" }));
    EXPECT_TRUE (menuShows()) << "no menu on the context-menu key";
    ASSERT_TRUE (run ({ "xdotool", "key", "Escape" }));
    ASSERT_TRUE (menuGone());

    // Ctrl+Z takes the refusal back, Ctrl+Shift+Z makes it again.
    ASSERT_TRUE (run ({ "xdotool", "key", "ctrl+z" }));
    EXPECT_TRUE (waitForHandCount (session, tom, 1)) << "Ctrl+Z undid nothing";
    ASSERT_TRUE (run ({ "xdotool", "key", "ctrl+shift+z" }));
    EXPECT_TRUE (waitForHandCount (session, tom, 2)) << "Ctrl+Shift+Z redid nothing";
    const auto made = session.instance (tom)->getHandEdits (tomId);
    ASSERT_EQ (made.size(), 2u);

    // Saved, quit, and opened again: the edits are there, shown and heard.
    const auto project = dir.getChildFile ("Kit.hushling");
    ASSERT_TRUE (content->saveProjectTo (project)) << content->banner.getText();
    window.reset();
    pump (200);

    window = std::make_unique<hushlingapp::MainWindow> (devices, *settings, deviceError);
    content = &window->getContent();
    window->setBounds (20, 10, 1100, 740);
    pump (300);
    ASSERT_TRUE (content->open ({ project })) << content->banner.getText();
    auto& again = content->getSession();
    const int tomAgain = trackNamed (again, "Floor Tom");
    ASSERT_GE (tomAgain, 0);
    EXPECT_EQ (again.instance (tomAgain)->getHandEdits (again.track (tomAgain).id), made);
    ASSERT_TRUE (waitForHandCount (again, tomAgain, 2));
    auto* reopenedEditor = dynamic_cast<QuorbleEditor*> (content->getEditor());
    ASSERT_NE (reopenedEditor, nullptr);
    auto& reopenedLanes = reopenedEditor->content.lanes;
    EXPECT_TRUE (waitFor ([&] {
        const int l = laneOf (reopenedLanes, again.track (tomAgain).id);
        return l >= 0 && reopenedLanes.display.data->lanes[(size_t) l].handCount == 2;
    }, 5000)) << "the reopened lanes do not show the edits";

    // Picked, the tom's summary counts them.
    ASSERT_TRUE (waitFor ([&] { return reopenedLanes.pills.size() == 4u; }, 5000)) << "the lanes were not painted";
    const auto tomPill = std::find_if (reopenedLanes.pills.begin(), reopenedLanes.pills.end(),
                                       [&] (const QuorbleLanesView::Pill& p) { return p.id == again.track (tomAgain).id && ! p.solo; });
    ASSERT_NE (tomPill, reopenedLanes.pills.end());
    clickAt (reopenedLanes, tomPill->bounds.getCentre());
    EXPECT_EQ (reopenedEditor->content.pickedId, again.track (tomAgain).id);
    EXPECT_TRUE (quorble::summaryText (reopenedLanes.display.data.get(), reopenedEditor->content.pickedId).contains ("2 decided by hand."))
        << quorble::summaryText (reopenedLanes.display.data.get(), reopenedEditor->content.pickedId);
    pump (300);
    screenshot (artifacts().getChildFile ("app-hand-reopened.png"), window->getScreenBounds());

    const auto exported = exportThroughTheBar (*content);
    EXPECT_EQ (exported, files[1].getParentDirectory().getChildFile ("gated"));
    expectGatedByTheEdits (files[1], exported.getChildFile ("Floor Tom.wav"));

    window.reset();
    dir.deleteRecursively();
}
