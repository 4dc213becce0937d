/*
 * Runs the app's main window around one session: buttons, menu items, keys, dropped files and
 * requests from outside become calls on the session, and the results show in the bar, the banner
 * and the editor of the first track's instance. A new song or project opens in a second session
 * that takes the place of the open one only when all of it has opened. The open, close and quit
 * commands ask about unsaved work through whenChangesAreSafe, which takes the rest of the job as a
 * callback, so the answer may come after the calling method has returned. A 30 Hz timer polls the
 * session for theme, title and meter. An export runs the message loop while it works, so many
 * methods first ask isExporting(). The editor must be destroyed before the session that owns its
 * instance.
 */
#include "app/lib/AppWindow.h"

#include "app/lib/MainWindow.h"
#include "editor/QuorbleEditor.h"
#include "shell/PluginProcessor.h"
#include "shell/UserOptions.h"
#include "tool/lib/ProjectFile.h"

#include <cmath>
#include <sstream>

namespace hushlingapp
{
namespace
{
// Written when a toggle in the export panel is clicked and read back in showExport, so both places
// must use the same key.
constexpr const char* exportHitsKey = "exportHits";
constexpr const char* exportMidiKey = "exportMidi";

// The ids that getMenuForIndex gives and menuItemSelected takes back. Ids from removeTrackItem up
// all mean "remove a track", so a new command needs an id below 1000: the third track, index 2,
// has id 1002.
enum MenuItem
{
    newItem = 1,
    openItem,
    saveItem,
    saveAsItem,
    exportItem,
    closeItem,
    audioItem,
    quitItem,
    aboutItem,
    removeTrackItem = 1000   // + the track's index
};
} // namespace

//==============================================================================
MainComponent::MainComponent (juce::AudioDeviceManager& d, juce::PropertiesFile& s, juce::String error)
    : devices (d), settings (s), deviceError (std::move (error)), session (std::make_unique<AppSession> (&d))
{
    // The theme the user last chose, until a track's instance tells it.
    look.setTheme (ThemeState::initialDark());
    // The component keeps a plain pointer to `look`, as does the default look set next, so the
    // destructor has to clear both.
    setLookAndFeel (&look);
    // Dialogs, alerts and menus take the default look: the app's own.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

    bar.openButton.onClick = [this] { chooseAndOpen(); };
    bar.saveButton.onClick = [this] { saveProject(); };
    bar.exportButton.onClick = [this] { showExport(); };
    bar.startButton.onClick = [this] { session->returnToStart(); };
    bar.playButton.onClick = [this] { session->togglePlay(); };
    bar.audioButton.onClick = [this] { showAudioSettings(); };
    // The output level is kept for the next start.
    bar.level.setValue (settings.getDoubleValue ("outputDb", AppSession::defaultOutputDb), juce::dontSendNotification);
    // Set after the stored level went into the slider without a notification, so that restoring
    // the level does not write it back to the settings.
    bar.level.onValueChange = [this] {
        session->setOutputLevelDb ((float) bar.level.getValue());
        settings.setValue ("outputDb", bar.level.getValue());
    };
    // The slider was set silently, so the session has to be told the level here; otherwise it
    // would play at its own default until the slider is moved.
    session->setOutputLevelDb ((float) bar.level.getValue());
    bar.meter.onClearClip = [this] { session->clearClip(); };
    bar.menu.setModel (this);
    addAndMakeVisible (bar);

    // Added hidden: the banner takes room in the window only while it has something to say, and
    // closing it lays the window out again.
    addChildComponent (banner);
    banner.onClose = [this] { resized(); };

    addChildComponent (exportPanel);
    // The export runs the message loop until it ends, so it starts from a message of its own and
    // not inside the button's click. The window may be gone when that message arrives, hence the
    // SafePointer.
    exportPanel.start.onClick = [this] {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr)
                safe->runExport();
        });
    };
    // While an export runs this only raises the flag that the export polls; exportNow hides the
    // panel once exportTracks has returned. With no export running it closes the panel at once.
    exportPanel.cancel.onClick = [this] {
        if (exportPanel.isRunning())
            exportPanel.cancelRequested = true;
        else
            exportPanel.setVisible (false);
    };
    // The extra files are the user's choice until it changes again.
    exportPanel.hits.onClick = [this] { settings.setValue (exportHitsKey, exportPanel.hits.getToggleState()); };
    exportPanel.midi.onClick = [this] { settings.setValue (exportMidiKey, exportPanel.midi.getToggleState()); };
    exportPanel.choose.onClick = [this] {
        dialogs.choose ("Export into", juce::File (exportPanel.folder.getText()), juce::String(),
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                        [this] (const juce::FileChooser& fc) {
                            if (fc.getResult() != juce::File())
                                exportPanel.folder.setText (fc.getResult().getFullPathName());
                        });
    };

    setWantsKeyboardFocus (true);
    // Calls resized(), which places the bar, the banner and the export panel, so it comes after
    // they were added. The timer starts last, as its callback uses everything set up above.
    setSize (1000, 760);
    updateBar();
    startTimerHz (30);
}

