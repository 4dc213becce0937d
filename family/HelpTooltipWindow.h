#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** The editor's tooltip window: tips pop up only while the user's help
    option is on, except the help button's own, which tells how to turn help
    back on. Tips are drawn by JUCE's standard tooltip drawing, the same in
    both themes.

    When the environment variable "OA_TIPS" exists (even empty) the window
    prints, once and shortly after the editor opens, an audit of every
    control's help text to standard output. */
class HelpTooltipWindow : public juce::TooltipWindow
{
public:
    /** A child of the editor content, whose controls the audit covers. */
    explicit HelpTooltipWindow (juce::Component& content, int delayMs = 700);

    /** Whether c may show its tip now: help is on, or c is the help button. */
    static bool showsTipFor (juce::Component& c);

    juce::String getTipFor (juce::Component& c) override;

    /** Hides a tip that something came over: a dialog or menu that holds the
        editor modal, or another window under the mouse. JUCE's own window
        only looks at its own window's components, and leaves the last tip
        drawn meanwhile. The editor calls it as it polls. */
    void hideWhenCovered();

    /** The one-shot help text audit. */
    class Auditor : public juce::Timer
    {
    public:
        juce::WeakReference<juce::Component> root;
        void timerCallback() override;
    };

    Auditor auditor;
};

/** Prints one audit line for every visible control below parent that is big
    enough to be seen, with its position, size, button text and help text
    (or "NO HELP TEXT"), indented by depth. A slider's own parts without a
    tip of their own are left out: they are the slider, not controls. */
void auditTooltips (juce::Component& parent, int depth);
} // namespace family
