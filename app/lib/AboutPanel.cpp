/*
 * Joins the About text once, at construction, and draws it by hand. Setting the size lays out the
 * button through resized(); paint() then draws the title and version on their own and takes the
 * rest from the stored text. The distances in resized() and paint() must agree, as nothing else
 * keeps text and button apart.
 */
#include "app/lib/AboutPanel.h"

#include "family/FamilyLookAndFeel.h"

namespace hushlingapp
{
namespace
{
/** The keys of the app, as the About box and the man page tell them. */
const char* const keysText = "Space plays and stops, Home returns to the start. Ctrl+N new, Ctrl+O open, Ctrl+S save "
                             "the project, Ctrl+E export, Ctrl+W close, Ctrl+Q quit. In the lanes: scroll to move, "
                             "Ctrl+scroll to zoom.";
} // namespace

AboutPanel::AboutPanel()
{
    // The first blank line must stay after the maker: paint() drops all before it, which its
    // header shows instead.
    text << "Hushling " << JucePlugin_VersionString << "\n"
         << "Orrinax Audio\n\n"
         << "Gates the close-mic tracks of a multitrack drum recording: every mic a lane, each drum's hits kept "
            "and the other drums' bleed turned down.\n\n"
         << keysText << "\n\n"
         << "Distributed under the GNU General Public License, version 3. The licenses of what it is built "
            "with (JUCE, the ARA SDK, the VST3 and LV2 SDKs) are in /usr/share/doc/hushling/copyright.";
    close.setWantsKeyboardFocus (false);
    // The dialog is looked up on the click, since the panel has no parent yet here.
    close.onClick = [this] {
        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->exitModalState (0);
    };
    addAndMakeVisible (close);
    setSize (440, 370);
}

void AboutPanel::resized()
{
    close.setBounds (getLocalBounds().reduced (24, 16).removeFromBottom (28).removeFromRight (90));
}

void AboutPanel::paint (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    const bool dark = p.background == FamilyPalette::dark().background;
    g.fillAll (p.panel);
    {
        // The mark, three times the size the editor's header draws it.
        juce::Graphics::ScopedSaveState state (g);
        // Applied left to right: the mark's point (30, 20) goes to (0, 0), then to (24, 20), the
        // corner of the text area.
        g.addTransform (juce::AffineTransform::translation (-30.0f, -20.0f).scaled (3.0f).translated (24.0f, 20.0f));
        family::drawMark (g, p, dark);
    }
    auto r = getLocalBounds().reduced (24, 20);
    auto header = r.removeFromTop (72).withTrimmedLeft (72);
    g.setColour (p.text);
    g.setFont (familyFont (26.0f, true).withExtraKerningFactor (0.1f));
    g.drawText ("hushling", header.removeFromTop (34), juce::Justification::bottomLeft, false);
    g.setColour (p.textMuted);
    g.setFont (familyFont (13.0f, false));
    g.drawText (juce::String ("version ") + JucePlugin_VersionString + ", orrinax audio", header.removeFromTop (22),
                juce::Justification::centredLeft, false);
    r.removeFromTop (12);
    // At height 370 the text ends at 310, and the button starts at 326.
    r.removeFromBottom (40);   // the Close button's row
    g.setColour (p.text);
    g.setFont (familyFont (13.0f, false));
    g.drawFittedText (text.fromFirstOccurrenceOf ("\n\n", false, false), r, juce::Justification::topLeft, 16, 1.0f);
}
} // namespace hushlingapp
