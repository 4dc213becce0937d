/*
 * Builds the bar's controls, lays them out in two rows and brings them up to date from the
 * session. The constructor sets what holds for the bar's lifetime, while show sets what changes:
 * which buttons are enabled, Play's text, the position and the status line. It only reads the
 * session and the devices; what a click or the level does is attached from outside. Sizes come
 * from resized alone, so a change of text in show moves nothing.
 */
#include "app/lib/TransportBar.h"

#include "family/FamilyLookAndFeel.h"

#include <cmath>

namespace hushlingapp
{
namespace
{
// Minutes, then seconds with three decimals padded to six characters, so the seconds keep two
// digits before the point: 65.25 gives 1 and "5.250", shown as "1:05.250". A negative time counts
// as zero.
juce::String timeText (double seconds)
{
    seconds = std::max (0.0, seconds);
    const int minutes = (int) (seconds / 60.0);
    return juce::String (minutes) + ":" + juce::String (seconds - 60.0 * minutes, 3).paddedLeft ('0', 6);
}

/** A width that holds the text in the font, with room around it. */
int widthFor (const juce::String& text, const juce::Font& font, int padding)
{
    // Rounded up before the padding is added, so a fraction of a pixel never cuts the last letter.
    return juce::roundToInt (std::ceil (font.getStringWidthFloat (text))) + padding;
}
} // namespace

TransportBar::TransportBar()
{
    // Clicks between the bar's parts reach the window, which takes the keys.
    setInterceptsMouseClicks (false, true);
    for (auto* b : { &openButton, &saveButton, &exportButton, &startButton, &playButton, &audioButton })
    {
        // A clicked button would otherwise take the keyboard, and Space or Home would go to it
        // before the window.
        b->setWantsKeyboardFocus (false);
        // Play is the bar's one filled button; the rest are outlines.
        b->getProperties().set ("quiet", b != &playButton);
        addAndMakeVisible (b);
    }
    openButton.setTooltip ("Open drum tracks, a folder of them or a project (Ctrl+O)");
    saveButton.setTooltip ("Save the project: every track's settings and its files (Ctrl+S)");
    exportButton.setTooltip ("Write the gated tracks into a folder (Ctrl+E)");
    startButton.setTooltip ("Return to the start (Home)");
    playButton.setTooltip ("Play or stop (Space)");
    audioButton.setTooltip ("Choose the audio device");

    for (auto* l : { &position, &status, &outputLabel })
    {
        l->setJustificationType (juce::Justification::centredLeft);
        // Together with the bar's own setting above, this lets a click on a text fall through to
        // the window.
        l->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (l);
    }
    position.setFont (familyFont (14.0f, false).boldened());
    status.setFont (familyFont (12.0f, false));
    // At 1.0 the label does not squeeze its letters to fit a narrow space.
    status.setMinimumHorizontalScale (1.0f);
    outputLabel.setFont (familyFont (12.0f, false));

    // The output level: only what plays, never what is exported.
    level.setSliderStyle (juce::Slider::LinearHorizontal);
    level.setTextBoxStyle (juce::Slider::TextBoxRight, false, 58, 20);
    level.setRange (AppSession::minOutputDb, AppSession::maxOutputDb, 0.5);
    level.setDoubleClickReturnValue (true, AppSession::defaultOutputDb);
    level.textFromValueFunction = [] (double v) { return juce::String (v, 1) + " dB"; };
    // Drops the unit that textFromValueFunction adds, so "-6.0 dB" and a typed "-6" both read as
    // -6.
    level.valueFromTextFunction = [] (const juce::String& t) { return t.retainCharacters ("-+.0123456789").getDoubleValue(); };
    level.setTooltip ("The level the tracks play at (double-click: " + juce::String (AppSession::defaultOutputDb, 0)
                      + " dB, headroom for a whole kit). Export is not affected.");
    level.setWantsKeyboardFocus (false);
    addAndMakeVisible (level);
    addAndMakeVisible (meter);
    addAndMakeVisible (menu);
}

void TransportBar::show (const AppSession& session, juce::AudioDeviceManager& devices, const juce::String& deviceError)
{
    const bool haveTracks = session.trackCount() > 0;
    const auto why = session.whyNotPlaying();
    // An empty reason means that playing is possible. Start, Save and Export need only tracks, so
    // they stay usable without an audio device.
    playButton.setEnabled (haveTracks && why.isEmpty());
    startButton.setEnabled (haveTracks);
    saveButton.setEnabled (haveTracks);
    exportButton.setEnabled (haveTracks);
    playButton.setButtonText (session.isPlaying() ? "Stop" : "Play");
    position.setText (timeText (session.positionSeconds()) + " / " + timeText (session.lengthSeconds()), juce::dontSendNotification);

    juce::String state;
    // The first case that holds wins. A device error counts only while no device is open; an error
    // left from an earlier try must not hide a device that works. The session's own reason comes
    // next, and only with tracks open, then the device's type, name and rate. With none of these
    // the line stays empty.
    if (deviceError.isNotEmpty() && devices.getCurrentAudioDevice() == nullptr)
        state = "No audio device: playing is off";
    else if (why.isNotEmpty() && haveTracks)
        state = why;
    else if (auto* device = devices.getCurrentAudioDevice())
        state = device->getTypeName() + ": " + device->getName() + ", " + juce::String (device->getCurrentSampleRate(), 0) + " Hz";
    // Put in front of whichever state was chosen, so a reason for not playing stays readable
    // during the analysis.
    if (haveTracks && ! session.analysisDone())
        state = "Analysing... " + state;
    status.setText (state, juce::dontSendNotification);
    status.setTooltip (state);
}

// These colours are set on the labels themselves, so they stay until this is called again; a
// change of theme has to call it. The background is looked up at each paint instead.
void TransportBar::takeColours (const FamilyPalette& palette)
{
    position.setColour (juce::Label::textColourId, palette.text);
    status.setColour (juce::Label::textColourId, palette.textMuted);
    outputLabel.setColour (juce::Label::textColourId, palette.textMuted);
}

void TransportBar::paint (juce::Graphics& g)
{
    const auto p = familyPalette (*this);
    g.fillAll (p.background);
    g.setColour (p.track);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void TransportBar::resized()
{
    // Two rows, each laid out from the widths its texts need, so that nothing
    // is cut at the window's smallest width: the commands and the transport,
    // then the audio state (which takes what is left, on up to two lines),
    // the output level and meter, and the audio settings.
    auto bar = getLocalBounds().reduced (6, 0);
    // Taking 5 off the top and bottom leaves 26 of the row's 36 pixels for the buttons; the second
    // row keeps 22 of 28.
    auto commands = bar.removeFromTop (commandRowHeight).reduced (0, 5);
    auto state = bar.removeFromTop (statusRowHeight).reduced (0, 3);

    const auto buttonFont = familyFont (13.0f, false);
    // The menu bar gives each name its text's width and its own height.
    auto menuWidth = 0;
    // Without a model the menu gets no width. The names are read only here, so a model set or
    // changed later needs another layout.
    if (auto* model = menu.getModel())
    {
        const auto names = model->getMenuBarNames();
        for (int i = 0; i < names.size(); ++i)
            menuWidth += widthFor (names[i], getLookAndFeel().getMenuBarFont (menu, i, names[i]), commands.getHeight());
    }
    // In order from left to right. Play is measured by "Stop" whatever it shows, so the position
    // beside it does not shift when show swaps the text.
    const std::pair<juce::Component*, int> left[] = { { &menu, menuWidth },
                                                      { &openButton, widthFor (openButton.getButtonText(), buttonFont, 24) },
                                                      { &saveButton, widthFor (saveButton.getButtonText(), buttonFont, 24) },
                                                      { &exportButton, widthFor (exportButton.getButtonText(), buttonFont, 24) },
                                                      { &startButton, widthFor (startButton.getButtonText(), buttonFont, 24) },
                                                      { &playButton, widthFor ("Stop", buttonFont, 32) } };
    for (const auto& [component, width] : left)
    {
        component->setBounds (commands.removeFromLeft (width));
        // The wider gap after Export sets the file commands apart from the transport.
        commands.removeFromLeft (component == &exportButton ? 14 : 5);
    }
    position.setBounds (commands);

    // Taken from the right edge inwards, so the calls run in the reverse of the order on screen.
    // Moving one moves its control.
    audioButton.setBounds (state.removeFromRight (widthFor (audioButton.getButtonText(), buttonFont, 24)));
    state.removeFromRight (8);
    meter.setBounds (state.removeFromRight (76));
    state.removeFromRight (4);
    // Of these 150 pixels the slider's text box takes 58, which leaves 92 for dragging.
    level.setBounds (state.removeFromRight (150));
    outputLabel.setBounds (state.removeFromRight (widthFor (outputLabel.getText(), outputLabel.getFont(), 8)));
    state.removeFromRight (8);
    // Last, since it gets whatever width the fixed parts have left; a narrower window shrinks this
    // text first.
    status.setBounds (state);
}
} // namespace hushlingapp
