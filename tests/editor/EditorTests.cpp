// The editor window and its content: knob texts and ranges, the drum
// switch, syncing with the plug-in, the texts it paints, solo and size.
#include "host/RoleOnlyInstance.h"
#include "editor/QuorbleEditor.h"
#include "editor/SummaryText.h"
#include "shell/PluginProcessor.h"
#include "shell/UserOptions.h"
#include "FakeEditorHost.h"

#include <gtest/gtest.h>

using editortest::FakeEditorHost;

namespace
{
quorble::DisplayLane kickIn()
{
    auto l = editortest::lane ("Kick In", "Kick In", 10.0);
    l.settings = quorble::defaultSettings (quorble::Drum::kick);
    // A focus of 0 leaves the pitch to be found automatically, which the summary words as "found
    // by itself".
    l.settings.focusHz = 0.0f;
    l.hitCount = 212;
    l.pitchHz = 58.3f;
    l.louderCount = 14;
    l.quietCount = 3;
    return l;
}

struct ContentFixture : ::testing::Test
{
    // The host is declared first and so destroyed last. The content may still call it while
    // closing, to clear a solo it has set.
    FakeEditorHost host;
    std::unique_ptr<QuorbleEditorContent> content;

    ContentFixture()
    {
        // The host holds no settings for this track, so the controls start from the defaults of a
        // snare.
        host.display.id = "Snare";
        host.display.tracks = 2;
        host.display.tracksRead = 2;
        content = std::make_unique<QuorbleEditorContent> (host);
        // The pixel positions in the layout test hold for this size.
        content->setSize (800, 696);
    }
};
} // namespace

TEST (EditorTexts, KnobValuesReadAsTheUserSeesThem)
{
    // The knobs are numbered as they stand in the editor: 0 sensitivity, 1 tail, 2 depth, 3 clean,
    // 4 pitch.
    struct Case { int knob; double v; const char* text; };
    // Zero reads as "off" for depth and clean, and a pitch of 29 still reads as "Auto". A half dB
    // is shown only when there is one: 12.5 keeps its decimal and 40 has none.
    const Case cases[] = { { 0, 24.0, "24 dB" }, { 1, 500.0, "500 ms" },  { 2, 0.0, "off" },     { 2, 0.5, "0.5 dB" },
                           { 2, 40.0, "40 dB" }, { 2, 12.5, "12.5 dB" }, { 3, 0.0, "off" },     { 3, 1.0, "1 %" },
                           { 3, 55.0, "55 %" },  { 4, 0.0, "Auto" },     { 4, 29.0, "Auto" },   { 4, 180.0, "180 Hz" } };
    for (const auto& c : cases)
        EXPECT_EQ (QuorbleEditorContent::knobText (c.knob, c.v), juce::String (c.text)) << c.knob << " " << c.v;
}

TEST (EditorTexts, MicsHeadingAndStatusLine)
{
    quorble::Display d;
    EXPECT_EQ (QuorbleEditorContent::micsHeading (true, d), "NO MICS YET");
    d.tracks = 2;
    // Not being bound outranks the track count: two tracks are known here, yet the heading and the
    // status line mention neither.
    EXPECT_EQ (QuorbleEditorContent::micsHeading (false, d), "NO MICS YET");
    EXPECT_EQ (QuorbleEditorContent::statusLine (false, d), "");
    EXPECT_EQ (QuorbleEditorContent::micsHeading (true, d), "2 MICS");
    EXPECT_EQ (QuorbleEditorContent::statusLine (true, d), "reading 0 of 2...");
    // No track has been read yet, but a running analysis takes the place of the reading count.
    d.analysing = true;
    EXPECT_EQ (QuorbleEditorContent::statusLine (true, d), "finding the hits...");
    // Resetting also drops the analysing flag, which would otherwise keep "finding the hits..." on
    // the line.
    d = {};
    d.tracks = d.tracksRead = 1;
    EXPECT_EQ (QuorbleEditorContent::micsHeading (true, d), "1 MIC");
    EXPECT_EQ (QuorbleEditorContent::statusLine (true, d), "put Hushling on every drum mic's track");
    // Our own hosts open tracks their own way, and say how.
    EXPECT_EQ (QuorbleEditorContent::statusLine (true, d, "open every drum mic's track too"), "open every drum mic's track too");
    QuorbleProcessor processor;
    // The processor's own default hint is the same text statusLine uses when it is given none.
    EXPECT_EQ (processor.oneTrackHint(), "put Hushling on every drum mic's track");
    processor.setOneTrackHint ("give hushling every drum mic's file");
    EXPECT_EQ (processor.oneTrackHint(), "give hushling every drum mic's file");
    d.tracks = d.tracksRead = 3;
    EXPECT_EQ (QuorbleEditorContent::statusLine (true, d), "");
    // The hint is meant for a single track. With three tracks, all read, the line stays empty even
    // when a hint is passed in.
    EXPECT_EQ (QuorbleEditorContent::statusLine (true, d, processor.oneTrackHint()), "");
}

