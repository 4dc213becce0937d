// Pop-up help: which tips may show, and the help text audit printed when
// OA_TIPS is set.
#include "family/HelpButton.h"
#include "family/HelpTooltipWindow.h"
#include "shell/UserOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <typeinfo>

namespace
{
// Whitespace-only lines go too, so line counts don't depend on blank lines in the output; leading
// indents stay, which the comparison of nested controls needs.
juce::StringArray linesOf (const std::string& text)
{
    juce::StringArray lines;
    lines.addLines (juce::String (text));
    lines.removeEmptyStrings();
    return lines;
}

// Sets OA_TIPS for one scope. The destructor removes the variable and does not put back an earlier
// value.
struct ScopedEnv
{
    explicit ScopedEnv (const char* value) { ::setenv ("OA_TIPS", value, 1); }
    ~ScopedEnv() { ::unsetenv ("OA_TIPS"); }
};

// typeid on the reference gives the dynamic type. Its name is spelled differently by each
// compiler, so expected lines are built with this and not from literals.
std::string typeName (const juce::Component& c) { return typeid (c).name(); }
} // namespace

TEST (HelpTooltipWindow, TipsShowOnlyWhileHelpIsOnExceptTheHelpButtons)
{
    juce::Component content;
    juce::Slider knob;
    HelpButton help;
    knob.setTooltip ("How hard a hit must be");
    help.setTooltip ("Turns these tips on and off");
    content.addAndMakeVisible (knob);
    content.addAndMakeVisible (help);
    family::HelpTooltipWindow tips (content);

    // The help state is set by a free function, not through the window, so each half of the test
    // sets it first and relies on nothing left by an earlier test.
    family::setHelpOn (false);
    EXPECT_FALSE (family::HelpTooltipWindow::showsTipFor (knob));
    EXPECT_TRUE (family::HelpTooltipWindow::showsTipFor (help));
    EXPECT_EQ (tips.getTipFor (knob), juce::String());
    // What JUCE's own window would show (nothing while this headless process
    // is not in the foreground) passes through unchanged for the help button.
    EXPECT_EQ (tips.getTipFor (help), tips.juce::TooltipWindow::getTipFor (help));

    family::setHelpOn (true);
    EXPECT_TRUE (family::HelpTooltipWindow::showsTipFor (knob));
    // The qualified call skips the override, so both sides see the same foreground state and agree
    // whether that yields the text or an empty string.
    EXPECT_EQ (tips.getTipFor (knob), tips.juce::TooltipWindow::getTipFor (knob));
}

// A tip left showing when a dialog or menu comes up over the editor (which
// holds it modal) goes; with nothing over it, it stays.
TEST (HelpTooltipWindow, ATipGoesWhenADialogComesOverTheEditor)
{
    juce::Component content;
    content.setSize (400, 300);
    family::HelpTooltipWindow tips (content);
    // Shown directly, without waiting for the mouse to hover, so hideWhenCovered() alone decides
    // what happens next.
    tips.displayTip ({ 50, 50 }, "What each drum mic hears");
    ASSERT_TRUE (tips.isVisible());
    tips.hideWhenCovered();
    EXPECT_TRUE (tips.isVisible()) << "nothing came over it";

    juce::Component dialog;
    // The dialog is never added to content or the desktop: its modal state alone has to make the
    // tip go.
    dialog.enterModalState (false);
    tips.hideWhenCovered();
    EXPECT_FALSE (tips.isVisible()) << "the tip stayed over the dialog";
    dialog.exitModalState (0);
}

