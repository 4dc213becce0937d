#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** The bypass switch: a danger-coloured pill while engaged, so a bypassed
    instance is never mistaken for a working one. The editor makes clicking
    toggle it and forwards the state to the plug-in. */
class BypassToggle : public juce::ToggleButton
{
public:
    BypassToggle();
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** The strip along the editor's bottom edge that holds the bypass toggle. */
class BypassStrip : public juce::Component
{
public:
    BypassStrip();

    BypassToggle toggle;

    void paint (juce::Graphics&) override;
    void resized() override;
};
} // namespace family