MainComponent::~MainComponent()
{
    // First of all, so that no timer tick reaches the session or the editor while they are being
    // taken down.
    stopTimer();
    // Quitting as the user asked (or after a signal, which kept the work).
    keeper.endCleanly();
    bar.menu.setModel (nullptr);
    dialogs.closeAll();
    editor.reset();   // before the instance it belongs to
    session.reset();
    setLookAndFeel (nullptr);
    // The default look is cleared only while it is still this window's; one that was set by others
    // since then stays.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &look)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

//==============================================================================
bool MainComponent::open (const juce::Array<juce::File>& items)
{
    // True means that the items have opened by the time this returns. False covers a refusal and
    // also a question still waiting for its answer, after which the files may yet open.
    if (isExporting())
        return false;
    const auto request = OpenRequest::from (items);
    if (request.problem.isNotEmpty())
    {
        tell (Banner::Kind::error, request.problem);
        return false;
    }

    // No project among the items means that they are audio files. With no tracks open there is
    // nothing to replace, so they go straight into the present session.
    if (request.project == juce::File())
    {
        if (session->trackCount() == 0)
            return opened (request.audioFiles.getFirst(), session->addFiles (request.audioFiles));
        // A song is open: the next one replaces it, or the tracks are more of
        // it. Files that could be neither are refused before anything is asked.
        const auto files = request.audioFiles;
        // The check runs without touching the session. The comma shows the problem and then gives
        // false as the return value.
        if (const auto problem = AppSession::problemOpening (files); problem.isNotEmpty())
            return tell (Banner::Kind::error, problem), false;
        // The answers are numbered in the order of the buttons: 1 replaces, 2 adds, and anything
        // else leaves the song as it is. `files` is captured by value because this method has
        // returned by the time the user answers.
        dialogs.ask ("Replace the open song?",
                     "Replace the " + juce::String (session->trackCount()) + " open tracks with "
                         + (files.size() == 1 ? "'" + files[0].getFileName() + "'" : juce::String (files.size()) + " new tracks")
                         + ", or add " + (files.size() == 1 ? "it" : "them") + " to the song?",
                     "Replace", "Add to the song", "Cancel",
                     [safe = juce::Component::SafePointer<MainComponent> (this), files] (int answer) {
                         // Asked again because the window may have closed, begun to quit or
                         // started an export while the question was open.
                         if (safe == nullptr || safe->quitting || safe->isExporting())
                             return;
                         // Adding loses nothing, so it goes ahead at once; replacing has to pass
                         // the question about unsaved changes first.
                         if (answer == 2)
                             safe->opened (files.getFirst(), safe->session->addFiles (files));
                         else if (answer == 1)
                             safe->whenChangesAreSafe ("Replace the open song?",
                                                       "The open tracks have changes that are not saved in a project.",
                                                       "Replace without saving", [safe, files] {
                                                           if (safe != nullptr)
                                                               safe->openFilesNow (files);
                                                       });
                     });
        return false;
    }

    // whenChangesAreSafe would also go straight on here, but it returns nothing; asking first lets
    // the caller learn whether the project opened.
    if (! session->hasUnsavedChanges())
        return openProjectNow (request.project);
    whenChangesAreSafe ("Open the project?",
                        "The open tracks have settings that are not saved in a project. Opening '"
                            + request.project.getFileName() + "' closes them.",
                        "Open without saving",
                        [safe = juce::Component::SafePointer<MainComponent> (this), file = request.project] {
                            if (safe != nullptr)
                                safe->openProjectNow (file);
                        });
    return false;
}

void MainComponent::useSession (std::unique_ptr<AppSession> fresh)
{
    // Assigning the new session destroys the old one with its instances, and an editor must not
    // outlive the instance it belongs to.
    editor.reset();   // the old instance's
    session = std::move (fresh);
    // A new session starts at the default of -6 dB, whatever the slider shows, so the slider's
    // level is handed on.
    session->setOutputLevelDb ((float) bar.level.getValue());
    keeper.sessionReplaced();
}

bool MainComponent::openFilesNow (const juce::Array<juce::File>& files)
{
    // The new song replaces the open one only once all of it has opened.
    auto fresh = std::make_unique<AppSession> (&devices);
    // On a problem `fresh` is dropped at the end of this method and the open song stays untouched,
    // tracks and editor alike. opened() is called either way, as it also shows the error.
    const auto outcome = fresh->addFiles (files);
    if (! outcome.failed())
        useSession (std::move (fresh));
    return opened (files.getFirst(), outcome);
}

bool MainComponent::openProjectNow (const juce::File& file)
{
    // A project is a document of its own: it replaces what is open only once
    // all of it has opened.
    auto fresh = std::make_unique<AppSession> (&devices);
    // openProject needs an empty session, which a fresh one is. When it fails, the open song stays
    // and only the banner changes.
    const auto outcome = fresh->openProject (file);
    if (! outcome.failed())
        useSession (std::move (fresh));
    return opened (file, outcome);
}

bool MainComponent::opened (const juce::File& first, const OpenOutcome& outcome)
{
    // The common end of every way of opening. It reads the rate and the first instance from
    // `session`, so a replacing session must already be in place when it is called.
    bannerFor (outcome);
    if (outcome.failed())
        return false;

    settings.setValue ("lastFolder", first.getParentDirectory().getFullPathName());

    // The device plays at the tracks' rate when it can.
    if (auto* device = devices.getCurrentAudioDevice())
        if (std::abs (device->getCurrentSampleRate() - session->sampleRate()) > 0.5
            && device->getAvailableSampleRates().contains (session->sampleRate()))
        {
            // For example, with a device at 48000 Hz and tracks at 44100 Hz, the device is
            // switched if it lists 44100; if not, it keeps its rate and the session converts the
            // mix. The `false` below marks the rate as not chosen by the user, so createStateXml()
            // does not report it as the user's setting.
            auto setup = devices.getAudioDeviceSetup();
            setup.sampleRate = session->sampleRate();
            devices.setAudioDeviceSetup (setup, false);
        }

    // The window's editor is the first track's instance's: a track added
    // in kit order before it takes that place.
    if (editor != nullptr && editor->getAudioProcessor() != session->instance (0))
        editor.reset();
    // Does nothing when the old editor was kept, that is when the first track is still the same
    // one.
    showEditor();
    updateBar();
    return true;
}

void MainComponent::whenChangesAreSafe (const juce::String& title, const juce::String& message, const juce::String& discard,
                                        std::function<void()> then)
{
    // With nothing to lose, `then` runs before this method returns; otherwise it runs later from a
    // dialog's callback, or not at all. Callers must not count on either, and `then` must own what
    // it needs.
    if (! session->hasUnsavedChanges())
        return then();
    // Button order gives the answers: 1 saves, 2 discards, and any other drops `then`, so nothing
    // is closed or replaced.
    dialogs.ask (title, message + " Save them in the project first?", "Save", discard, "Cancel",
                 [safe = juce::Component::SafePointer<MainComponent> (this), then] (int answer) {
                     if (safe == nullptr || safe->quitting)
                         return;
                     if (answer == 2)
                         then();
                     else if (answer == 1 && safe->session->projectFile() != juce::File())
                     {
                         // `then` follows only a save that worked. After a failed one the error
                         // stays in the banner and the unsaved work stays open.
                         if (safe->saveProjectTo (safe->session->projectFile()))
                             then();
                     }
                     else if (answer == 1)
                         safe->chooseAndSaveProject (then);
                 });
}

void MainComponent::quit()
{
    if (onQuit == nullptr)
        return;
    whenChangesAreSafe ("Quit Hushling?", "The open tracks have settings that are not saved in a project.", "Quit without saving",
                        [this] { onQuit(); });
}

void MainComponent::closeTracks()
{
    if (isExporting() || session->trackCount() == 0)
        return;
    // The callback captures a plain `this`: whenChangesAreSafe and chooseAndSaveProject check that
    // the component still exists before they run it.
    whenChangesAreSafe ("Close the tracks?", "The open tracks have settings that are not saved in a project.",
                        "Close without saving", [this] {
                            // Closing means swapping in an empty session. useSession also drops
                            // the editor, after which paint() shows its hint again.
                            useSession (std::make_unique<AppSession> (&devices));
                            banner.hide();
                            resized();
                            updateBar();
                            repaint();
                        });
}

void MainComponent::removeTrack (int index)
{
    // The index comes from a menu item's id, so it is checked against the tracks that are open
    // now.
    if (isExporting() || index < 0 || index >= session->trackCount())
        return;
    // Copied, since the track is gone by the time the banner names it.
    const auto name = session->track (index).name;
    // The editor in the window is the first track's instance's.
    if (index == 0)
        editor.reset();
    session->removeTrack (index);
    // Makes an editor for the new first track after index 0 was removed. It does nothing when a
    // later track went, or when no track is left.
    showEditor();
    tell (Banner::Kind::note, "Removed the track '" + name + "'");
    updateBar();
    repaint();
}

void MainComponent::quitOnSignal()
{
    // Quits without asking anything. A second signal after `quitting` is set does nothing.
    if (quitting || onQuit == nullptr)
        return;
    if (isExporting())
    {
        // The export ends first (nothing of it is kept), then this runs again.
        exportPanel.cancelRequested = true;
        // Looks again every 100 ms until the export has seen the flag and ended; blocking here
        // would hold up the message loop that the export itself is running in.
        juce::Timer::callAfterDelay (100, [safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr)
                safe->quitOnSignal();
        });
        return;
    }
    // Set before the dialogs are left, because the callbacks of the questions return at once when
    // they see it. The work is then kept while the session still exists, before onQuit().
    quitting = true;
    dialogs.leaveUnanswered();
    keeper.keepForNextStart (*session);
    onQuit();
}

