/*
 * Lays out and paints the plug-in's controls and keeps them in step with the host, which holds the
 * settings. The timer drives the reading side: it takes a display snapshot, follows a renamed
 * track and refreshes the lanes, knobs and buttons. The writing side is pushSettings, which sends
 * the controls' values for the track that currentId names. The syncing flag and holdTracker keep
 * the two sides from overwriting each other. The knobs go by index 0 to 4 throughout, so
 * knobSetups, knobText, the value list in syncFromHost and knobs() must keep one order.
 */
#include "editor/QuorbleEditorContent.h"

#include "editor/SummaryText.h"
#include "shell/UserOptions.h"

#include <cmath>

namespace
{
struct KnobSetup
{
    const char* name;
    // A skew below 1 gives the low values more of the knob's travel, as JUCE raises the position
    // to the power 1 / skew. Half way round, Tail stands at 20 + 2980 * 0.25 = 765 ms and Pitch at
    // about 354 Hz, while Depth with its skew of 1 stands at 40 dB.
    double start, end, interval, skew, defaultValue;
    int captionKind; // the lane emphasis the lanes view draws for it
    const char* tooltip;
};

const KnobSetup knobSetups[5] = {
    { "Sensitivity", 6.0, 48.0, 1.0, 1.0, 24.0, 1,
      "How quiet a hit may be and still count. Higher finds ghost notes." },
    { "Tail", 20.0, 3000.0, 1.0, 0.5, 500.0, 2, "The longest the drum may ring before the gate closes." },
    { "Depth", 0.0, 80.0, 0.5, 1.0, 40.0, 3, "How far the sound is turned down between hits." },
    { "Clean", 0.0, 100.0, 1.0, 1.0, 55.0, 4, "Takes cymbal and bleed out of the drum while its gate is open." },
    // Pitch draws the same lane emphasis as depth.
    { "Pitch", 0.0, 2000.0, 1.0, 0.4, 0.0, 3, "The drum's pitch. Auto finds it from the recording." },
};

// Below this the pitch knob means "find the pitch from the recording".
constexpr double autoPitchBelow = 30.0;

// The pieces before and inside the #if join into one text, so both branches must read on from
// "pinch or".
const char* const lanesTip = "What each drum mic hears (faint) and the hits found in it (orange). Click a name to "
                             "pick that drum, S solos it; scroll over the names to go through the lanes. Click to "
                             "move the playhead; scroll to move, pinch or "
#if JUCE_MAC
                             "Cmd+scroll to zoom. Right-click a hit to keep or refuse it, double-click to add one; "
                             "Cmd+Z undoes.";
#else
                             "Ctrl+scroll to zoom. Right-click a hit to keep or refuse it, double-click to add one; "
                             "Ctrl+Z undoes.";
#endif
// Without ARA the lanes have nothing to show, and nothing to click.
const char* const lanesTipWithoutAra = "The drum mics' lanes show here when a host that supports ARA plays the tracks "
                                       "to Hushling.";
const char* const bypassTip = "Bypass: plays the sound as it came in, without this plug-in (it stays in time with "
                              "the other tracks). Your music software's own bypass button for this plug-in does the "
                              "same.";
} // namespace

