#pragma once

// The app's one window and what it keeps between runs: its size and place,
// the app's own settings file (with the audio device, the output level, the
// export's choices and the last folders) and the audio device it opens at the
// start. The work kept for the next start is in Recovery.h.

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

/** Opens the audio device the settings name, else a running JACK server's,
    else the system's default. Returns the error, empty when a device opened. */
juce::String openAudioDevice (juce::AudioDeviceManager& devices, juce::PropertiesFile& settings);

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
    /** Makes the window fit the screen it is on, within its limits. */
    void fitOnScreen();

    /** Called when the window may close (the app quits then): after the
        user agreed to drop unsaved changes, if there were any. */
    std::function<void()> onClose;

private:
    juce::PropertiesFile& settings;
    std::unique_ptr<MainComponent> content;
};
} // namespace hushlingapp