void MainComponent::keepWork()
{
    keeper.start();
}

void MainComponent::offerRecovery()
{
    if (! recoveryFile().existsAsFile())
        return;
    dialogs.ask ("Restore the unsaved settings?",
                 "Hushling ended (it was told to quit, or it stopped) while some settings or hand edits were not saved in a "
                 "project. Restore them now?",
                 "Restore", "Discard", "Not now", [safe = juce::Component::SafePointer<MainComponent> (this)] (int answer) {
                     if (safe == nullptr || safe->quitting)
                         return;
                     // "Not now" does neither, so the recovery file is left as it is.
                     if (answer == 1)
                         safe->restoreRecovery();
                     else if (answer == 2)
                         discardRecovery (safe->settings);
                 });
}

bool MainComponent::restoreRecovery()
{
    // A null session means failure, with the reason in `outcome`; the open session is then left
    // alone.
    OpenOutcome outcome;
    auto fresh = reopenRecovery (devices, settings, outcome);
    if (fresh == nullptr)
    {
        tell (Banner::Kind::error, "The unsaved settings could not be restored: " + outcome.problem);
        return false;
    }
    // Read before the move, which leaves `fresh` empty. It relies on a restored session having at
    // least one track.
    const auto first = fresh->track (0).file;
    useSession (std::move (fresh));
    opened (first, outcome);
    // opened() has put the warnings in the banner, and the note below would replace them.
    if (! outcome.warnings.isEmpty())
        return true;
    tell (Banner::Kind::note, "Restored the settings that were not saved");
    return true;
}