QuorbleEditorContent::QuorbleEditorContent (quorble::EditorHost& h)
    : host (h), tips (*this), lanes (h)
{
    zoom.setTooltip ("Zoom out, zoom in, fit, follow the playhead.");

    listenButton.setTooltip ("Hear what is being taken out.");
    // As JUCE names a button made with a name: component name and text.
    themeButton.setName ("theme");
    themeButton.setButtonText ("theme");
    themeButton.setTooltip ("Switch light / dark");
    helpButton.setName ("help");
    helpButton.setButtonText ("help");
    helpButton.setTooltip ("Pop-up help: on or off");
    themeButton.setWantsKeyboardFocus (false);
    helpButton.setWantsKeyboardFocus (false);
    auto& bypass = bypassStrip.toggle;
    bypass.setButtonText ("Bypass");
    // The click handler below reads the toggle state, which a click flips only because of this.
    bypass.setClickingTogglesState (true);
    bypass.setTooltip (bypassTip);

    setLookAndFeel (&lookAndFeel);

    for (int k = 0; k < 5; ++k)
    {
        const auto& setup = knobSetups[k];
        auto& knob = *knobs()[(size_t) k];
        knob.setName (setup.name);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setNormalisableRange ({ setup.start, setup.end, setup.interval, setup.skew, false });
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 18);
        // k is captured by value, as the function is called long after the loop has ended. It is
        // set before updateText, so the box starts with "24 dB" and not a bare number.
        knob.textFromValueFunction = [k] (double v) { return knobText (k, v); };
        knob.setDoubleClickReturnValue (true, setup.defaultValue);
        knob.setValue (setup.defaultValue, juce::dontSendNotification);
        knob.updateText();
        knob.setTooltip (setup.tooltip);
        // syncing is true while syncFromHost moves a knob, so a value that came from the host is
        // not sent back as the user's.
        knob.onValueChange = [this] {
            if (! syncing)
                pushSettings();
        };
    }

    drumSwitch.setTooltip ("The kind of drum this is (guessed from the track name). Not a drum: a track that is no "
                           "close drum mic (an overhead, a bass) is left out of the analysis and plays untouched.");
    drumSwitch.onPick = [this] (int) {
        if (! syncing)
            pushSettings (true);
    };
    listenButton.onClick = [this] { host.setListen (listenButton.getToggleState()); };

    lanes.onPick = [this] (const std::string& id) { pickTrack (id); };
    lanes.onSolo = [this] (const std::string& id) { toggleSolo (id); };

    zoom.onZoomOut = [this] { lanes.zoomOut(); };
    zoom.onZoomIn = [this] { lanes.zoomIn(); };
    zoom.onFit = [this] { lanes.fitAll(); };
    zoom.onFollow = [this] { lanes.toggleFollow(); };

    // Only the host's mode changes here; timerCallback sees the difference on its next run and
    // recolours the editor.
    themeButton.onClick = [this] { host.setDarkMode (! host.isDarkMode()); };
    bypass.onClick = [this] { host.setBypassed (bypassStrip.toggle.getToggleState()); };
    bypass.setToggleState (host.isBypassed(), juce::dontSendNotification);

    lookAndFeel.setDark (host.isDarkMode());
    sendLookAndFeelChange();
    display = host.getDisplay();
    // The lanes know from the start whether there is a document to show,
    // so they never say there is none while the first poll is on its way.
    lanes.takeSnapshot (display, host.isBoundToHost());
    // Has to follow getDisplay: it ends in syncFromHost, which finds its track through currentId
    // and so may need the display.
    showBound (host.isBoundToHost());

    bypassStrip.addAndMakeVisible (bypass);
    for (auto* knob : knobs())
        addAndMakeVisible (knob);
    for (auto* c : std::initializer_list<juce::Component*> { &drumSwitch, &listenButton, &lanes, &zoom, &themeButton,
                                                             &helpButton, &bypassStrip })
        addAndMakeVisible (c);

    // The value boxes take the look and feel's colours only once they are
    // inside the content and told of it.
    sendLookAndFeelChange();
}

QuorbleEditorContent::~QuorbleEditorContent()
{
    // The callback uses the host and the child components, so no tick may come once they are being
    // taken down.
    stopTimer();
    // A solo never outlives the editor that switched it on.
    if (soloSetHere)
        host.setSolo ({});
    removeMouseListener (&holdTracker);
    // JUCE wants no component to be using a look and feel when that object is destroyed.
    setLookAndFeel (nullptr);
}

const char* QuorbleEditorContent::knobName (int knob)
{
    // A number outside 0 to 4 is clamped: -1 gives "Sensitivity" and 7 gives "Pitch".
    return knobSetups[juce::jlimit (0, 4, knob)].name;
}

