#pragma once

// The app's one window and what it keeps between runs: its size and place,
// the app's own settings file (with the audio device, the output level and
// the last folders), the audio device it opens at the start, and the settings
// a signal to quit found unsaved, kept for the next start to offer back.

#include "app/lib/AppSession.h"
#include "app/lib/AppWindow.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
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

/** Keeps the session's settings for the next start when they are not saved
    in a project, with the project they came from. */
void keepForRecovery (AppSession& session, juce::PropertiesFile& settings);
/** The kept settings opened as a session of their own: every setting counts
    as unsaved, and saving goes to the project they came from. The kept copy
    is used up. Null, and `outcome` says why, when it does not open. */
std::unique_ptr<AppSession> reopenRecovery (juce::AudioDeviceManager& devices, juce::PropertiesFile& settings,
                                            OpenOutcome& outcome);
/** Forgets the kept settings. */
void discardRecovery (juce::PropertiesFile& settings);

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