void MainComponent::showAbout()
{
    dialogs.showAbout();
}

void MainComponent::openFromOutside (const juce::Array<juce::File>& items)
{
    // The timer also calls this with an empty list, to open what has waited in `fromOutside`
    // during an export.
    if (quitting)
        return;
    // An export runs the message loop while it works: what comes meanwhile
    // waits for it to end (timerCallback), rather than being refused.
    fromOutside.addArray (items);
    if (! isExporting() && ! fromOutside.isEmpty())
    {
        // The queue is emptied whatever open() returns: false can mean that a question is waiting,
        // and files left in the queue would be opened again at the next timer tick.
        const auto now = fromOutside;
        fromOutside.clear();
        open (now);
    }
}

void MainComponent::tell (Banner::Kind kind, const juce::String& text)
{
    // A banner that appears takes its strip from the editor's space, so the window is laid out
    // again.
    banner.show (kind, text);
    resized();
}

void MainComponent::bannerFor (const OpenOutcome& outcome)
{
    // A problem comes before warnings, and an opening with neither hides whatever an earlier
    // action left in the banner.
    if (outcome.failed())
        banner.show (Banner::Kind::error, outcome.problem);
    else if (! outcome.warnings.isEmpty())
        banner.show (Banner::Kind::warning, outcome.warnings.joinIntoString ("; "));
    else
        banner.hide();
    resized();
}