TEST (EditorTexts, SummaryTellsWhatWasFoundOnTheShownTrack)
{
    auto quiet = editortest::lane ("Tom", "Tom", 10.0);
    // A lane without levels has nothing to count, so its message takes the place of the summary.
    quiet.hasLevels = false;
    quiet.message = "No audio on this track yet.";
    const auto data = editortest::data ({ kickIn(), quiet }, 10.0);

    // The name is put in capitals, 58.3 Hz is rounded to 58, and a reason that refused nothing is
    // left out: there is no sentence about the sound of the drum, as that count is 0.
    EXPECT_EQ (quorble::summaryText (data.get(), "Kick In"),
               "KICK IN: 212 kick hits found (pitch 58 Hz, found by itself). 14 refused: louder in another drum's mic. "
               "3 too quiet.");
    EXPECT_EQ (quorble::summaryText (data.get(), "Tom"), "No audio on this track yet.");
    // A track missing from the data gets a sentence of its own, while an empty id or no data at
    // all gives an empty text.
    EXPECT_EQ (quorble::summaryText (data.get(), "Snare"), "This track is not among the analysed ones yet.");
    EXPECT_EQ (quorble::summaryText (data.get(), ""), "");
    EXPECT_EQ (quorble::summaryText (nullptr, "Kick In"), "");

    auto set = kickIn();
    // With a pitch set by the user, "found by itself" goes away. The pitch shown is still the
    // measured 58 Hz, not the 60 Hz that was set.
    set.settings.focusHz = 60.0f;
    set.louderCount = set.quietCount = 0;
    set.shapeCount = 2;
    EXPECT_EQ (quorble::laneSummaryText (set), "KICK IN: 212 kick hits found (pitch 58 Hz). 2 refused: not the sound of this drum.");

    // A kind only guessed from a name that says none is told first.
    auto audio07 = editortest::lane ("Audio 07", "Audio 07", 10.0);
    // The guess is told ahead of the counts, since they depend on the kind being right.
    audio07.kindGuessed = true;
    audio07.hitCount = 40;
    audio07.pitchHz = 148.0f;
    audio07.louderCount = 3;
    EXPECT_EQ (quorble::laneSummaryText (audio07), "AUDIO 07 (kind guessed: snare; set it if it is not): 40 snare hits found "
                                                   "(pitch 148 Hz, found by itself). 3 refused: louder in another drum's mic.");
}

namespace
{
/** What of the text its laid-out glyphs show: the text without the blanks
    when all of it shows, less (and dots) when it was cut. */
juce::String shownOf (juce::GlyphArrangement glyphs)
{
    juce::String shown;
    // Blanks are skipped, so it makes no difference where the lines break. The caller takes the
    // blanks out of the expected text in the same way.
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            shown += glyphs.getGlyph (i).getCharacter();
    return shown;
}
} // namespace

