#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The light/dark switch: a circle with its right half filled. What a click
    does is the editor's business (its onClick). */
class ThemeButton : public juce::Button
{
public:
    ThemeButton();
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