void MainComponent::chooseAndOpen()
{
    if (isExporting())
        return;
    dialogs.choose ("Open drum tracks, a folder or a project", juce::File (settings.getValue ("lastFolder")),
                    OpenRequest::audioWildcard() + ";*" + quorble::ProjectFile::extension,
                    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems,
                    [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& fc) {
                        // A cancelled chooser gives no results, and nothing changes.
                        if (safe != nullptr && ! fc.getResults().isEmpty())
                            safe->open (fc.getResults());
                    });
}

void MainComponent::saveProject()
{
    if (session->projectFile() != juce::File())
        saveProjectTo (session->projectFile());
    else
        chooseAndSaveProject();
}

void MainComponent::chooseAndSaveProject (std::function<void()> afterSaving)
{
    if (session->trackCount() == 0)
    {
        tell (Banner::Kind::note, "Nothing to save yet: open some drum tracks first");
        return;
    }
    const auto folder = session->track (0).file.getParentDirectory();
    dialogs.choose ("Save the project", folder.getChildFile ("Drums.hushling"), juce::String ("*") + quorble::ProjectFile::extension,
                    juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::warnAboutOverwriting,
                    [safe = juce::Component::SafePointer<MainComponent> (this), afterSaving] (const juce::FileChooser& fc) {
                        // The steps run in this order and stop at the first that fails: a
                        // cancelled chooser gives no file, and a failed save does not go on to
                        // `afterSaving`. The extension is replaced, not appended: "Song.txt" is
                        // saved as "Song" with the project's extension.
                        if (safe != nullptr && fc.getResult() != juce::File()
                            && safe->saveProjectTo (fc.getResult().withFileExtension (quorble::ProjectFile::extension))
                            && afterSaving != nullptr)
                            afterSaving();
                    });
}

bool MainComponent::saveProjectTo (const juce::File& file)
{
    // saveProject comes here without looking at the number of tracks, so it is asked here as well.
    if (session->trackCount() == 0)
    {
        tell (Banner::Kind::note, "Nothing to save yet: open some drum tracks first");
        return false;
    }
    juce::String error;
    const bool ok = session->saveProject (file, error);
    if (ok)
        tell (Banner::Kind::note, "Saved the project '" + file.getFullPathName() + "'");
    else
        tell (Banner::Kind::error, "The project was not saved: " + error);
    // Takes the unsaved mark off the title at once, without waiting for the cached answer to age.
    updateBar();
    return ok;
}

juce::File MainComponent::suggestedExportFolder() const
{
    // The folder of the last successful export, or else "gated" beside the first track:
    // /songs/A/Kick.wav suggests /songs/A/gated. The stored text is used only if it is an absolute
    // path, which juce::File requires.
    const auto last = settings.getValue ("exportFolder");
    if (last.isNotEmpty() && juce::File::isAbsolutePath (last))
        return juce::File (last);
    return session->trackCount() > 0 ? session->track (0).file.getParentDirectory().getChildFile ("gated") : juce::File();
}

void MainComponent::showExport()
{
    if (isExporting())
        return;
    if (session->trackCount() == 0)
    {
        tell (Banner::Kind::note, "Nothing to export yet: open some drum tracks first");
        return;
    }
    exportPanel.folder.setText (suggestedExportFolder().getFullPathName(), false);
    // The user's last choice of the extra files.
    exportPanel.hits.setToggleState (settings.getBoolValue (exportHitsKey, false), juce::dontSendNotification);
    exportPanel.midi.setToggleState (settings.getBoolValue (exportMidiKey, false), juce::dontSendNotification);
    // The panel covers the whole window, bar included.
    exportPanel.setBounds (getLocalBounds());
    exportPanel.setVisible (true);
    exportPanel.toFront (false);
}

