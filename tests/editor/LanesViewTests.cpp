// The lanes view: view state, mouse, following, ruler and level outline,
// driven through a fake host with hand-made analysis data.
#include "editor/QuorbleLanesView.h"
#include "family/FamilyFont.h"
#include "FakeEditorHost.h"

#include <gtest/gtest.h>

#include <cmath>

using editortest::FakeEditorHost;
using editortest::mouseAt;

namespace
{
// Feeds hand-made lanes and playhead positions to a lanes view and checks the visible range,
// seeks, picks and outline that come out. Each test publishes a result with show() or
// takeSnapshot(), then acts by mouse, wheel or button. It reads the outcome from the view's own
// members, from the fake host's record of seeks, or from the lists filled by the callbacks. The
// pills that take name and solo clicks exist after a paint, so tests that use them call paint()
// first. Most numbers rest on the width of 600 pixels set in the constructor.
struct LanesFixture : ::testing::Test
{
    // Declared before the view, which is built on a reference to it: members are constructed in
    // this order and destroyed in reverse.
    FakeEditorHost host;
    QuorbleLanesView view { host };
    std::vector<std::string> picks, solos;

    LanesFixture()
    {
        view.setSize (600, 380);
        view.onPick = [this] (const std::string& id) { picks.push_back (id); };
        view.onSolo = [this] (const std::string& id) { solos.push_back (id); };
    }

    // Lanes get the ids t0, t1 and so on. Each call makes a new data object, so the view sees a
    // new result, and it puts the playhead back to ph.
    void show (double length, int lanes = 2, quorble::Playhead ph = {})
    {
        std::vector<quorble::DisplayLane> l;
        for (int i = 0; i < lanes; ++i)
            l.push_back (editortest::lane ("t" + std::to_string (i), "Tom " + std::to_string (i), length));
        host.display.data = editortest::data (std::move (l), length);
        host.display.tracks = lanes;
        host.display.tracksRead = lanes;
        host.display.playhead = ph;
        view.takeSnapshot (host.display, true);
    }

    // Keeps the data of the last show() and changes the playhead alone, as a poll during playback
    // would. The third flag is what the following test sets to false for a stopped transport.
    void playAt (double seconds)
    {
        host.display.playhead = { true, true, true, seconds };
        view.takeSnapshot (host.display, true);
    }

