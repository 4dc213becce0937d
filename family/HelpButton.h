#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The "?" that turns pop-up help on and off for every instance of the user.
    A click writes the user's help option and updates the process-wide cache
    at once, so the button and the tips show the new state immediately. */
class HelpButton : public juce::Button
{
public:
    HelpButton();
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