void MainComponent::runExport()
{
    // The start button's message arrives a little after the click, and the panel may have been
    // closed in between.
    if (isExporting() || ! exportPanel.isVisible())
        return;
    const auto text = exportPanel.folder.getText().trim();
    if (text.isEmpty())
    {
        tell (Banner::Kind::error, "Choose the folder to export into");
        return;
    }
    // A relative entry counts from the working directory: "gated" typed while that is /home/me
    // means /home/me/gated. An absolute path is taken as it stands.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (text);
    // The recordings' own folder would lose them: refused before anything is asked.
    if (const auto recording = session->recordingIn (folder); recording != juce::File())
    {
        tell (Banner::Kind::error, "'" + folder.getFullPathName() + "' holds the recordings themselves ('"
                                              + recording.getFileName() + "'...): the export would replace them. "
                                              "Choose another folder");
        return;
    }

    // Asked with the same folder and choices that the export will use, since hits.csv and kept.mid
    // can clash too.
    const auto clash = session->exportClash ({ folder, exportPanel.hits.getToggleState(), exportPanel.midi.getToggleState() });
    if (! clash.any())
        return exportNow (folder);

    dialogs.askToReplace (folder, clash, [safe = juce::Component::SafePointer<MainComponent> (this), folder] (int answer) {
        if (safe != nullptr && answer == 1 && ! safe->quitting)
            safe->exportNow (folder);
    });
}

void MainComponent::exportNow (const juce::File& folder)
{
    // Checked again because the question about replacing files may have stood open for a while.
    if (isExporting() || ! exportPanel.isVisible())
        return;
    exportPanel.setRunning (true);
    // Progress is given a stream to write to, but the window follows the export through the two
    // callbacks below instead.
    std::ostringstream quiet;
    quorble::Progress progress (quiet, quorble::Progress::Style::silent);
    progress.onChange = [this] (const juce::String& stage, double fraction, const juce::String& detail) {
        exportPanel.fraction = fraction;
        exportPanel.setStage (stage + (detail.isNotEmpty() ? " " + detail : juce::String()));
    };
    progress.isCancelled = [this] { return exportPanel.cancelRequested.load(); };
    // Returns only when the export is over, yet runs the message loop meanwhile: that lets the
    // cancel button work, and also lets timer ticks, keys and drops reach this component halfway
    // through.
    const auto outcome = session->exportTracks ({ folder, exportPanel.hits.getToggleState(), exportPanel.midi.getToggleState() },
                                                progress);
    exportPanel.setRunning (false);
    exportPanel.setVisible (false);

    // Tested before the exit code, so that a cancel is told as a note and not as a failure,
    // whatever code comes with it.
    if (outcome.cancelled)
        banner.show (Banner::Kind::note, "Export cancelled: nothing was written");
    else if (outcome.exitCode != quorble::exitOk)
        banner.show (Banner::Kind::error, "Export failed: " + outcome.error);
    else
    {
        // Remembered only after success, so a folder that failed is not suggested next time.
        settings.setValue ("exportFolder", folder.getFullPathName());
        banner.show (Banner::Kind::note, "Exported " + juce::String ((int) outcome.tracks.size()) + " gated tracks into '"
                                             + folder.getFullPathName() + "'");
    }
    resized();
}

void MainComponent::showAudioSettings()
{
    if (isExporting())
        return;
    dialogs.showAudioSettings (devices, [safe = juce::Component::SafePointer<MainComponent> (this)] {
        if (safe == nullptr)
            return;
        // The choice is kept for the next start.
        if (const auto state = safe->devices.createStateXml())
            safe->settings.setValue ("audio", state.get());
        // Replaces the error from the start of the app, so the bar stops showing it once a device
        // is running.
        safe->deviceError = safe->devices.getCurrentAudioDevice() != nullptr ? juce::String() : juce::String ("no audio device");
        safe->updateBar();
    });
}

//==============================================================================
void MainComponent::showEditor()
{
    // Can be called after any change of the tracks: it keeps an editor that is there, and makes
    // none without tracks. Whoever wants a new editor resets the old one first.
    if (editor != nullptr || session->trackCount() == 0)
        return;
    editor.reset (session->instance (0)->createEditorIfNeeded());
    if (editor == nullptr)
        return;
    // Sized by this window, not by the user as a plug-in's window in a DAW:
    // the size a DAW's next window opens at stays the user's.
    if (auto* own = dynamic_cast<QuorbleEditor*> (editor.get()))
        own->storesItsSize = false;
    // The window frames the editor: the editor's own resize corner would
    // only fight the window's.
    editor->setResizable (false, false);
    addAndMakeVisible (*editor);
    // The editor was just added on top of its siblings and would cover an open export panel.
    exportPanel.toFront (false);
    resized();
}

