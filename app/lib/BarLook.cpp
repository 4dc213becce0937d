/*
 * Draws the menu bar, alert boxes and progress bars in the family's palette and passes that
 * palette on to JUCE's stock widgets. The drawing methods ask for the current palette on each call
 * and keep no colours of their own. Stock widgets look their colours up by id instead, so a theme
 * change has to go through setTheme, which refreshes both the colour scheme and the single ids.
 */
#include "app/lib/BarLook.h"

namespace hushlingapp
{
void BarLook::drawMenuBarBackground (juce::Graphics&, int, int, bool, juce::MenuBarComponent&)
{
    // The bar behind it is painted by the window.
}

void BarLook::drawMenuBarItem (juce::Graphics& g, int width, int height, int, const juce::String& itemText, bool isMouseOverItem,
                               bool isMenuOpen, bool, juce::MenuBarComponent&)
{
    const auto& p = getPalette();
    const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (1.0f);
    if (isMenuOpen || isMouseOverItem)
    {
        // An open menu takes the stronger tint even while the mouse is over it; an item neither
        // open nor hovered gets no pill at all.
        g.setColour (family::withOpacity (p.accent, isMenuOpen ? 0.25f : 0.15f));
        family::fillPill (g, r);
    }
    g.setColour (p.text);
    g.setFont (familyFont (14.0f, false));
    g.drawText (itemText, r, juce::Justification::centred, false);
}

// JUCE measures an item's width with this font, so it must stay the same as the one
// drawMenuBarItem draws with, or names could be cut off.
juce::Font BarLook::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return familyFont (14.0f, false);
}

// The text arrives already laid out and is only placed here. No alert icon is drawn, and the
// buttons are child components that paint themselves.
void BarLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea, juce::TextLayout& text)
{
    const auto& p = getPalette();
    g.fillAll (p.panel);
    g.setColour (p.track);
    g.drawRect (alert.getLocalBounds(), 1);
    text.draw (g, textArea.toFloat());
}

void BarLook::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height, double progress,
                               const juce::String& textToShow)
{
    const auto& p = getPalette();
    const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (1.0f);
    g.setColour (p.well);
    family::fillPill (g, r);
    if (progress > 0.0)
    {
        g.setColour (p.accent);
        // The fill is never narrower than it is high, so its round ends keep their shape. In a 202
        // by 22 bar the pill is 200 by 20: progress 0.05 would give 10 but draws 20, 0.5 gives
        // 100, and anything above 1 stops at 200.
        family::fillPill (g, r.withWidth (juce::jmax (r.getHeight(), r.getWidth() * (float) juce::jmin (1.0, progress))));
    }
    g.setColour (p.text);
    g.setFont (familyFont (12.0f, false));
    g.drawText (textToShow, r, juce::Justification::centred, false);
}

void BarLook::setTheme (bool dark)
{
    // JUCE's own windows (file choosers, alerts, menus, lists, text boxes)
    // take their colours from a scheme: made from the palette, every one of
    // them follows the theme. The editor's own colours go on top.
    const auto p = dark ? FamilyPalette::dark() : FamilyPalette::light();
    // A chosen row or menu item: the accent as a tint under the theme's own
    // text, which stays readable where white on the accent would not.
    const auto chosen = p.panel.overlaidWith (p.accent.withAlpha (0.35f));
    // This resets JUCE's colour ids from the scheme, so it has to run before the loop below, whose
    // values would otherwise be overwritten. The highlight fill is a blend, about 65% panel and
    // 35% accent when both are opaque.
    setColourScheme ({ p.panel, p.background, p.panel, p.track, p.text, p.accent, p.text, chosen, p.text });
    setDark (dark);
    const std::pair<int, juce::Colour> colours[] = {
        { juce::AlertWindow::backgroundColourId, p.panel },
        { juce::AlertWindow::textColourId, p.text },
        { juce::AlertWindow::outlineColourId, p.track },
        { juce::ResizableWindow::backgroundColourId, p.panel },
        { juce::DocumentWindow::textColourId, p.text },
        { juce::Label::textColourId, p.text },
        { juce::TextEditor::backgroundColourId, p.raised },
        { juce::TextEditor::outlineColourId, p.track },
        { juce::TextEditor::focusedOutlineColourId, p.accent },
        { juce::FileBrowserComponent::filenameBoxTextColourId, p.text },
        { juce::FileBrowserComponent::filenameBoxBackgroundColourId, p.raised },
        { juce::FileBrowserComponent::currentPathBoxTextColourId, p.text },
        { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, p.raised },
        { juce::FileChooserDialogBox::titleTextColourId, p.text },
        { juce::DirectoryContentsDisplayComponent::textColourId, p.text },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, chosen },
        { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, p.text },
        { juce::ListBox::backgroundColourId, p.raised },
        { juce::ListBox::textColourId, p.text },
        { juce::PopupMenu::backgroundColourId, p.panel },
        { juce::PopupMenu::textColourId, p.text },
        { juce::PopupMenu::headerTextColourId, p.textMuted },
        { juce::PopupMenu::highlightedBackgroundColourId, chosen },
        { juce::PopupMenu::highlightedTextColourId, p.text },
        { juce::ComboBox::backgroundColourId, p.raised },
        { juce::ComboBox::textColourId, p.text },
        { juce::ComboBox::outlineColourId, p.track },
        { juce::ComboBox::arrowColourId, p.textMuted },
    };
    // Ids missing from the table keep what the scheme gave them.
    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}
} // namespace hushlingapp
