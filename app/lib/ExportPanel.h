#pragma once

// The export form over the app's window (the folder, the hits and MIDI
// switches), then the export's progress with Cancel.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace hushlingapp
{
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
} // namespace hushlingapp