//==============================================================================
juce::String QuorbleEditorContent::knobText (int knob, double v)
{
    // The "off" limits lie half a step above zero: Depth moves in steps of 0.5, so 0 reads "off"
    // and the next stop "0.5 dB". Pitch reads "Auto" at 29 and "30 Hz" at 30, the same limit at
    // which pushSettings starts to send a real pitch.
    switch (knob)
    {
        case 0: return juce::String (juce::roundToInt (v)) + " dB";
        case 1: return juce::String (juce::roundToInt (v)) + " ms";
        case 2: return v < 0.25 ? juce::String ("off") : juce::String (v) + " dB";
        case 3: return v < 0.5 ? juce::String ("off") : juce::String (juce::roundToInt (v)) + " %";
        default: return v < autoPitchBelow ? juce::String ("Auto") : juce::String (juce::roundToInt (v)) + " Hz";
    }
}

int QuorbleEditorContent::segmentForDrum (int drum)
{
    // Drum numbers 2 and 3 trade places in the switch: 2 gives segment 3 and 3 gives segment 2. A
    // number outside 0 to 4 gives segment 3, which drumForSegment reads as a tom.
    static const int segments[] = { 0, 1, 3, 2, 4 };
    return drum >= 0 && drum < 5 ? segments[drum] : 3;
}

quorble::Drum QuorbleEditorContent::drumForSegment (int segment)
{
    // Must undo the table in segmentForDrum. pushSettings reads the kind back from the switch even
    // when only a knob was turned, so a mismatch would change the track's kind.
    static const quorble::Drum drums[] = { quorble::Drum::kick, quorble::Drum::snare, quorble::Drum::snareBottom,
                                           quorble::Drum::tom, quorble::Drum::none };
    return drums[juce::jlimit (0, 4, segment)];
}

juce::String QuorbleEditorContent::micsHeading (bool bound, const quorble::Display& d)
{
    if (! bound || d.tracks <= 0)
        return "NO MICS YET";
    return juce::String (d.tracks) + (d.tracks == 1 ? " MIC" : " MICS");
}

juce::String QuorbleEditorContent::statusLine (bool bound, const quorble::Display& d, const juce::String& oneTrackHint)
{
    if (! bound || d.tracks <= 0)
        return {};
    // The first state that fits wins, so analysing hides the reading count. With 8 tracks of which
    // 3 are read, the line is "reading 3 of 8..."; once all are read, only a lone track still gets
    // a text.
    if (d.analysing)
        return "finding the hits...";
    if (d.tracksRead < d.tracks)
        return "reading " + juce::String (d.tracksRead) + " of " + juce::String (d.tracks) + "...";
    if (d.tracks == 1)
        return oneTrackHint;
    return {};
}

//==============================================================================
std::string QuorbleEditorContent::currentId() const
{
    // The user's pick comes first, then the id the display carries, then the first lane. With none
    // of these the id is empty, and the host is still asked for settings under it.
    if (! pickedId.empty())
        return pickedId;
    if (! display.id.empty())
        return display.id;
    if (display.data != nullptr && ! display.data->lanes.empty())
        return display.data->lanes.front().id;
    return {};
}

void QuorbleEditorContent::syncFromHost()
{
    const auto s = host.getSettings (currentId());
    // A focusHz of 0 puts the pitch knob at its lowest stop, which reads "Auto".
    const double values[5] = { s.sensitivityDb, s.tailMs, s.depthDb, s.cleanPercent, s.focusHz };

    for (int k = 0; k < 5; ++k)
    {
        auto& knob = *knobs()[(size_t) k];
        // Never pull a knob from under the user's hand (its text box included).
        if (knob.isMouseButtonDown() || holdTracker.isHolding (knob))
            continue;
        // A knob that already agrees is left alone, so it is not set again on each tick. The
        // tolerance absorbs tiny differences between the two numbers.
        if (std::abs (knob.getValue() - values[k]) > 1e-6)
        {
            syncing = true;
            knob.setValue (values[k], juce::dontSendNotification);
            knob.updateText();
            syncing = false;
        }
    }

    // Keeps the index inside the switch when it has fewer labels than there are kinds: with four
    // labels, segment 4 shows as 3.
    drumSwitch.selected = std::min (segmentForDrum ((int) s.drum), drumSwitch.labels.size() - 1);
    drumSwitch.repaint();
    // A track that is not a drum is never gated, and without a document
    // (a host with no ARA) nothing is: the knobs would do nothing.
    const bool live = shownBound && quorble::isDrum (s.drum);
    for (auto* knob : knobs())
    {
        knob->setEnabled (live);
        knob->setAlpha (live ? 1.0f : disabledAlpha);
    }
}

