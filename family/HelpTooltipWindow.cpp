/*
 * Decides whether a component's tip may appear, and takes down a tip that has been covered. JUCE's
 * tip lookup passes through showsTipFor, and a refusal becomes an empty string, which shows
 * nothing. Separately, the constructor may start a timer whose callback walks the component tree
 * and prints the help text it finds.
 */
#include "family/HelpTooltipWindow.h"

#include "family/HelpButton.h"
#include "shell/UserOptions.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace family
{
HelpTooltipWindow::HelpTooltipWindow (juce::Component& content, int delayMs)
    : juce::TooltipWindow (&content, delayMs)
{
    auditor.root = &content;
    // Existence is what counts: OA_TIPS= (empty) asks for the audit too.
    if (std::getenv ("OA_TIPS") != nullptr)
        auditor.startTimer (120);
}

bool HelpTooltipWindow::showsTipFor (juce::Component& c)
{
    return helpOn() || dynamic_cast<HelpButton*> (&c) != nullptr;
}

juce::String HelpTooltipWindow::getTipFor (juce::Component& c)
{
    return showsTipFor (c) ? juce::TooltipWindow::getTipFor (c) : juce::String();
}

void HelpTooltipWindow::hideWhenCovered()
{
    if (! isVisible())
        return;
    auto* parent = getParentComponent();
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    // The tip is a child of the content, so its peer is the editor's window. With no component
    // under the mouse, that test leaves the tip alone.
    if ((parent != nullptr && parent->isCurrentlyBlockedByAnotherModalComponent())
        || (under != nullptr && under->getPeer() != getPeer()))
        hideTip();
}

void HelpTooltipWindow::Auditor::timerCallback()
{
    // JUCE timers repeat, so stopping first makes the audit run once, even when the content is
    // already gone.
    stopTimer();

    auto* r = root.get();
    if (r == nullptr)
        return;

    std::printf ("--- help text audit of %s (%dx%d)\n", typeid (*r).name(), r->getWidth(), r->getHeight());
    auditTooltips (*r, 0);
    std::fflush (stdout);
}

void auditTooltips (juce::Component& parent, int depth)
{
    for (auto* child : parent.getChildren())
    {
        // Skipping a child skips everything inside it too.
        if (! child->isVisible() || child->getWidth() <= 3 || child->getHeight() <= 3)
            continue;

        auto* client = dynamic_cast<juce::TooltipClient*> (child);
        auto* button = dynamic_cast<juce::Button*> (child);
        const bool isControl = client != nullptr || button != nullptr || dynamic_cast<juce::Slider*> (child) != nullptr
                            || dynamic_cast<juce::ComboBox*> (child) != nullptr;

        if (! isControl)
        {
            // A plain container prints no line, but the controls inside it are still reached.
            auditTooltips (*child, depth + 1);
            continue;
        }

        const auto tip = client != nullptr ? client->getTooltip() : juce::String();
        if (tip.isEmpty() && dynamic_cast<juce::Slider*> (child->getParentComponent()) != nullptr)
            continue;

        // The temporary strings live until the whole call ends, so their raw pointers stay valid
        // while printing.
        std::printf ("%s%-28s %4d,%4d  %dx%d  [%s]  %s\n",
                     juce::String::repeatedString ("  ", depth).toRawUTF8(),
                     typeid (*child).name(),
                     child->getX(), child->getY(), child->getWidth(), child->getHeight(),
                     button != nullptr ? button->getButtonText().toRawUTF8() : "",
                     tip.isEmpty() ? "NO HELP TEXT" : tip.toRawUTF8());
        auditTooltips (*child, depth + 1);
    }
}
} // namespace family
