#pragma once

// The app's window: the bar above (TransportBar), the plug-in's own editor
// below it, which shows every lane and the picked track, a banner between
// them when there is something to tell (Banner), and the export form over
// all of it (ExportPanel). The window owns the menus and their commands (the
// File and Help menus, the keys, drops) and wires the rest together: the
// session with its tracks and playback (AppSession), the dialogs (AppDialogs).
// Files, folders and projects open from the command line, the bar, the File
// menu, a drop or another start of the app; problems show in the banner and
// change nothing. The window itself, its place and size, and what is kept
// for the next start are in MainWindow.h.

#include "app/lib/AppDialogs.h"
#include "app/lib/AppSession.h"
#include "app/lib/Banner.h"
#include "app/lib/BarLook.h"
#include "app/lib/ExportPanel.h"
#include "app/lib/Recovery.h"
#include "app/lib/TransportBar.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace hushlingapp
{
class MainComponent : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      public juce::MenuBarModel,
                      private juce::Timer
{
public:
    MainComponent (juce::AudioDeviceManager& devices, juce::PropertiesFile& settings, juce::String deviceError);
    ~MainComponent() override;

    //==========================================================================
    // What the bar, the menu, the keys and drops do; public for the tests.
    /** Opens files, folders or one project. Failures go to the banner. With
        tracks open, audio files ask first whether they replace the open song
        or join it, and a project or a replacing song over unsaved changes
        asks to save them (it returns false then; the answers open it). */
    bool open (const juce::Array<juce::File>& items);
    /** Quits, asking first when the open tracks have unsaved changes: Save,
        Quit without saving, or Cancel. */
    void quit();
    /** Quits at once, as a signal asks: nothing waits for an answer, and
        unsaved work is kept for the next start. */
    void quitOnSignal();
    /** This app is its user's one: from now on it keeps its unsaved work as
        it goes, for the next start after a crash (Recovery.h). */
    void keepWork();
    /** Offers the settings a signal to quit kept, when there are any. */
    void offerRecovery();
    /** Restores them now; false (with the banner saying why) when it fails. */
    bool restoreRecovery();
    /** Closes every track for an empty window (New and Close), asking first
        when there are unsaved changes. */
    void closeTracks();
    /** Removes one track (the File menu's Remove track). */
    void removeTrack (int index);
    void showAbout();
    void chooseAndOpen();
    /** Saves to the project's file, or asks for one when there is none. */
    void saveProject();
    /** Asks for the project's file and saves it there; then `afterSaving`. */
    void chooseAndSaveProject (std::function<void()> afterSaving = nullptr);
    bool saveProjectTo (const juce::File& file);
    void showExport();
    /** Runs the export the panel describes (on the message thread, running
        its loop while it works), asking first when it would replace files or
        remove those of an earlier export. */
    void runExport();
    void showAudioSettings();
    bool isExporting() const { return exportPanel.isRunning(); }
    /** Opens what another start of the app handed over, as the File menu's
        Open would (asking first about unsaved changes before a project);
        during an export, once it ended. */
    void openFromOutside (const juce::Array<juce::File>& items);

    AppSession& getSession() { return *session; }
    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }

    //==========================================================================
    // What the window shows, each in a file of its own: the bar, the banner
    // under it, the export form over the window.
    TransportBar bar;
    Banner banner;
    ExportPanel exportPanel;

    static constexpr int barHeight = TransportBar::height;
    static constexpr int bannerHeight = 28;

    //==========================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override;
    void menuItemSelected (int itemId, int topLevelMenuIndex) override;

    std::function<void()> onQuit;

    /** The window's title: "Hushling - " and the project's name (else the
        first track's folder), with "*" before it while the tracks have
        changes not saved. */
    juce::String titleText();

    /** The smallest size at which everything holds, whatever the tracks:
        the editor's minimum under the bar and a banner. */
    static juce::Point<int> minimumSize();

private:
    void timerCallback() override;
    void showEditor();
    void updateBar (bool afresh = true);
    void updateLook();
    /** Shows a line in the banner (and makes room for it). */
    void tell (Banner::Kind kind, const juce::String& text);
    void bannerFor (const OpenOutcome& outcome);
    bool openProjectNow (const juce::File& file);
    bool openFilesNow (const juce::Array<juce::File>& files);
    bool opened (const juce::File& first, const OpenOutcome& outcome);
    juce::File suggestedExportFolder() const;
    void exportNow (const juce::File& folder);
    /** Runs `then` once the open tracks' settings are safe: at once when
        nothing is unsaved, else after the user chose Save (and it saved) or
        the discarding answer. */
    void whenChangesAreSafe (const juce::String& title, const juce::String& message, const juce::String& discard,
                             std::function<void()> then);
    void useSession (std::unique_ptr<AppSession> fresh);
    /** Whether the tracks have unsaved changes, for the title bar's mark. */
    bool unsavedNow();

    juce::AudioDeviceManager& devices;
    juce::PropertiesFile& settings;
    juce::String deviceError;
    std::unique_ptr<AppSession> session;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    BarLook look;
    AppDialogs dialogs { *this, look };
    WorkKeeper keeper { settings };
    bool quitting = false;
    juce::Array<juce::File> fromOutside;   // handed over during an export
    bool unsavedShown = false, unsavedKnown = false;
    juce::uint32 unsavedAskedAt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace hushlingapp