// Starts from the host's settings and overwrites the fields that have a control here, so any
// others go back unchanged. Every knob and the switch are written, whichever of them moved.
void QuorbleEditorContent::pushSettings (bool drumPicked)
{
    // Picking the shown kind makes it the user's too: a snare picked for
    // "Audio 07" is one a snare bottom may follow.
    auto s = host.getSettings (currentId());
    // The flag is raised here and never lowered: turning a knob later keeps an earlier choice.
    s.drumChosen = s.drumChosen || drumPicked;
    s.drum = drumForSegment (drumSwitch.selected);
    s.sensitivityDb = (float) sensitivity.getValue();
    s.tailMs = (float) tail.getValue();
    s.depthDb = (float) depth.getValue();
    s.cleanPercent = (float) clean.getValue();
    // Positions below the limit are sent as 0, so 12 becomes 0 while 45 stays 45.
    s.focusHz = pitch.getValue() < autoPitchBelow ? 0.0f : (float) pitch.getValue();
    host.setSettings (currentId(), s);
}

void QuorbleEditorContent::pickTrack (const std::string& id)
{
    pickedId = id;
    // Cleared first, so that an id without a lane does not keep the last track's key, with which
    // timerCallback would bring the old pick back.
    pickedKey = nullptr;
    if (display.data != nullptr)
        for (const auto& lane : display.data->lanes)
            if (lane.id == id)
                pickedKey = lane.key;
    syncFromHost();
    repaint();
}

void QuorbleEditorContent::toggleSolo (const std::string& id)
{
    // The solo in the last snapshot decides between on and off. soloSetHere tells the destructor
    // whether the solo came from this editor; one set elsewhere is left alone.
    if (id == display.soloKey)
    {
        host.setSolo ({});
        soloSetHere = false;
    }
    else
    {
        host.setSolo (id);
        soloSetHere = true;
    }
}

//==============================================================================
void QuorbleEditorContent::timerCallback()
{
    tips.hideWhenCovered();
    auto& bypass = bypassStrip.toggle;
    // The host's bypass can change outside this editor. It is shown without a notification, so
    // onClick does not write it back.
    if (bypass.getToggleState() != host.isBypassed())
        bypass.setToggleState (host.isBypassed(), juce::dontSendNotification);

    if (lookAndFeel.isDark() != host.isDarkMode())
    {
        lookAndFeel.setDark (host.isDarkMode());
        sendLookAndFeelChange();
    }

    display = host.getDisplay();
    // The picked track stays picked when the host renames it.
    if (pickedKey != nullptr && display.data != nullptr)
        for (const auto& lane : display.data->lanes)
            if (lane.key == pickedKey)
                pickedId = lane.id;
    // currentId gives the new name only after the renaming above, so the lanes, the caption and
    // the knobs all have to come after it.
    lanes.setTrackKey (currentId());
    updateCaption();
    syncFromHost();
    listenButton.setToggleState (display.listen, juce::dontSendNotification);
    lanes.setSoloKey (display.soloKey);
    const bool bound = host.isBoundToHost();
    // syncFromHost has just run with the old shownBound; showBound runs it again, so the knobs
    // follow a change in the same pass.
    if (bound != shownBound)
        showBound (bound);
    lanes.takeSnapshot (display, bound);
    // The buttons depend on the lanes' span and total length, so this comes after takeSnapshot.
    updateZoomButtons();
    repaint();
}

void QuorbleEditorContent::showBound (bool bound)
{
    // Without a document (a host with no ARA) the controls that act on the
    // analysis do nothing: they show so.
    shownBound = bound;
    for (auto* c : std::initializer_list<juce::Component*> { &drumSwitch, &listenButton })
    {
        c->setEnabled (bound);
        c->setAlpha (bound ? 1.0f : disabledAlpha);
    }
    lanes.setTooltip (bound ? lanesTip : lanesTipWithoutAra);
    // Reads shownBound to enable or grey them, so that has to be set by now.
    syncFromHost();   // the knobs
}