    // The picture is thrown away. What counts is that painting lays out view.pills.
    void paint()
    {
        juce::Image img (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (img);
        view.paint (g);
    }

    // Writes the range directly, with no clamping and no effect on following, so the caller must
    // give a range that fits the time line.
    void setView (double start, double span)
    {
        view.viewStart = start;
        view.viewSpan = span;
    }
};
} // namespace

TEST (LanesGeometry, LanesShareTheHeightAboveTheRulerAndEachHoldsItsName)
{
    const float h = QuorbleLanesView::laneHeight (380.0f, 4);
    EXPECT_FLOAT_EQ (h, 78.5f);
    const float tops[] = { 0.0f, 84.5f, 169.0f, 253.5f };
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (QuorbleLanesView::laneTop (i, h), tops[i]);
    // Lanes never so short that their names would cover the next: they scroll.
    EXPECT_FLOAT_EQ (QuorbleLanesView::laneHeight (380.0f, 20), 25.0f);
}

// More lanes than the height holds scroll, and the time ruler, the overview
// and the names' column stay where they are: the wheel over the names (or
// with Shift) goes through the lanes, and over the time line it still pans.
// Only lanes in view are clicked, and a scrolled lane is where it is drawn.
TEST_F (LanesFixture, LanesThatDoNotFitScrollToTheLast)
{
    show (30.0, 16);
    paint();
    ASSERT_TRUE (view.laneBar.isVisible());
    EXPECT_FLOAT_EQ (view.laneHeightNow(), 25.0f);
    const float bottom = view.lanesBottom();
    EXPECT_FLOAT_EQ (bottom, 380.0f - 48.0f);
    for (const auto& pill : view.pills)
        EXPECT_LE (pill.bounds.getBottom(), bottom) << pill.id << " is clicked under the ruler";
    EXPECT_LT (view.pills.size(), 32u) << "lanes out of view were given pills";
    EXPECT_LE (view.timeRight(), (float) view.laneBar.getX()) << "the scroll bar covers the time line";

    juce::MouseWheelDetails down {};
    down.deltaY = -1.0f;
    const auto start = view.viewStart;
    view.mouseWheelMove (mouseAt (view, view.timeLeft() - 10.0f, 100.0f), down);
    EXPECT_GT (view.laneScroll, 0.0f);
    EXPECT_EQ (view.viewStart, start) << "the names' wheel moved the time line";
    for (int i = 0; i < 10; ++i)
        view.mouseWheelMove (mouseAt (view, view.xForTime (15.0), 100.0f, juce::ModifierKeys::shiftModifier), down);
    EXPECT_FLOAT_EQ (view.laneScroll, view.maxLaneScroll()) << "not scrolled to the last lane";
    EXPECT_FLOAT_EQ (view.laneY (15) + view.laneHeightNow(), bottom) << "the last lane ends above the ruler";
    EXPECT_EQ (view.laneAt (view.laneY (15) + 10.0f), 15);
    EXPECT_EQ (view.laneAt (bottom + 2.0f), -1) << "the ruler is no lane";
    paint();
    ASSERT_FALSE (view.pills.empty());
    EXPECT_EQ (view.pills.back().id, "t15");
    view.mouseDown (mouseAt (view, view.pills.back().bounds.getCentreX(), view.pills.back().bounds.getCentreY()));
    EXPECT_EQ (picks, std::vector<std::string> { "t15" });

    view.showLane (0);
    EXPECT_EQ (view.laneScroll, 0.0f);
    show (30.0, 2);
    EXPECT_FALSE (view.laneBar.isVisible()) << "two lanes fit";
}

TEST_F (LanesFixture, PaintedPillsSitOnTheLanesTops)
{
    show (30.0, 4);
    paint();
    ASSERT_EQ (view.pills.size(), 8u);
    // The pills sit in the names' column, left of the time line.
    EXPECT_LE (view.pills[1].bounds.getRight(), view.timeLeft());
    const float tops[] = { 0.0f, 84.5f, 169.0f, 253.5f };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (view.pills[(size_t) (2 * i)].solo);
        EXPECT_FLOAT_EQ (view.pills[(size_t) (2 * i)].bounds.getY(), tops[i] + 9.0f);
        EXPECT_FALSE (view.pills[(size_t) (2 * i + 1)].solo);
        EXPECT_EQ (view.pills[(size_t) (2 * i + 1)].id, "t" + std::to_string (i));
    }
}

