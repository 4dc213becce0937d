#pragma once

// The app's window: a bar of its own in two rows (the menus, Open, Save
// project, Export, return to start, play/stop and the position; then the
// audio state, the output level with its meter, and the audio settings)
// above the plug-in's own editor, which shows every lane and the picked
// track. Files, folders and projects open from the command line, the bar, the
// File menu or a drop; problems show in a banner under the bar and change
// nothing.

#include "app/lib/AppSession.h"
#include "family/FamilyLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace hushlingapp
{
/** The app's own settings file (window place and size, audio device, output
    level, last folders), under the user's config folder:
    $XDG_CONFIG_HOME/Hushling, else ~/.config/Hushling. */
std::unique_ptr<juce::PropertiesFile> openAppSettings();

/** Where the settings a signal to quit found unsaved are kept for the next
    start: $XDG_STATE_HOME/Hushling/Recovered.hushling (a project file). */
juce::File recoveryFile();

/** Opens the audio device the settings name, else a running JACK server's,
    else the system's default. Returns the error, empty when a device opened. */
juce::String openAudioDevice (juce::AudioDeviceManager& devices, juce::PropertiesFile& settings);

/** One line under the bar: an error (red), a warning (amber) or a note. */
class Banner : public juce::Component
{
public:
    enum class Kind { error, warning, note };

    Banner();
    void show (Kind kind, const juce::String& text);
    void hide();
    juce::String getText() const { return text; }
    Kind getKind() const { return kind; }

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onClose;

private:
    Kind kind = Kind::note;
    juce::String text;
    juce::TextButton close { "x" };
};

/** The export form over the window, then its progress with Cancel. */
class ExportPanel : public juce::Component, private juce::Timer
{
public:
    ExportPanel();

    juce::TextEditor folder;
    juce::TextButton choose { "Choose..." };
    juce::ToggleButton hits { "Also the hits (hits.csv)" };
    juce::ToggleButton midi { "Also the kept hits as MIDI (kept.mid)" };
    juce::TextButton start { "Export" };
    juce::TextButton cancel { "Cancel" };
    juce::ProgressBar bar { progressShown };

    /** Shows the running state: the form is locked, the bar and Cancel stay. */
    void setRunning (bool running);
    bool isRunning() const { return running; }

    // Told from the export, on any thread.
    std::atomic<double> fraction { 0.0 };
    std::atomic<bool> cancelRequested { false };
    void setStage (const juce::String& stage);

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::Rectangle<int> panelBounds() const;

private:
    void timerCallback() override;

    double progressShown = 0.0;
    bool running = false;
    juce::CriticalSection stageLock;
    juce::String stageText;
    juce::Label stageLabel;
};

/** The output's peak level as a bar, falling back slowly, with a clip light
    that stays lit once a sample went over full scale until it is clicked. */
class OutputMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    OutputMeter();
    /** A new reading: the peak since the last one (linear), whether the
        output clipped, and the seconds since the last reading. */
    void show (float peak, bool clipped, double seconds);
    float shownDb() const { return levelDb; }
    bool clipLit() const { return clip; }

    std::function<void()> onClearClip;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    static constexpr float floorDb = -60.0f;

private:
    float levelDb = floorDb;
    bool clip = false;
};

/** What the About box says: the name, version, maker, keys and licenses,
    with a Close button of its own (a window manager may give the dialog no
    title bar to close it with). */
class AboutPanel : public juce::Component
{
public:
    AboutPanel();
    juce::String getText() const { return text; }
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton close { "Close" };

private:
    juce::String text;
};

/** The editor's look, with the app's menu bar drawn in it, and JUCE's own
    windows (file choosers, alerts, menus) in the same theme. */
class BarLook : public FamilyLookAndFeel
{
public:
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar, juce::MenuBarComponent&) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;
    /** Takes the palette of the given theme, for the editor's own parts and
        for what JUCE draws itself (alerts, file choosers, menus, lists). */
    void setTheme (bool dark);
};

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
    /** Opens files, folders or one project. Failures go to the banner. A
        project over tracks with unsaved changes asks first (and returns
        false then; the answer opens it). */
    bool open (const juce::Array<juce::File>& items);
    /** Quits, asking first when the open tracks have unsaved changes: Save,
        Quit without saving, or Cancel. */
    void quit();
    /** Quits at once, as a signal asks: nothing waits for an answer, and
        unsaved settings go to the recovery file for the next start. */
    void quitOnSignal();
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
    juce::TextButton openButton { "Open" }, saveButton { "Save project" }, exportButton { "Export" };
    juce::TextButton startButton { "Start" }, playButton { "Play" }, audioButton { "Audio settings" };
    juce::Label position, status;
    juce::Label outputLabel { {}, "Output" };
    juce::Slider level;
    OutputMeter meter;
    juce::MenuBarComponent menu;
    Banner banner;
    ExportPanel exportPanel;

    static constexpr int commandRowHeight = 36;
    static constexpr int statusRowHeight = 28;
    static constexpr int barHeight = commandRowHeight + statusRowHeight;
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

    /** The smallest size at which everything holds: the editor's minimum,
        taller with many tracks so that every lane stays above its ruler. */
    juce::Point<int> minimumSize() const;

private:
    void timerCallback() override;
    void showEditor();
    void updateBar (bool afresh = true);
    void updateLook();
    void bannerFor (const OpenOutcome& outcome);
    bool openProjectNow (const juce::File& file);
    bool opened (const juce::File& first, const OpenOutcome& outcome);
    juce::File suggestedExportFolder() const;
    void exportNow (const juce::File& folder);
    /** Runs `then` once the open tracks' settings are safe: at once when
        nothing is unsaved, else after the user chose Save (and it saved) or
        the discarding answer. */
    void whenChangesAreSafe (const juce::String& title, const juce::String& message, const juce::String& discard,
                             std::function<void()> then);
    void useSession (std::unique_ptr<AppSession> fresh);
    /** Puts the dialog that has just opened over the window. */
    void placeNewestDialog();
    /** Whether the tracks have unsaved changes, for the title bar's mark. */
    bool unsavedNow();

    juce::AudioDeviceManager& devices;
    juce::PropertiesFile& settings;
    juce::String deviceError;
    std::unique_ptr<AppSession> session;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Component::SafePointer<juce::DialogWindow> audioDialog;   // deletes itself when closed
    juce::Component::SafePointer<juce::DialogWindow> aboutDialog;
    BarLook look;
    bool quitting = false;
    juce::Array<juce::File> fromOutside;   // handed over during an export
    bool unsavedShown = false, unsavedKnown = false;
    juce::uint32 unsavedAskedAt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

/** The app's one window; keeps its size and place in the settings. */
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow (juce::AudioDeviceManager& devices, juce::PropertiesFile& settings, const juce::String& deviceError);
    ~MainWindow() override;

    void closeButtonPressed() override;
    /** Keys that reach the window itself (nothing inside has the focus). */
    bool keyPressed (const juce::KeyPress& key) override { return content->keyPressed (key); }
    MainComponent& getContent() { return *content; }
    /** Files another start of the app handed over: the window comes to the
        front and opens them. */
    void openFromOutside (const juce::Array<juce::File>& items);
    /** Keeps the window's size limits at its content's minimum. */
    void updateLimits();

    /** Called when the window may close (the app quits then): after the
        user agreed to drop unsaved changes, if there were any. */
    std::function<void()> onClose;

private:
    juce::PropertiesFile& settings;
    std::unique_ptr<MainComponent> content;
};
} // namespace hushlingapp
