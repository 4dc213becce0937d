#pragma once

// The app's look: the editor's own, with the app's menu bar drawn in it, and
// JUCE's own windows (file choosers, alerts, menus, lists) in the same theme,
// so the app's dialogs follow the editor's light or dark theme.

#include "family/FamilyLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace hushlingapp
{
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
} // namespace hushlingapp