void QuorbleEditorContent::updateCaption()
{
    auto ks = knobs();
    for (int k = 0; k < 5; ++k)
    {
        auto& knob = *ks[(size_t) k];
        // While something is held, only the held knob counts, so a drag that crosses a neighbour
        // keeps its caption. Hovering counts only when nothing is held.
        const bool active = holdTracker.held != nullptr ? holdTracker.isHolding (knob) : knob.isMouseOverOrDragging();
        if (active)
        {
            // For the tail knob at its default this is "TAIL  500 ms".
            lanes.setCaption (knobSetups[k].captionKind, juce::String (knobSetups[k].name).toUpperCase() + "  "
                                                             + knob.getTextFromValue (knob.getValue()));
            return;
        }
    }
    lanes.setCaption (0, {});
}

void QuorbleEditorContent::updateZoomButtons()
{
    if (lanes.hasLanes())
    {
        // With the whole length in view there is nothing left to zoom out to; the small margin
        // absorbs rounding.
        zoom.zoomOutEnabled = zoom.fitEnabled = lanes.viewSpan < lanes.totalSeconds - 1e-9;
        // Zooming in ends within 0.1 % of the smallest span: with a minSpan of 0.5 the view must
        // be wider than 0.5005.
        zoom.zoomInEnabled = lanes.viewSpan > 1.001 * lanes.minSpan;
        zoom.followEnabled = true;
    }
    else
    {
        zoom.zoomOutEnabled = zoom.zoomInEnabled = zoom.fitEnabled = zoom.followEnabled = false;
    }
    zoom.following = lanes.follow;
    zoom.repaint();
}

//==============================================================================
void QuorbleEditorContent::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below a height of 532 the panels stop shrinking, while the bypass strip still follows the
    // real bottom edge.
    const int h2 = std::max (h, 532);

    themeButton.setBounds (w - 52, 20, 28, 28);
    helpButton.setBounds (w - 86, 20, 28, 28);
    bypassStrip.setBounds (0, h - 46, w, 46);
    // The 332 is what the rest needs: 58 above, a gap of 14, 190 for the track panel and 70 below
    // it. At a height of 532 this panel is 200 high and the track panel ends at 462, 24 above the
    // bypass strip.
    micsPanel = { 24, 58, w - 48, h2 - 332 };
    lanes.setBounds (40, 94, std::max (w - 80, 0), h2 - 380);
    zoom.setBounds (micsPanel.getX() + micsPanel.getWidth() / 2 - 70, micsPanel.getY() + 8, 148, 22);
    trackPanel = { 24, micsPanel.getBottom() + 14, w - 48, 190 };
    drumSwitch.setBounds (48, trackPanel.getY() + 14, 400, 28);
    listenButton.setBounds (trackPanel.getRight() - 134, trackPanel.getY() + 14, 110, 28);
    // The summary has a row of its own across the panel: beside the switch
    // it had 64 px at the smallest width, where it was cut after a word or
    // two and the refused counts were lost.
    summaryArea = { drumSwitch.getX(), trackPanel.getY() + 47, listenButton.getRight() - drumSwitch.getX(), summaryLines * 15 };
    // The 178 is one knob's width of 130 and a margin of 24 on each side. At a width of 900 the
    // panel is 852 wide and the step 168, so the knobs start at 48, 216, 384, 552 and 720.
    const int step = (trackPanel.getWidth() - 178) / 4;
    auto ks = knobs();
    for (int k = 0; k < 5; ++k)
        ks[(size_t) k]->setBounds (trackPanel.getX() + 24 + k * step, trackPanel.getY() + 98, 130, 86);
}

juce::GlyphArrangement QuorbleEditorContent::summaryGlyphs (const juce::String& text, juce::Rectangle<int> area)
{
    juce::GlyphArrangement glyphs;
    // The text wraps to at most summaryLines lines and may be squeezed to 80 % of its width before
    // it is cut short.
    glyphs.addFittedText (familyFont (12.5f, true), text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), juce::Justification::topLeft, summaryLines, 0.8f);
    return glyphs;
}

