/*
 * Lays the export form over the window and turns it into a progress display while an export runs;
 * setRunning switches between the two. Progress and stage text may be reported from any thread,
 * and a 20 Hz timer on the message thread carries them into the bar and the label. A request to
 * cancel travels the other way, through an atomic flag.
 */
#include "app/lib/ExportPanel.h"

#include "family/FamilyLookAndFeel.h"

namespace hushlingapp
{
ExportPanel::ExportPanel()
{
    for (auto* c : std::initializer_list<juce::Component*> { &folder, &choose, &hits, &midi, &start, &cancel, &bar, &stageLabel })
        addAndMakeVisible (c);
    for (auto* b : std::initializer_list<juce::Button*> { &choose, &hits, &midi, &start, &cancel })
        b->setWantsKeyboardFocus (false);
    choose.getProperties().set ("quiet", true);
    cancel.getProperties().set ("quiet", true);
    folder.setTooltip ("The folder the gated tracks go into; files of the same names there are replaced.");
    stageLabel.setJustificationType (juce::Justification::centredLeft);
    setInterceptsMouseClicks (true, true);
    setRunning (false);
}

// Passing true clears the shared values, so it has to come before the export's first report: a
// stage, fraction or cancel request set earlier is overwritten.
void ExportPanel::setRunning (bool r)
{
    running = r;
    folder.setEnabled (! r);
    choose.setEnabled (! r);
    hits.setEnabled (! r);
    midi.setEnabled (! r);
    start.setVisible (! r);
    bar.setVisible (r);
    stageLabel.setVisible (r);
    if (r)
    {
        fraction = 0.0;
        progressShown = 0.0;
        cancelRequested = false;
        setStage ("starting");
        startTimerHz (20);
    }
    else
        stopTimer();
}

void ExportPanel::setStage (const juce::String& stage)
{
    const juce::ScopedLock lock (stageLock);
    stageText = stage;
}

void ExportPanel::timerCallback()
{
    // The bar reads progressShown, a plain double, by reference, so the message thread alone
    // writes it; other threads write the atomic fraction.
    progressShown = fraction.load();
    const juce::ScopedLock lock (stageLock);
    stageLabel.setText (stageText, juce::dontSendNotification);
}

juce::Rectangle<int> ExportPanel::panelBounds() const
{
    // A window 400 wide gives a panel 380 wide; from 540 on it stays at 520.
    return getLocalBounds().withSizeKeepingCentre (std::min (520, getWidth() - 20), 210);
}

void ExportPanel::paint (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    g.fillAll (juce::Colours::black.withAlpha (0.35f));
    const auto r = panelBounds().toFloat();
    g.setColour (p.panel);
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (p.track);
    g.drawRoundedRectangle (r.reduced (0.5f), 8.0f, 1.0f);
    g.setColour (p.text);
    g.setFont (familyFont (15.0f, false).boldened());
    g.drawText ("Export the gated tracks", panelBounds().reduced (16, 12).removeFromTop (22), juce::Justification::centredLeft);
}

void ExportPanel::resized()
{
    auto r = panelBounds().reduced (16, 12);
    r.removeFromTop (30);
    auto row = r.removeFromTop (28);
    choose.setBounds (row.removeFromRight (90));
    row.removeFromRight (8);
    folder.setBounds (row);
    r.removeFromTop (8);
    hits.setBounds (r.removeFromTop (24));
    midi.setBounds (r.removeFromTop (24));
    r.removeFromTop (10);
    auto buttons = r.removeFromBottom (30);
    cancel.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    start.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    bar.setBounds (buttons.withSizeKeepingCentre (buttons.getWidth(), 22));
    // The fixed heights above take 154 of the 186 inside the margins, which leaves 32 here for
    // these 22.
    stageLabel.setBounds (r.removeFromBottom (22));
}
} // namespace hushlingapp
