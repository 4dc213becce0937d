#pragma once

// Everything inside the plug-in window: the header, the mics panel with the
// lanes view and its zoom row, and the track panel with the drum switch, the
// summary, the five knobs and the listen button, above the bypass strip. It
// polls the plug-in every 66 ms and writes the user's changes back.

#include "editor/QuorbleLanesView.h"
#include "family/BypassStrip.h"
#include "family/FamilyLookAndFeel.h"
#include "family/HelpButton.h"
#include "family/HelpTooltipWindow.h"
#include "family/HoldTracker.h"
#include "family/SegmentedSwitch.h"
#include "family/ThemeButton.h"
#include "family/ZoomButtons.h"
#include "shell/EditorHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <string>

class QuorbleEditorContent : public juce::Component, public juce::Timer
{
public:
    explicit QuorbleEditorContent (quorble::EditorHost& host);
    ~QuorbleEditorContent() override;

    quorble::EditorHost& host;
    FamilyLookAndFeel lookAndFeel;
    family::HelpTooltipWindow tips;
    QuorbleLanesView lanes;
    ZoomButtons zoom;
    SegmentedSwitch drumSwitch { juce::StringArray { "Kick", "Snare top", "Snare bottom", "Tom", "Not a drum" } };
    juce::Slider sensitivity, tail, depth, clean, pitch;
    juce::ToggleButton listenButton { "Listen" };
    ThemeButton themeButton;
    family::BypassStrip bypassStrip;
    HelpButton helpButton;
    quorble::Display display;
    std::string pickedId;   // picked in the lanes view; empty: this instance's own track
    const void* pickedKey = nullptr; // the picked lane's track, which keeps it picked across a rename
    bool soloSetHere = false;
    juce::Rectangle<int> micsPanel, trackPanel, summaryArea;
    bool syncing = false;   // the content itself is moving a control
    bool shownBound = true; // the controls show that there is a document to act on
    family::HoldTracker holdTracker;

    /** The knobs in their fixed order: sensitivity, tail, depth, clean, pitch. */
    std::array<juce::Slider*, 5> knobs() { return { &sensitivity, &tail, &depth, &clean, &pitch }; }
    static const char* knobName (int knob);

    std::string currentId() const;
    void syncFromHost();
    /** Writes the controls into the shown track's settings; `drumPicked`
        when the user picked its kind in the drum switch. */
    void pushSettings (bool drumPicked = false);
    void pickTrack (const std::string& id);
    /** Enables the controls that act on the analysis, and says what the
        lanes offer, when there is a document; disables them otherwise. */
    void showBound (bool bound);
    /** How a control that can do nothing here is drawn. */
    static constexpr float disabledAlpha = 0.4f;
    void toggleSolo (const std::string& id);

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==========================================================================
    /** A knob's value text: "24 dB", "500 ms", "off", "12.5 dB", "55 %", "Auto", "180 Hz". */
    static juce::String knobText (int knob, double value);
    /** The switch's segments are ordered Kick, Snare top, Snare bottom, Tom,
        Not a drum. */
    static int segmentForDrum (int drum);
    static quorble::Drum drumForSegment (int segment);
    /** "NO MICS YET" or "3 MICS". */
    static juce::String micsHeading (bool bound, const quorble::Display& d);
    /** The status line right of the heading, or empty. */
    static juce::String statusLine (bool bound, const quorble::Display& d,
                                    const juce::String& oneTrackHint = quorble::EditorHost::plugInOneTrackHint);
    /** The smallest content height at which n lanes all show without
        scrolling (the lanes view gets the height less 380); never below the
        editor's own minimum. A picture of the editor is drawn at least so
        tall, so that it shows every lane. */
    static int heightForLanes (int laneCount);
    /** The summary's lines, across the track panel under the drum switch. */
    static constexpr int summaryLines = 2;
    /** The summary text laid out in its area, as it is drawn: on at most
        `summaryLines` lines, squeezed a little rather than cut. */
    static juce::GlyphArrangement summaryGlyphs (const juce::String& text, juce::Rectangle<int> area);

private:
    void updateCaption();
    void updateZoomButtons();
    void paintMark (juce::Graphics&);
    void paintPanel (juce::Graphics&, juce::Rectangle<int> r);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorbleEditorContent)
};