int QuorbleEditorContent::heightForLanes (int laneCount)
{
    // The 380 is what resized takes off the height for the lanes, so the two must change together.
    // Lanes that need 300 ask for 680, unless minHeight is more.
    return std::max (quorbledefaults::minHeight, 380 + QuorbleLanesView::heightForLanes (laneCount));
}

void QuorbleEditorContent::paintMark (juce::Graphics& g)
{
    family::drawMark (g, lookAndFeel.getPalette(), lookAndFeel.isDark());
}

void QuorbleEditorContent::paintPanel (juce::Graphics& g, juce::Rectangle<int> r)
{
    const auto& p = lookAndFeel.getPalette();
    g.setColour (p.panel.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (r.toFloat(), 10.0f);
    const auto edge = r.toFloat();
    g.setColour (p.textMuted.withAlpha ((juce::uint8) (lookAndFeel.isDark() ? 0x38 : 0x33)));
    // Moved in by half a pixel, so that the line of one pixel falls on whole pixels inside the
    // panel. The limits at 0 keep a very small panel from giving a negative size.
    g.drawRoundedRectangle (edge.getX() + 0.5f, edge.getY() + 0.5f, std::max (0.0f, edge.getWidth() - 1.0f),
                            std::max (0.0f, edge.getHeight() - 1.0f), 10.0f, 1.0f);
}

void QuorbleEditorContent::paint (juce::Graphics& g)
{
    const auto& p = lookAndFeel.getPalette();
    const int w = getWidth(), h = getHeight();

    g.setGradientFill (juce::ColourGradient (p.background, 0.0f, 0.0f, p.backgroundLow, 0.0f, (float) h, false));
    g.fillAll();

    paintMark (g);

    g.setColour (p.text);
    g.setFont (familyFont (21.0f, true).withExtraKerningFactor (0.1f));
    g.drawText ("hushling", juce::Rectangle<int> (58, 18, 200, 28), juce::Justification::centredLeft, false);
    g.setColour (p.textMuted);
    g.setFont (familyFont (11.0f, true));
    g.drawText ("orrinax audio", juce::Rectangle<int> (w - 298, 22, 200, 20), juce::Justification::centredRight, false);

    paintPanel (g, micsPanel);
    const bool bound = host.isBoundToHost();
    g.setColour (p.textMuted);
    g.setFont (familyFont (11.0f, false).withExtraKerningFactor (0.1f));
    g.drawText (micsHeading (bound, display), juce::Rectangle<int> (micsPanel.getX() + 16, micsPanel.getY() + 12, 120, 14),
                juce::Justification::centredLeft, false);
    const auto status = statusLine (bound, display, host.oneTrackHint());
    if (status.isNotEmpty())
    {
        g.setFont (familyFont (11.5f, true));
        g.drawText (status, juce::Rectangle<int> (micsPanel.getRight() - 236, micsPanel.getY() + 11, 220, 16),
                    juce::Justification::centredRight, false);
    }

    paintPanel (g, trackPanel);
    g.setColour (p.textMuted);
    summaryGlyphs (quorble::summaryText (display.data.get(), currentId()), summaryArea).draw (g);

    // A knob's name fades with it when it can do nothing.
    auto ks = knobs();
    for (int k = 0; k < 5; ++k)
    {
        const auto& knob = *ks[(size_t) k];
        const auto b = knob.getBounds();
        // The layer is opened and closed under the same condition; one left open would fade what
        // is drawn after it.
        if (! knob.isEnabled())
            g.beginTransparencyLayer (disabledAlpha);
        // The content draws the names itself, placed from each knob's bounds: 20 above it and 10
        // wider on each side, so they follow whatever resized sets.
        family::drawCaption (g, lookAndFeel, knobSetups[k].name, { b.getX() - 10, b.getY() - 20, b.getWidth() + 20, 14 });
        if (! knob.isEnabled())
            g.endTransparencyLayer();
    }
}