// The longest summary a track gives shows whole, at the editor's smallest
// size too, where it was cut to its first words and the refused counts were
// lost.
TEST_F (ContentFixture, TheSummaryShowsWholeAtEverySize)
{
    auto longest = editortest::lane ("Snare", "Snare Bottom Mic 2", 10.0);
    // Each part of the summary is switched on, with long numbers and a long name, so the text is
    // near its greatest length.
    longest.kindGuessed = true;
    longest.hitCount = 1212;
    longest.pitchHz = 1234.0f;
    longest.louderCount = 140;
    longest.shapeCount = 25;
    longest.quietCount = 333;
    longest.handCount = 12;
    host.display.data = editortest::data ({ longest }, 10.0);
    const auto text = quorble::summaryText (host.display.data.get(), "Snare");
    // If the last sentence were missing from the text itself, the loop below would pass on a
    // shorter summary and prove little.
    ASSERT_TRUE (text.contains ("12 decided by hand.")) << text;

    // The smallest window, the size the layout test uses and the largest window.
    for (const auto size : { juce::Point<int> (640, 560), juce::Point<int> (800, 696), juce::Point<int> (2400, 1600) })
    {
        content->setSize (size.x, size.y);
        // Laid out after the resize, because setSize is what moves summaryArea.
        auto glyphs = QuorbleEditorContent::summaryGlyphs (text, content->summaryArea);
        EXPECT_EQ (shownOf (glyphs), text.removeCharacters (" ")) << size.toString();
        // The count of -1 takes in all glyphs. Half a pixel is allowed for rounding.
        EXPECT_LE (glyphs.getBoundingBox (0, -1, true).getBottom(), (float) content->summaryArea.getBottom() + 0.5f) << size.toString();
        // Its row lies between the drum switch and the knobs' captions.
        EXPECT_GE (content->summaryArea.getY(), content->drumSwitch.getBottom()) << size.toString();
        // The 20 pixels above the knobs belong to their captions.
        EXPECT_LE (content->summaryArea.getBottom(), content->sensitivity.getY() - 20) << size.toString();
        EXPECT_LE (content->summaryArea.getRight(), content->trackPanel.getRight() - 24) << size.toString();
    }
}

TEST (EditorDrums, SwitchSegmentsMapOntoDrumKindsBothWays)
{
    // The index is the drum kind and the value its place on the switch. Tom is kind 2 but segment
    // 3, and snare bottom is kind 3 but segment 2, so a plain cast would swap the two.
    const int segmentOf[] = { 0, 1, 3, 2, 4 }; // kick, snare, tom, snare bottom, not a drum
    for (int drum = 0; drum < 5; ++drum)
    {
        EXPECT_EQ (QuorbleEditorContent::segmentForDrum (drum), segmentOf[drum]);
        EXPECT_EQ ((int) QuorbleEditorContent::drumForSegment (segmentOf[drum]), drum);
    }
    // Kinds outside 0 to 4 land on tom's segment. The other way round, a segment past the end
    // gives the last kind and a negative one the first.
    EXPECT_EQ (QuorbleEditorContent::segmentForDrum (7), 3);
    EXPECT_EQ (QuorbleEditorContent::segmentForDrum (-1), 3);
    EXPECT_EQ (QuorbleEditorContent::drumForSegment (9), quorble::Drum::none);
    EXPECT_EQ (QuorbleEditorContent::drumForSegment (-1), quorble::Drum::kick);
}

