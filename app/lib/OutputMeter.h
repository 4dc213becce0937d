#pragma once

// The meter in the app's bar: the output's peak level, falling back as
// meters do, and a clip light.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace hushlingapp
{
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
} // namespace hushlingapp