TEST (HelpTooltipWindow, AuditListsControlsAndLeavesOutHiddenTinyAndSliderParts)
{
    juce::Component content;
    content.setSize (400, 300);

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setBounds (10, 20, 80, 90);
    juce::Slider stepper (juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft);
    stepper.setBounds (100, 20, 120, 24);
    stepper.setTooltip ("Pitch in Hz");
    juce::TextButton listen ("Listen");
    listen.setBounds (10, 120, 60, 24);
    juce::TextButton hidden ("Hidden");
    hidden.setBounds (80, 120, 60, 24);
    juce::TextButton sliver ("Sliver");
    // Visible and with a tip of its own, so only its width of 3 pixels can keep it out of the
    // list.
    sliver.setBounds (150, 120, 3, 24);
    sliver.setTooltip ("too narrow to see");

    juce::Component panel;   // not a control: no line of its own
    panel.setBounds (0, 160, 300, 100);
    juce::ToggleButton solo ("Solo");
    // Relative to the panel at y = 160: the audit is expected to print 5,6 and not 5,166.
    solo.setBounds (5, 6, 60, 24);
    solo.setTooltip ("Hear only this drum");
    panel.addAndMakeVisible (solo);

    juce::Component hiddenPanel;
    hiddenPanel.setBounds (0, 270, 300, 20);
    juce::TextButton insideHidden ("Inside");
    insideHidden.setBounds (0, 0, 60, 20);
    hiddenPanel.addAndMakeVisible (insideHidden);

    // The order here is the order of the expected lines.
    for (auto* c : std::initializer_list<juce::Component*> { &knob, &stepper, &listen, &sliver, &panel })
        content.addAndMakeVisible (c);
    content.addChildComponent (hidden);
    // insideHidden is itself flagged visible, so its absence shows that a hidden parent hides its
    // whole subtree from the audit.
    content.addChildComponent (hiddenPanel);

    testing::internal::CaptureStdout();
    family::auditTooltips (content, 0);
    const auto lines = linesOf (testing::internal::GetCapturedStdout());

    const auto line = [] (const char* indent, const std::string& type, int x, int y, int w, int h, const char* text,
                          const char* tip) {
        // The type is padded to at least 28 characters but never cut, so longer names push the
        // columns right.
        return juce::String::formatted ("%s%-28s %4d,%4d  %dx%d  [%s]  %s", indent, type.c_str(), x, y, w, h, text, tip);
    };
    // The sliders' value boxes and the stepper's +/- buttons are big enough
    // to be listed, but carry no tip of their own: they are the slider.
    ASSERT_GT (knob.getNumChildComponents(), 0);
    // Two buttons and the value box make three children.
    ASSERT_GT (stepper.getNumChildComponents(), 2);
    const juce::StringArray expected {
        line ("", typeName (knob), 10, 20, 80, 90, "", "NO HELP TEXT"),
        line ("", typeName (stepper), 100, 20, 120, 24, "", "Pitch in Hz"),
        line ("", typeName (listen), 10, 120, 60, 24, "Listen", "NO HELP TEXT"),
        line ("  ", typeName (solo), 5, 6, 60, 24, "Solo", "Hear only this drum"),
    };
    // Compared as one string, so a missing, extra or reordered line fails and the whole list is
    // shown.
    EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

TEST (HelpTooltipWindow, OaTipsEvenEmptyRunsTheAuditOncePerWindow)
{
    juce::Component content;
    content.setSize (320, 200);
    juce::TextButton listen ("Listen");
    listen.setBounds (10, 10, 60, 24);
    content.addAndMakeVisible (listen);

    {
        ::unsetenv ("OA_TIPS");
        family::HelpTooltipWindow tips (content);
        EXPECT_FALSE (tips.auditor.isTimerRunning()) << "no audit unless asked";
    }

    // Set but empty still counts as asking for the audit.
    ScopedEnv env ("");
    testing::internal::CaptureStdout();
    for (int editorOpened = 0; editorOpened < 2; ++editorOpened)
    {
        family::HelpTooltipWindow tips (content);
        EXPECT_TRUE (tips.auditor.isTimerRunning());
        EXPECT_EQ (tips.auditor.getTimerInterval(), 120);
        // 400 ms covers the 120 ms interval three times, so a timer that kept repeating would
        // print again.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
        EXPECT_FALSE (tips.auditor.isTimerRunning()) << "the audit runs once";
    }
    const auto lines = linesOf (testing::internal::GetCapturedStdout());

    const auto header = "--- help text audit of " + typeName (content) + " (320x200)";
    // Two windows, each printing a header and the Listen line.
    ASSERT_EQ (lines.size(), 4) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], juce::String (header));
    EXPECT_TRUE (lines[1].contains ("[Listen]  NO HELP TEXT"));
    EXPECT_EQ (lines[2], juce::String (header));
}

TEST (HelpTooltipWindow, AuditOfADeletedRootPrintsNothing)
{
    auto content = std::make_unique<juce::Component>();
    family::HelpTooltipWindow::Auditor auditor;
    auditor.root = content.get();
    // Like an editor closed while the audit's delay is still running.
    content.reset();

    testing::internal::CaptureStdout();
    // Called by hand, so no timer or message loop is needed.
    auditor.timerCallback();
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
}