// A track whose kind is only guessed from a name that says none shows it in
// its name pill, wider for it, and the pill's tooltip says how to set it;
// the other pills and the solo button tell nothing of it.
TEST_F (LanesFixture, ANamePillTellsOfAGuessedKind)
{
    std::vector<quorble::DisplayLane> lanes { editortest::lane ("k", "Kick In", 10.0), editortest::lane ("a", "Audio 07", 10.0) };
    lanes[0].settings = quorble::defaultSettings (quorble::Drum::kick);
    lanes[1].kindGuessed = true;
    host.display.data = editortest::data (lanes, 10.0);
    host.display.tracks = host.display.tracksRead = 2;
    view.takeSnapshot (host.display, true);
    paint();
    ASSERT_EQ (view.pills.size(), 4u);

    EXPECT_EQ (QuorbleLanesView::pillText (lanes[0]), "KICK IN");
    EXPECT_EQ (QuorbleLanesView::pillText (lanes[1]), juce::String::fromUTF8 ("AUDIO 07 \xc2\xb7 SNARE?"));
    auto plain = lanes[1];
    plain.kindGuessed = false;
    EXPECT_EQ (QuorbleLanesView::pillText (plain), "AUDIO 07");
    juce::GlyphArrangement ga;
    ga.addLineOfText (familyFont (10.5f, false).withExtraKerningFactor (0.1f), QuorbleLanesView::pillText (lanes[1]), 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (view.pills[3].bounds.getWidth(), ga.getBoundingBox (0, -1, true).getWidth() + 16.0f) << "the pill holds its text";

    const struct
    {
        size_t pill;
        const char* tip;   // empty: nothing of its own
    } cases[] = { { 3, "Audio 07: kind guessed: snare; set it if it is not. Click the name, then pick its drum below." },
                  { 2, "" },
                  { 1, "" } };
    for (const auto& c : cases)
        EXPECT_EQ (view.pillTooltipAt (view.pills[c.pill].bounds.getCentre()), juce::String (c.tip)) << "pill " << c.pill;
    EXPECT_EQ (view.pillTooltipAt ({ 300.0f, 60.0f }), "");
}

TEST_F (LanesFixture, FirstResultShowsAllAndLaterOnesKeepAZoomedViewButWidenAFullOne)
{
    show (180.0);
    EXPECT_DOUBLE_EQ (view.viewStart, 0.0);
    EXPECT_DOUBLE_EQ (view.viewSpan, 180.0);

    show (200.0); // a full view widens
    EXPECT_DOUBLE_EQ (view.viewStart, 0.0);
    EXPECT_DOUBLE_EQ (view.viewSpan, 200.0);

    setView (10.0, 30.0);
    show (220.0); // a zoomed one stays
    EXPECT_DOUBLE_EQ (view.viewStart, 10.0);
    EXPECT_DOUBLE_EQ (view.viewSpan, 30.0);

    // The span of 30 is cut to the new length of 20, and then 0 is the one start that still fits.
    show (20.0); // and is only clamped into a shorter time line
    EXPECT_DOUBLE_EQ (view.viewSpan, 20.0);
    EXPECT_DOUBLE_EQ (view.viewStart, 0.0);
}

TEST_F (LanesFixture, ZoomButtonsStopAtOneSecondAndAtTheWholeLengthKeepingTheCentre)
{
    show (100.0);
    setView (40.0, 20.0);
    view.zoomIn();
    // One press changes the span by a factor of 1.6: 20 / 1.6 = 12.5 here, and 10 * 1.6 = 16 for
    // zooming out below.
    EXPECT_DOUBLE_EQ (view.viewSpan, 12.5);
    EXPECT_DOUBLE_EQ (view.viewStart + view.viewSpan / 2.0, 50.0);
    // The sixth of these presses would give 0.75 s and meets the limit. The rest check that
    // further presses neither shrink the view nor move its centre.
    for (int i = 0; i < 20; ++i)
        view.zoomIn();
    EXPECT_DOUBLE_EQ (view.viewSpan, 1.0);
    EXPECT_NEAR (view.viewStart + 0.5, 50.0, 1e-9);

    setView (90.0, 10.0);
    // Around the centre of 95 the new span would reach from 87 to 103, so it is moved back to end
    // at 100.
    view.zoomOut(); // would pass the end: held at the end
    EXPECT_DOUBLE_EQ (view.viewSpan, 16.0);
    EXPECT_DOUBLE_EQ (view.viewStart, 84.0);
    for (int i = 0; i < 20; ++i)
        view.zoomOut();
    EXPECT_DOUBLE_EQ (view.viewSpan, 100.0);
    EXPECT_DOUBLE_EQ (view.viewStart, 0.0);

    show (0.4); // shorter than a second: the whole length is the limit
    view.zoomIn();
    EXPECT_DOUBLE_EQ (view.viewSpan, 0.4);
}

// With the playhead in view, the buttons zoom about it: it stays where it
// is drawn instead of leaving the view.
TEST_F (LanesFixture, ZoomButtonsKeepThePlayheadWhereItIs)
{
    show (100.0, 2, { true, true, false, 48.0 });
    setView (40.0, 40.0);
    const float x = view.xForTime (48.0);
    view.zoomIn();
    EXPECT_DOUBLE_EQ (view.viewSpan, 25.0);
    EXPECT_NEAR (view.xForTime (48.0), x, 1e-3);
    view.zoomOut();
    EXPECT_NEAR (view.xForTime (48.0), x, 1e-3);
    for (int i = 0; i < 20; ++i)
        view.zoomIn();
    EXPECT_DOUBLE_EQ (view.viewSpan, 1.0);
    EXPECT_TRUE (48.0 >= view.viewStart && 48.0 <= view.viewStart + view.viewSpan) << "the playhead left the view";
}

TEST_F (LanesFixture, CommandScrollZoomsAboutTheMouseAndPlainScrollPans)
{
    show (100.0);
    setView (20.0, 40.0);
    const auto x = view.xForTime (30.0); // a quarter of the time line
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    view.mouseWheelMove (mouseAt (view, x, 100.0f, juce::ModifierKeys::commandModifier), wheel);
    EXPECT_NEAR (view.viewSpan, 40.0 / std::exp (1.0), 1e-9);
    EXPECT_NEAR (view.viewStart + 0.25 * view.viewSpan, 30.0, 1e-9);
    EXPECT_FALSE (view.followSuspended);

    view.mouseMagnify (mouseAt (view, x, 100.0f), 0.0f); // ignored
    EXPECT_NEAR (view.viewSpan, 40.0 / std::exp (1.0), 1e-9);
    setView (20.0, 40.0);
    view.mouseMagnify (mouseAt (view, x, 100.0f), 2.0f); // a pinch zooms the same way
    EXPECT_DOUBLE_EQ (view.viewSpan, 20.0);
    EXPECT_DOUBLE_EQ (view.viewStart, 25.0);

    setView (20.0, 40.0);
    juce::MouseWheelDetails sideways {};
    sideways.deltaX = -1.0f;
    sideways.deltaY = 0.2f;
    view.mouseWheelMove (mouseAt (view, x, 100.0f), sideways);
    EXPECT_DOUBLE_EQ (view.viewStart, 40.0); // half a view to the right per unit
    EXPECT_TRUE (view.followSuspended);
}

TEST_F (LanesFixture, OverviewClickOutsideCentresAndInsideDragsWithItsOffset)
{
    show (100.0);
    // The overview strip shows the whole 100 s on 600 pixels, 6 pixels per second, whatever the
    // zoom.
    setView (10.0, 20.0); // window drawn from 60 to 180 px
    const float y = 375.0f;
    view.mouseDown (mouseAt (view, 300.0f, y)); // 50 s, outside
    EXPECT_DOUBLE_EQ (view.viewStart, 40.0);
    EXPECT_EQ (view.dragMode, 2);
    EXPECT_TRUE (view.followSuspended);
    view.mouseUp (mouseAt (view, 300.0f, y));

    setView (10.0, 20.0);
    // The press alone moves nothing. It stores the distance to the centre, so the window does not
    // jump under the mouse.
    view.mouseDown (mouseAt (view, 90.0f, y)); // 15 s, inside: 5 s left of the centre
    EXPECT_DOUBLE_EQ (view.viewStart, 10.0);
    // 25 s plus the stored 5 s puts the centre at 30, so the view starts at 20.
    view.mouseDrag (mouseAt (view, 150.0f, y)); // 25 s
    EXPECT_DOUBLE_EQ (view.viewStart, 20.0);
    // The centre would be at 105 s and the start at 95. The last start that fits is 100 - 20 = 80.
    view.mouseDrag (mouseAt (view, 600.0f, y));
    EXPECT_DOUBLE_EQ (view.viewStart, 80.0); // never past the end
    EXPECT_TRUE (host.seeks.empty());
}

TEST_F (LanesFixture, FollowingJumpsAtTheLeftEdgeAndScrollsPastSixtyPercent)
{
    show (100.0);
    setView (20.0, 10.0);
    // Halfway across the view, short of the 60 % mark, so nothing moves.
    playAt (25.0);
    EXPECT_DOUBLE_EQ (view.viewStart, 20.0);
    // Left of the view: the start becomes 5 - 0.25 * 10.
    playAt (5.0);
    EXPECT_DOUBLE_EQ (view.viewStart, 2.5); // a quarter of the width
    // 9 s is 65 % across a view from 2.5, so the start moves to 9 - 0.6 * 10 = 3.
    playAt (9.0);
    EXPECT_DOUBLE_EQ (view.viewStart, 3.0); // held at 60 %

    // A scroll suspends following until playback starts again.
    juce::MouseWheelDetails wheel {};
    // Half a view per unit again: 3 + 0.5 * 10 = 8.
    wheel.deltaY = -1.0f;
    view.mouseWheelMove (mouseAt (view, 10.0f, 10.0f), wheel);
    EXPECT_DOUBLE_EQ (view.viewStart, 8.0);
    playAt (30.0);
    EXPECT_DOUBLE_EQ (view.viewStart, 8.0);
    // One stopped snapshot is needed between the two playing ones, since following resumes on the
    // change from stopped to playing.
    host.display.playhead = { true, true, false, 30.0 };
    view.takeSnapshot (host.display, true);
    playAt (30.0);
    // 30 - 0.6 * 10 = 24, the same 60 % rule as above.
    EXPECT_DOUBLE_EQ (view.viewStart, 24.0);

    view.toggleFollow();
    playAt (60.0);
    EXPECT_DOUBLE_EQ (view.viewStart, 24.0);
}

TEST_F (LanesFixture, NamesPickSolosSoloAndOnlyTheRestSeeks)
{
    show (60.0);
    view.setTrackKey ("t0");
    paint();
    const auto soloBox = view.pills[2].bounds;
    const auto nameBox = view.pills[3].bounds;

    view.mouseDown (mouseAt (view, nameBox.getCentreX(), nameBox.getCentreY()));
    view.mouseDown (mouseAt (view, soloBox.getX() - 1.0f, soloBox.getCentreY())); // grown by 2
    EXPECT_EQ (picks, std::vector<std::string> { "t1" });
    EXPECT_EQ (solos, std::vector<std::string> { "t1" });
    EXPECT_TRUE (host.seeks.empty());

    view.mouseDown (mouseAt (view, view.timeLeft() - 2.0f, 150.0f)); // the names' column is no time
    EXPECT_TRUE (host.seeks.empty());
    view.mouseDown (mouseAt (view, view.xForTime (30.0), 150.0f));
    ASSERT_EQ (host.seeks.size(), 1u);
    EXPECT_DOUBLE_EQ (host.seeks[0], 30.0);
    EXPECT_EQ (view.dragMode, 1);
    EXPECT_DOUBLE_EQ (view.pendingSeek, 30.0);
    EXPECT_TRUE (view.display.playhead.known);

    // Until the host reports a move, the seek target is what is shown.
    host.display.playhead = { true, true, false, 3.0 };
    view.takeSnapshot (host.display, true);
    EXPECT_DOUBLE_EQ (view.display.playhead.seconds, 30.0);
    playAt (30.2);
    EXPECT_DOUBLE_EQ (view.pendingSeek, -1.0);
    EXPECT_DOUBLE_EQ (view.display.playhead.seconds, 30.2);

    view.takeSnapshot (host.display, false); // unbound: no seeking
    view.mouseDown (mouseAt (view, 100.0f, 150.0f));
    EXPECT_EQ (host.seeks.size(), 1u);
}

TEST (LanesRuler, StepsKeepTicksSeventyPixelsApartAndLabelsReadAsClockTimes)
{
    // The argument is seconds per pixel. 70 pixels are 0.7 s here, and the next round step is 1.
    // Likewise 0.2 gives 14 s and a step of 15, and 60 gives 4200 s and a step of 7200.
    EXPECT_DOUBLE_EQ (QuorbleLanesView::rulerStep (0.01), 1.0);
    EXPECT_DOUBLE_EQ (QuorbleLanesView::rulerStep (0.0001), 0.01);
    EXPECT_DOUBLE_EQ (QuorbleLanesView::rulerStep (0.2), 15.0);
    EXPECT_DOUBLE_EQ (QuorbleLanesView::rulerStep (60.0), 7200.0);

    // The step decides the decimals: none from 1 s up, one for 0.5 and 0.1, two for 0.05. Hours
    // appear once the time reaches them, as 3725 s = 1:02:05.
    struct Case { double t, step; const char* text; };
    const Case cases[] = { { 75.0, 1.0, "1:15" },     { 3725.0, 5.0, "1:02:05" }, { 12.5, 0.5, "0:12.5" },
                           { 1.25, 0.05, "0:01.25" }, { 2.0, 1.0, "0:02" },       { 0.3, 0.1, "0:00.3" } };
    for (const auto& c : cases)
        EXPECT_EQ (QuorbleLanesView::rulerLabel (c.t, c.step), juce::String (c.text)) << c.t;
}

TEST_F (LanesFixture, OutlineScalesToTheLanesLoudLevelsAndLeavesSilenceEmpty)
{
    auto l = editortest::lane ("k", "Kick", 6.0);
    for (size_t i = 0; i < 300; ++i)
        l.levels[i] = -150.0f; // the first three seconds are silent, whatever the gate says
    for (size_t i = 300; i < l.levels.size(); ++i)
    {
        l.levels[i] = -30.0f;
        l.gateDb[i] = -20.0f;
    }
    host.display.data = editortest::data ({ l }, 6.0);
    view.takeSnapshot (host.display, true);
    view.setSize ((int) view.timeLeft() + 600, 380); // 1 px per 10 ms step
    ASSERT_EQ (view.timeRight() - view.timeLeft(), 600.0f);
    view.updateColumns();

    ASSERT_EQ (view.columns.size(), 1u);
    const auto& c = view.columns[0];
    ASSERT_EQ (c.heard.size(), 600u);
    EXPECT_EQ (c.heard[100], 0.0f);
    EXPECT_EQ (c.kept[100], 0.0f);
    EXPECT_FLOAT_EQ (view.levelScale[0], -30.0f);
    EXPECT_FLOAT_EQ (c.heard[450], 1.0f);  // at the reference
    EXPECT_FLOAT_EQ (c.kept[450], 0.5f);   // 20 dB down of a 40 dB range

    // The reference is kept per published result, not per repaint.
    const auto scale = view.levelScaleData;
    view.zoomIn();
    view.updateColumns();
    EXPECT_EQ (view.levelScaleData, scale);
}

TEST_F (LanesFixture, WithoutLanesAMessageSaysWhy)
{
    struct Case { bool bound; int tracks; bool analysing; const char* starts; };
    const Case cases[] = { { false, 3, true, "Not connected to the host's audio" },
                           { true, 2, true, "Finding the hits..." },
                           { true, 2, false, "Reading the audio..." },
                           { true, 0, false, "Put Hushling on each drum mic's track, then select a clip and press play." } };
    for (const auto& c : cases)
    {
        quorble::Display d;
        d.tracks = c.tracks;
        d.analysing = c.analysing;
        view.takeSnapshot (d, c.bound);
        EXPECT_TRUE (view.messageText().startsWith (c.starts)) << view.messageText();
        view.mouseDown (mouseAt (view, 300.0f, 100.0f)); // nothing to click on
        EXPECT_TRUE (host.seeks.empty());
    }
    show (10.0);
    EXPECT_TRUE (view.messageText().isEmpty());
}

TEST (LanesView, WithoutAraTheMessageNamesHushlingAndWhatToUseInstead)
{
    const auto text = QuorbleLanesView::noAraText();
#if JUCE_MAC
    EXPECT_TRUE (text.contains ("Rosetta"));
#else
    for (const char* part : { "this host has no ARA", "Hushling app", "hushling gate" })
        EXPECT_TRUE (text.contains (part)) << part;
    EXPECT_FALSE (text.containsIgnoreCase ("quorble"));
    EXPECT_FALSE (text.contains ("Logic"));
#endif
}