void MainComponent::updateLook()
{
    // The editor's theme button switches the first instance's theme; with no
    // tracks open the last one stays.
    auto* processor = session->instance (0);
    const bool dark = processor != nullptr ? processor->isDarkMode() : look.isDark();
    // The second condition lets the first call through even when the theme already matches,
    // because the bar has not taken its colours yet.
    if (dark != look.isDark() || ! bar.position.isColourSpecified (juce::Label::textColourId))
    {
        // The theme comes first, since the palette handed to the bar is read from it.
        look.setTheme (dark);
        bar.takeColours (look.getPalette());
        sendLookAndFeelChange();
        repaint();
    }
}

void MainComponent::updateBar (bool afresh)
{
    // After what the window did to the tracks, the title's mark is asked
    // again at once.
    if (afresh)
        unsavedKnown = false;
    bar.show (*session, devices, deviceError);

    const auto title = titleText();
    if (auto* window = findParentComponentOfClass<MainWindow>())
        if (window->getName() != title)
            window->setName (title);
}

juce::String MainComponent::titleText()
{
    // The document's name, marked while it has changes not saved.
    juce::String title = "Hushling";
    // A project "Song" with unsaved changes gives "Hushling - *Song". Without a project the folder
    // of the first track stands in: /songs/Ballad/Kick.wav gives "Hushling - Ballad". With no
    // tracks the question about unsaved changes is skipped.
    const bool haveTracks = session->trackCount() > 0;
    const auto unsaved = haveTracks && unsavedNow() ? "*" : "";
    if (session->projectFile() != juce::File())
        title << " - " << unsaved << session->projectFile().getFileNameWithoutExtension();
    else if (haveTracks)
        title << " - " << unsaved << session->track (0).file.getParentDirectory().getFileName();
    return title;
}

bool MainComponent::unsavedNow()
{
    // The bar is updated 30 times a second, and the answer stores the whole
    // document's archive: a change in the editor is seen within a quarter
    // of a second, one the window makes itself (open, save, remove) at once.
    const auto now = juce::Time::getMillisecondCounter();
    // Ticks come about 33 ms apart, so the archive is stored on about every eighth one (8 x 33 =
    // 264 ms) and the ticks between reuse the last answer.
    if (! unsavedKnown || now - unsavedAskedAt >= 250)
    {
        unsavedShown = session->hasUnsavedChanges();
        unsavedAskedAt = now;
        unsavedKnown = true;
    }
    return unsavedShown;
}

juce::Point<int> MainComponent::minimumSize()
{
    // The editor's own minimum, whatever the tracks: its lanes scroll, so
    // the window fits a laptop's screen with every control in view.
    return { quorbledefaults::minWidth, quorbledefaults::minHeight + barHeight + bannerHeight };
}

void MainComponent::timerCallback()
{
    if (! fromOutside.isEmpty() && ! isExporting())
        openFromOutside ({});
    updateLook();
    updateBar (false);
    // takePeak() sets the peak back to zero, so a second reader would take samples from this
    // meter. The last argument is the time since the previous tick in seconds, about 0.033.
    bar.meter.show (session->takePeak(), session->hasClipped(), getTimerInterval() / 1000.0);
    keeper.keepAsItGoes (*session);
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto p = look.getPalette();
    g.fillAll (p.backgroundLow);

    // An editor fills everything below the bar and banner, so the hint is drawn only without one.
    if (editor == nullptr)
    {
        g.setColour (p.textMuted);
        g.setFont (familyFont (16.0f, false));
        g.drawFittedText ("Open a drum multitrack: the Open button or the File menu,\n"
                          "or drop its files, its folder or a project here.",
                          getLocalBounds().withTrimmedTop (barHeight).reduced (40), juce::Justification::centred, 3);
    }
}