TEST_F (ContentFixture, KnobsHaveTheirRangesDefaultsAndCurves)
{
    struct Case { juce::Slider* knob; double start, end, interval, value; double atQuarter; };
    // A quarter turn on a straight knob gives a quarter of its range: 6 + 42 / 4 = 16.5 for
    // sensitivity. Tail follows a square, 20 + 2980 * 0.25^2 = 206.25, and pitch the power 2.5,
    // 2000 * 0.25^2.5 = 62.5, which leaves more travel for low values.
    const Case cases[] = { { &content->sensitivity, 6, 48, 1, 24, 16.5 },
                           { &content->tail, 20, 3000, 1, 500, 206.25 },
                           { &content->depth, 0, 80, 0.5, 40, 20 },
                           { &content->clean, 0, 100, 1, 55, 25 },
                           { &content->pitch, 0, 2000, 1, 0, 62.5 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.knob->getMinimum(), c.start) << c.knob->getName();
        EXPECT_EQ (c.knob->getMaximum(), c.end) << c.knob->getName();
        EXPECT_EQ (c.knob->getInterval(), c.interval) << c.knob->getName();
        EXPECT_EQ (c.knob->getValue(), c.value) << c.knob->getName();
        // A double click brings back the value the knob opened with.
        EXPECT_EQ (c.knob->getDoubleClickReturnValue(), c.value) << c.knob->getName();
        // The tolerance is far below what a lost curve would cause: a straight tail knob would
        // give 765 here.
        EXPECT_NEAR (c.knob->proportionOfLengthToValue (0.25), c.atQuarter, 0.6) << c.knob->getName(); // the skew
        EXPECT_EQ (c.knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (c.knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (c.knob->isTextBoxEditable());
    }
    EXPECT_EQ (content->depth.getTextFromValue (12.5), "12.5 dB");
}

TEST_F (ContentFixture, TurningAKnobOrPickingADrumWritesTheShownTracksSettings)
{
    // The synchronous notification runs the knob's callback before setValue returns, so the host
    // can be checked on the next line. Below 30 Hz the pitch is stored as 0, meaning automatic.
    content->pitch.setValue (29.0, juce::sendNotificationSync);
    // Checked first because operator[] would add a missing entry and hide that nothing was
    // written.
    ASSERT_EQ (host.settings.count ("Snare"), 1u);
    EXPECT_EQ (host.settings["Snare"].focusHz, 0.0f);
    content->pitch.setValue (30.0, juce::sendNotificationSync);
    EXPECT_EQ (host.settings["Snare"].focusHz, 30.0f);

    content->tail.setValue (800.0, juce::sendNotificationSync);
    // The argument is a segment, not a drum kind: 2 is snare bottom.
    content->drumSwitch.userPicked (2); // Snare bottom
    const auto s = host.settings["Snare"];
    EXPECT_EQ (s.drum, quorble::Drum::snareBottom);
    // Picking another drum changes the kind alone. The tail stays at 800, although the defaults of
    // a snare bottom would say 500.
    EXPECT_EQ (s.tailMs, 800.0f);
    EXPECT_EQ (s.focusHz, 30.0f);
    EXPECT_EQ (s.sensitivityDb, 24.0f);
    EXPECT_EQ (s.depthDb, 40.0f);
    EXPECT_EQ (s.cleanPercent, 55.0f);
}

TEST_F (ContentFixture, HostSettingsMoveTheControlsWithoutBeingWrittenBack)
{
    auto s = quorble::defaultSettings (quorble::Drum::tom);
    s.tailMs = 900.0f;
    s.depthDb = 12.5f;
    host.settings["Snare"] = s;
    // Counting starts here, so every call seen below comes from syncing.
    host.setSettingsCalls = 0;
    content->syncFromHost();
    EXPECT_EQ (content->tail.getValue(), 900.0);
    EXPECT_EQ (content->depth.getValue(), 12.5);
    EXPECT_EQ (content->drumSwitch.selected, 3); // Tom
    // A sync that wrote back would have the editor overwrite the host with its own echo of the
    // same values.
    EXPECT_EQ (host.setSettingsCalls, 0);

    // Within a millionth nothing moves (an unstepped knob shows it).
    content->sensitivity.setRange (6.0, 48.0, 0.0);
    content->sensitivity.setValue (24.0, juce::dontSendNotification);
    host.settings["Snare"].sensitivityDb = 24.0000005f;
    content->syncFromHost();
    EXPECT_EQ (content->sensitivity.getValue(), 24.0);
    host.settings["Snare"].sensitivityDb = 24.25f;
    content->syncFromHost();
    EXPECT_EQ (content->sensitivity.getValue(), 24.25);

    // A held knob stays where the user has it.
    content->holdTracker.held = &content->tail;
    host.settings["Snare"].tailMs = 100.0f;
    content->syncFromHost();
    EXPECT_EQ (content->tail.getValue(), 900.0);
    content->holdTracker.held = nullptr;
    // Once released, the knob takes up the host's value at the next sync. The change that arrived
    // while it was held is not lost.
    content->syncFromHost();
    EXPECT_EQ (content->tail.getValue(), 100.0);
    EXPECT_EQ (host.setSettingsCalls, 0);
}

TEST_F (ContentFixture, PickingATrackShowsItsSettingsAndCurrentIdFallsBack)
{
    EXPECT_EQ (content->currentId(), "Snare");
    // With no track named by the host and none picked, the first lane of the analysis becomes the
    // current one.
    host.display.id.clear();
    host.display.data = editortest::data ({ kickIn() }, 10.0);
    content->timerCallback();
    EXPECT_EQ (content->currentId(), "Kick In");
    EXPECT_EQ (content->lanes.trackKey, "Kick In");

    host.settings["Tom"] = quorble::defaultSettings (quorble::Drum::tom);
    host.settings["Tom"].tailMs = 1234.0f;
    // The pick wins although the analysis has no lane of that name, and the tail shows the track's
    // value without waiting for a poll.
    content->pickTrack ("Tom");
    EXPECT_EQ (content->currentId(), "Tom");
    EXPECT_EQ (content->tail.getValue(), 1234.0);
}

TEST_F (ContentFixture, PollingFollowsThePluginAndGivesTheLanesTheHeldKnobsCaption)
{
    host.bypassed = true;
    host.dark = true;
    host.display.listen = true;
    host.display.soloKey = "Kick In";
    host.display.data = editortest::data ({ kickIn() }, 10.0);
    content->holdTracker.held = &content->tail;
    // The poll is called directly, so no message loop has to run. A single call must bring over
    // everything set above.
    content->timerCallback();

    EXPECT_TRUE (content->bypassStrip.toggle.getToggleState());
    EXPECT_TRUE (content->lookAndFeel.isDark());
    EXPECT_TRUE (content->listenButton.getToggleState());
    EXPECT_EQ (content->lanes.soloKey, "Kick In");
    // Kind 2 is the tail's caption and 3 the pitch's, while 0 means that no knob is held.
    EXPECT_EQ (content->lanes.captionKind, 2);
    EXPECT_EQ (content->lanes.caption, "TAIL  500 ms");
    // Setting the button from the display must not count as a click, or each poll would send
    // Listen back to the host.
    EXPECT_TRUE (host.listens.empty()); // nothing written back
    EXPECT_FALSE (content->zoom.zoomOutEnabled); // the whole length is shown
    EXPECT_TRUE (content->zoom.zoomInEnabled);

    content->holdTracker.held = &content->pitch;
    content->timerCallback();
    EXPECT_EQ (content->lanes.captionKind, 3);
    EXPECT_EQ (content->lanes.caption, "PITCH  Auto");

    content->holdTracker.held = nullptr;
    content->lanes.zoomIn();
    // The zoom buttons learn of the lanes' new range at the poll, not from zoomIn itself.
    content->timerCallback();
    EXPECT_EQ (content->lanes.captionKind, 0);
    EXPECT_TRUE (content->zoom.zoomOutEnabled);
    EXPECT_TRUE (content->zoom.fitEnabled);

    // Without data there is nothing to follow, so the button is disabled, but the choice to follow
    // is kept for when data comes.
    host.display.data = nullptr;
    content->timerCallback();
    EXPECT_FALSE (content->zoom.followEnabled);
    EXPECT_TRUE (content->zoom.following);
}

TEST_F (ContentFixture, LayoutFollowsTheWindowSize)
{
    // The lanes lie 16 pixels inside the mics panel at each side: 24 + 16 = 40, and 752 - 32 =
    // 720.
    EXPECT_EQ (content->lanes.getBounds(), juce::Rectangle<int> (40, 94, 720, 316));
    EXPECT_EQ (content->micsPanel, juce::Rectangle<int> (24, 58, 752, 364));
    EXPECT_EQ (content->zoom.getBounds(), juce::Rectangle<int> (330, 66, 148, 22));
    EXPECT_EQ (content->trackPanel, juce::Rectangle<int> (24, 436, 752, 190));
    EXPECT_EQ (content->drumSwitch.getBounds(), juce::Rectangle<int> (48, 450, 400, 28));
    EXPECT_EQ (content->listenButton.getBounds(), juce::Rectangle<int> (642, 450, 110, 28));
    EXPECT_EQ (content->summaryArea, juce::Rectangle<int> (48, 483, 704, 30));
    EXPECT_EQ (content->sensitivity.getBounds(), juce::Rectangle<int> (48, 534, 130, 86));
    // The knobs stand 143 pixels apart and are 130 wide, so the fifth ends at 48 + 572 + 130 =
    // 750, just inside the panel's inner edge at 752.
    EXPECT_EQ (content->pitch.getBounds(), juce::Rectangle<int> (48 + 4 * 143, 534, 130, 86));
    EXPECT_EQ (content->bypassStrip.getBounds(), juce::Rectangle<int> (0, 650, 800, 46));
    EXPECT_EQ (content->themeButton.getBounds(), juce::Rectangle<int> (748, 20, 28, 28));

    // The panels are laid out as if the window were no lower than 532. That is 696 - 532 = 164
    // pixels up from before, and the lanes shrink from 316 to 152. The strip keeps to the real
    // bottom edge, 400 - 46 = 354.
    content->setSize (700, 400); // below the floor: only the strip moves
    EXPECT_EQ (content->trackPanel.getY(), 436 - 164);
    EXPECT_EQ (content->lanes.getHeight(), 532 - 380);
    EXPECT_EQ (content->bypassStrip.getY(), 354);
}

// The smallest height at which n lanes show without scrolling, which a
// picture of the editor is drawn at; the help names this platform's zoom key.
TEST_F (ContentFixture, HeightForLanesKeepsEveryPillAboveTheRuler)
{
    for (int n = 1; n <= 10; ++n)
    {
        const int h = QuorbleEditorContent::heightForLanes (n);
        // 560 is the least height the window allows, so few lanes do not ask for less.
        EXPECT_GE (h, 560);
        // Trying the height and one pixel less shows both that it is enough and that it is the
        // smallest.
        for (const int height : { h, h - 1 })
        {
            content->setSize (640, height);
            const float view = (float) content->lanes.getHeight();
            const float lane = QuorbleLanesView::laneHeight (view, n);
            // A pill ends 25 pixels below the top of its lane, and the last 48 pixels of the view
            // are kept for the ruler.
            const float lastPillBottom = QuorbleLanesView::laneTop (n - 1, lane) + 25.0f;
            if (height == h)
            {
                EXPECT_LE (lastPillBottom, view - 48.0f) << n << " lanes at " << height;
            }
            else if (h > 560)
            {
                // Checked only above 560. At the floor the window's limit decides the height, and
                // one pixel less may well fit too.
                EXPECT_GT (lastPillBottom, view - 48.0f) << n << " lanes: " << h << " is the smallest height";
            }
        }
    }
#if ! JUCE_MAC
    EXPECT_TRUE (content->lanes.getTooltip().contains ("Ctrl+scroll to zoom")) << "Linux names the key Ctrl";
#endif
}

TEST (EditorSolo, ASoloIsClearedOnCloseOnlyByTheEditorThatSetIt)
{
    FakeEditorHost host;
    auto a = std::make_unique<QuorbleEditorContent> (host);
    auto b = std::make_unique<QuorbleEditorContent> (host);
    // Both editors share one host, but only this one sets a solo, so closing the other must send
    // nothing.
    a->toggleSolo ("Kick In");
    EXPECT_EQ (host.solos, std::vector<std::string> { "Kick In" });
    b.reset();
    EXPECT_EQ (host.solos.size(), 1u);

    // Soloing the soloed track again clears it.
    a->display = host.getDisplay();
    a->toggleSolo ("Kick In");
    EXPECT_EQ (host.solos.back(), "");
    // After clearing the solo itself, the editor has nothing left to undo on closing.
    EXPECT_FALSE (a->soloSetHere);
    a->toggleSolo ("Tom");
    a.reset();
    // The last, empty entry comes from closing the editor while its solo on Tom was still on.
    EXPECT_EQ (host.solos, (std::vector<std::string> { "Kick In", "", "Tom", "" }));
}

TEST (EditorWindow, OpensAtTheStoredSizeWithinTheLimitsAndStoresItOnClose)
{
    struct Case { int w, h, wantW, wantH; };
    // Width and height are limited separately: 300 by 700 becomes 640 by 700, and 1000 by 100
    // becomes 1000 by 560.
    const Case cases[] = { { 300, 700, 640, 700 }, { 5000, 5000, 2400, 1600 }, { 1000, 100, 1000, 560 } };
    for (const auto& c : cases)
    {
        {
            // The file has to be saved before the editor is made, since the editor takes its
            // opening size from it. The block also ends this object's life before the editor uses
            // the same settings.
            juce::PropertiesFile file (quorbledefaults::options());
            file.setValue ("windowWidth", c.w);
            file.setValue ("windowHeight", c.h);
            ASSERT_TRUE (file.save());
        }
        arahost::RoleOnlyInstance processor;
        FakeEditorHost host;
        {
            // The size is stored when the editor is destroyed, so the inner block must end before
            // windowSize is read.
            QuorbleEditor editor (processor, host);
            EXPECT_EQ (editor.getWidth(), c.wantW);
            EXPECT_EQ (editor.getHeight(), c.wantH);
            EXPECT_EQ (editor.content.getBounds(), editor.getLocalBounds());
            EXPECT_TRUE (editor.isResizable());
            // This goes through the editor's size limits, as dragging its corner would, and the 10
            // becomes 560.
            editor.setBoundsConstrained ({ 0, 0, 900, 10 }); // refused below the minimum height
            EXPECT_EQ (editor.getHeight(), 560);
            editor.setSize (1111, 777);
        }
        EXPECT_EQ (quorbledefaults::windowSize(), juce::Point<int> (1111, 777));
    }

    // An editor the user did not size (the app's, a picture) stores nothing.
    arahost::RoleOnlyInstance processor;
    FakeEditorHost host;
    {
        QuorbleEditor framed (processor, host);
        // Expected to leave the stored size alone, so the value checked below is still the one
        // from the last round of the loop.
        framed.storesItsSize = false;
        framed.setSize (900, 900);
    }
    EXPECT_EQ (quorbledefaults::windowSize(), juce::Point<int> (1111, 777));
}

// Without ARA the editor says what it needs, and what acts on the analysis
// shows that it can do nothing: the knobs, the drum switch and Listen are
// disabled (a click on the switch picks nothing), and the lanes' tooltip
// offers nothing to click. Theme, help and Bypass still work. Bound, the
// controls come back, and an editor opened bound never says, even before
// its first poll, that there is no ARA.
TEST (EditorWindow, AnUnboundProcessorOpensTheEditorThatAsksForAnAraHost)
{
    QuorbleProcessor processor;
    // The editor is declared after its processor and so goes first, as JUCE requires of an editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* ours = dynamic_cast<QuorbleEditor*> (editor.get());
    // A fatal check, because the pointer is dereferenced on the next line.
    ASSERT_NE (ours, nullptr);
    auto& content = ours->content;
    content.timerCallback();
    EXPECT_FALSE (content.lanes.bound);
    EXPECT_TRUE (content.lanes.messageText().startsWith ("Not connected to the host's audio"));
    EXPECT_EQ (QuorbleEditorContent::micsHeading (processor.isBoundToHost(), content.display), "NO MICS YET");

    // The list type is spelled out because the controls are of different classes and only share
    // the Component base.
    for (auto* c : std::initializer_list<juce::Component*> { &content.sensitivity, &content.tail, &content.depth, &content.clean,
                                                             &content.pitch, &content.drumSwitch, &content.listenButton })
        EXPECT_FALSE (c->isEnabled()) << c->getName() << " looks live and does nothing";
    for (auto* c : std::initializer_list<juce::Component*> { &content.themeButton, &content.helpButton, &content.bypassStrip.toggle })
        EXPECT_TRUE (c->isEnabled()) << c->getName();
    EXPECT_FALSE (content.lanes.getTooltip().containsIgnoreCase ("click")) << content.lanes.getTooltip();
    const auto drum = content.drumSwitch.selected;
    // The click falls two pixels from the right edge, on the last segment. It is handed straight
    // to the switch, which has to refuse it itself.
    content.drumSwitch.mouseUp (editortest::mouseAt (content.drumSwitch, content.drumSwitch.getWidth() - 2.0f, 5.0f));
    EXPECT_EQ (content.drumSwitch.selected, drum);

    FakeEditorHost host;
    host.bound = false;
    QuorbleEditorContent later (host);
    // Disabled from construction on, before any poll. Once the host is bound, the next poll
    // enables the controls of the same editor.
    EXPECT_FALSE (later.sensitivity.isEnabled());
    host.bound = true;
    later.timerCallback();
    EXPECT_TRUE (later.sensitivity.isEnabled());
    EXPECT_TRUE (later.lanes.getTooltip().contains ("Right-click a hit")) << later.lanes.getTooltip();

    // No poll follows on this one, so the bound state has to be taken from the host in the
    // constructor.
    QuorbleEditorContent boundFromTheStart (host);
    EXPECT_TRUE (boundFromTheStart.lanes.bound);
    EXPECT_FALSE (boundFromTheStart.lanes.messageText().startsWith ("Not connected")) << "before the first poll";
}
