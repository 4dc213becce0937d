#pragma once

// The app's bar above the editor, in two rows: the menus, Open, Save project,
// Export, Start, Play/Stop and the position; then the audio device's state
// (or why nothing plays), the output level with its meter and clip light, and
// Audio settings. Each row is laid out from the widths its texts need, so
// nothing is cut at the window's smallest width. The main window sets what
// the buttons, the level and the menus do.

#include "app/lib/AppSession.h"
#include "app/lib/OutputMeter.h"
#include "family/FamilyPalette.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace hushlingapp
{
class TransportBar : public juce::Component
{
public:
    TransportBar();

    juce::TextButton openButton { "Open" }, saveButton { "Save project" }, exportButton { "Export" };
    juce::TextButton startButton { "Start" }, playButton { "Play" }, audioButton { "Audio settings" };
    juce::Label position, status;
    juce::Label outputLabel { {}, "Output" };
    juce::Slider level;
    OutputMeter meter;
    juce::MenuBarComponent menu;

    static constexpr int commandRowHeight = 36;
    static constexpr int statusRowHeight = 28;
    static constexpr int height = commandRowHeight + statusRowHeight;

    /** Shows the session as it is now: what can be done, the position, the
        audio device's state and whether the analysis is still working. */
    void show (const AppSession& session, juce::AudioDeviceManager& devices, const juce::String& deviceError);
    /** The theme's colours for the bar's texts. */
    void takeColours (const FamilyPalette& palette);

    void paint (juce::Graphics&) override;
    void resized() override;
};
} // namespace hushlingapp