void MainComponent::resized()
{
    // Each part takes its strip from what is left: the bar, then the banner if visible, and the
    // editor gets the rest. Whatever shows or hides the banner has to call this, or the editor
    // keeps its old size.
    auto r = getLocalBounds();
    bar.setBounds (r.removeFromTop (barHeight));
    if (banner.isVisible())
        banner.setBounds (r.removeFromTop (bannerHeight));
    if (editor != nullptr)
        editor->setBounds (r);
    exportPanel.setBounds (getLocalBounds());
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // True marks the key as used, so during an export no key does anything here; cancelling goes
    // through the panel's button.
    if (isExporting())
        return true;
    const auto command = juce::ModifierKeys::commandModifier;
    if (key == juce::KeyPress::spaceKey)
    {
        // The second condition lets the space bar stop a session that is still playing while the
        // play button is disabled.
        if (bar.playButton.isEnabled() || session->isPlaying())
            session->togglePlay();
        return true;
    }
    if (key == juce::KeyPress::homeKey)
        return session->returnToStart(), true;
    if (key == juce::KeyPress ('n', command, 0) || key == juce::KeyPress ('w', command, 0))
        return closeTracks(), true;
    if (key == juce::KeyPress ('o', command, 0))
        return chooseAndOpen(), true;
    if (key == juce::KeyPress ('s', command, 0))
        return saveProject(), true;
    if (key == juce::KeyPress ('e', command, 0))
        return showExport(), true;
    if (key == juce::KeyPress ('q', command, 0))
        return quit(), true;
    // Reached only when no export is running, so it closes the panel and cancels nothing.
    if (key == juce::KeyPress::escapeKey && exportPanel.isVisible())
        return exportPanel.setVisible (false), true;
    return false;
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    return ! isExporting();
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    juce::Array<juce::File> items;
    for (const auto& f : files)
        items.add (juce::File (f));
    open (items);
}

juce::StringArray MainComponent::getMenuBarNames()
{
    // The order matters: getMenuForIndex takes index 1 as Help and builds the File menu for the
    // other.
    return { "File", "Help" };
}

juce::PopupMenu MainComponent::getMenuForIndex (int index, const juce::String&)
{
    juce::PopupMenu m;
    if (index == 1)
    {
        m.addItem (aboutItem, "About Hushling");
        return m;
    }
    // During an export every item of the File menu but Quit is disabled.
    const bool idle = ! isExporting();
    const bool haveTracks = session->trackCount() > 0 && idle;
    // The keys as Linux names them.
    auto item = [&m] (int id, const juce::String& text, bool enabled, const juce::String& keys) {
        juce::PopupMenu::Item i (text);
        i.itemID = id;
        i.isEnabled = enabled;
        // Only text shown beside the item; the keys themselves are handled in keyPressed, so a
        // changed shortcut has to be changed in both.
        i.shortcutKeyDescription = keys;
        m.addItem (i);
    };
    item (newItem, "New", idle, "Ctrl+N");
    item (openItem, "Open...", idle, "Ctrl+O");
    item (saveItem, "Save project", haveTracks, "Ctrl+S");
    item (saveAsItem, "Save project as...", haveTracks, {});
    item (exportItem, "Export...", haveTracks, "Ctrl+E");
    juce::PopupMenu remove;
    // The id carries the track's index at the time the menu is built, which removeTrack checks
    // again when the item is chosen.
    for (int i = 0; i < session->trackCount(); ++i)
        remove.addItem (removeTrackItem + i, session->track (i).name, idle);
    m.addSubMenu ("Remove track", remove, haveTracks);
    item (closeItem, "Close", haveTracks, "Ctrl+W");
    m.addSeparator();
    item (audioItem, "Audio settings...", idle, {});
    m.addSeparator();
    item (quitItem, "Quit", true, "Ctrl+Q");
    return m;
}

void MainComponent::menuItemSelected (int itemId, int)
{
    // Comes before the switch because these ids have no fixed end: 1002 removes the track at index
    // 2.
    if (itemId >= removeTrackItem)
        return removeTrack (itemId - removeTrackItem);
    switch (itemId)
    {
        case newItem:
        case closeItem: closeTracks(); break;
        case openItem: chooseAndOpen(); break;
        case saveItem: saveProject(); break;
        case saveAsItem: chooseAndSaveProject(); break;
        case exportItem: showExport(); break;
        case audioItem: showAudioSettings(); break;
        case quitItem: quit(); break;
        case aboutItem: showAbout(); break;
        default: break;
    }
}
} // namespace hushlingapp
