// Behaviour of the custom widgets: hit mapping, dead gaps, disabled buttons,
// the follow state, keyboard focus, the help button and the hold tracker.
#include "family/BypassStrip.h"
#include "family/HelpButton.h"
#include "family/HoldTracker.h"
#include "family/NoKeysOnButtons.h"
#include "family/SegmentedSwitch.h"
#include "family/ZoomButtons.h"
#include "shell/UserOptions.h"
#include "FamilyTestSupport.h"

#include <gtest/gtest.h>

using familytest::mouseAt;

namespace
{
// Calls the widgets' mouse handlers and callbacks directly, with events built by mouseAt, and
// checks the callbacks that result and the public state left behind. PickedSwitch and CountedZoom
// record what their widget reports in a vector, so the number and order of calls are checked along
// with the values. Their callbacks capture this, so an instance must not be copied or moved. The
// help test writes a saved option that outlives it, and ends with that option on.
struct PickedSwitch
{
    SegmentedSwitch sw { juce::StringArray { "Kick", "Snare", "Tom", "Bottom" } };
    std::vector<int> picks;

    PickedSwitch()
    {
        sw.setSize (202, 28);
        sw.onPick = [this] (int i) { picks.push_back (i); };
    }
};
} // namespace

TEST (SegmentedSwitch, ReleaseMapsTheFullWidthOntoTheSegments)
{
    struct Case
    {
        float x, y;
        std::vector<int> picks;
    };
    // Four segments over 202 pixels meet at 50.5, 101 and 151.5: x = 50 gives 50 * 4 / 202 = 0.99,
    // segment 0, and x = 51 gives 1.01, segment 1. The far edges are exclusive, so 201 and 27
    // count while 202 and 28 do not.
    const Case cases[] = {
        { 0, 10, { 0 } },  { 50, 10, { 0 } },   { 51, 10, { 1 } }, { 151, 10, { 2 } }, { 152, 10, { 3 } },
        { 201, 27, { 3 } }, { 202, 10, {} },     { -1, 10, {} },    { 100, -1, {} },    { 100, 28, {} },
    };
    for (const auto& c : cases)
    {
        PickedSwitch s;
        s.sw.mouseUp (mouseAt (s.sw, c.x, c.y));
        EXPECT_EQ (s.picks, c.picks) << "release at " << c.x << ", " << c.y;
        EXPECT_EQ (s.sw.selected, c.picks.empty() ? 0 : c.picks.front());
    }
}

TEST (SegmentedSwitch, OnlyTheReleasePointCounts)
{
    PickedSwitch s;
    s.sw.mouseUp (mouseAt (s.sw, 260, 10, { 20, 10 }));
    EXPECT_TRUE (s.picks.empty()) << "pressed inside, released outside";

    s.sw.mouseUp (mouseAt (s.sw, 160, 10, { 20, 10 }));
    EXPECT_EQ (s.picks, std::vector<int> { 3 }) << "pressed on 0, released on 3";

    s.sw.mouseUp (mouseAt (s.sw, 160, 10, { 160, 10 }));
    EXPECT_EQ (s.picks, (std::vector<int> { 3, 3 })) << "picking the selected segment reports again";
}

TEST (SegmentedSwitch, PickClampsTheSelectionButReportsTheIndex)
{
    PickedSwitch s;
    // The selection is clamped to 0 to 3, but the callback gets the raw number, so a listener
    // cannot rely on it being in range.
    s.sw.userPicked (9);
    EXPECT_EQ (s.sw.selected, 3);
    s.sw.userPicked (-2);
    EXPECT_EQ (s.sw.selected, 0);
    EXPECT_EQ (s.picks, (std::vector<int> { 9, -2 }));
}

TEST (SegmentedSwitch, HoverFollowsTheMouse)
{
    PickedSwitch s;
    s.sw.mouseMove (mouseAt (s.sw, 120, 5));
    EXPECT_EQ (s.sw.hover, 2);
    // Hover clamps a position past the end, whereas a release there is ignored.
    s.sw.mouseMove (mouseAt (s.sw, 999, 5));
    EXPECT_EQ (s.sw.hover, 3) << "clamped to the last segment";
    s.sw.mouseExit (mouseAt (s.sw, 999, 5));
    EXPECT_EQ (s.sw.hover, -1);

    SegmentedSwitch narrow { juce::StringArray { "A", "B" } };
    narrow.setSize (1, 20);
    narrow.mouseMove (mouseAt (narrow, 0, 5));
    EXPECT_EQ (narrow.hover, 0) << "a switch narrower than 2 pixels maps without dividing by zero";
}

namespace
{
struct CountedZoom
{
    ZoomButtons zoom;
    std::vector<int> calls;

    CountedZoom()
    {
        zoom.setSize (ZoomButtons::rowWidth, 28);
        zoom.onZoomOut = [this] { calls.push_back (ZoomButtons::zoomOut); };
        zoom.onZoomIn = [this] { calls.push_back (ZoomButtons::zoomIn); };
        zoom.onFit = [this] { calls.push_back (ZoomButtons::fit); };
        zoom.onFollow = [this] { calls.push_back (ZoomButtons::follow); };
    }

    std::vector<int> clickAt (int x)
    {
        // Cleared first, so the result holds this click alone and an empty vector means nothing
        // fired.
        calls.clear();
        zoom.mouseUp (mouseAt (zoom, (float) x, 10.0f));
        return calls;
    }
};

// The button spans are written out by hand, with widths 30, 30, 40 and 30 and gaps of 6, so a
// change in the widget's layout shows up. The results match the order zoomOut, zoomIn, fit,
// follow.
int expectedButtonAt (int x)
{
    if (x >= 0 && x <= 29) return 0;
    if (x >= 36 && x <= 65) return 1;
    if (x >= 72 && x <= 111) return 2;
    if (x >= 118 && x <= 147) return 3;
    return -1;
}
} // namespace

TEST (ZoomButtons, ClicksInTheGapsDoNothing)
{
    CountedZoom z;
    for (int x = -3; x <= ZoomButtons::rowWidth + 3; ++x)
    {
        const int b = expectedButtonAt (x);
        EXPECT_EQ (z.clickAt (x), b < 0 ? std::vector<int>() : std::vector<int> { b }) << "x = " << x;
    }
    EXPECT_EQ (z.clickAt (33), std::vector<int>());
    EXPECT_EQ (z.clickAt (70), std::vector<int>());
    EXPECT_EQ (z.clickAt (115), std::vector<int>());
}

TEST (ZoomButtons, DisabledButtonsNeitherFireNorLightUp)
{
    CountedZoom z;
    z.zoom.zoomInEnabled = false;
    EXPECT_TRUE (z.clickAt (50).empty());
    EXPECT_EQ (z.clickAt (10), std::vector<int> { ZoomButtons::zoomOut }) << "the others still work";

    // hover records the button under the mouse even when it is disabled; isHot is what rules out
    // lighting it.
    z.zoom.mouseMove (mouseAt (z.zoom, 50, 3));
    EXPECT_EQ (z.zoom.hover, ZoomButtons::zoomIn);
    EXPECT_FALSE (z.zoom.isHot (ZoomButtons::zoomIn));
    z.zoom.mouseMove (mouseAt (z.zoom, 80, 500));
    EXPECT_TRUE (z.zoom.isHot (ZoomButtons::fit)) << "the vertical position is not tested";
    z.zoom.mouseMove (mouseAt (z.zoom, 32, 3));
    EXPECT_EQ (z.zoom.hover, -1);

    z.zoom.setSize (ZoomButtons::rowWidth, 0);
    EXPECT_TRUE (z.clickAt (10).empty()) << "a row without height takes no clicks";
}

TEST (ZoomButtons, FollowIsActiveOnlyWhileFollowingAndEnabled)
{
    ZoomButtons z;
    EXPECT_TRUE (z.isFollowActive()) << "follows from the start";
    for (bool following : { false, true })
        for (bool enabled : { false, true })
        {
            z.following = following;
            z.followEnabled = enabled;
            EXPECT_EQ (z.isFollowActive(), following && enabled) << following << enabled;
        }
}

TEST (NoKeysOnButtons, ReachesNestedButtonsButNotTheRoot)
{
    // The root is a button too, which lets the test show that the call changes descendants and
    // spares the component it is given.
    juce::TextButton root ("root");
    juce::Component panel;
    juce::ToggleButton inPanel ("in panel");
    juce::TextButton direct ("direct");
    juce::TextButton insideButton ("inside a button");
    juce::Label label;
    root.addAndMakeVisible (panel);
    root.addAndMakeVisible (direct);
    panel.addAndMakeVisible (inPanel);
    direct.addAndMakeVisible (insideButton);
    panel.addAndMakeVisible (label);
    label.setWantsKeyboardFocus (true);

    // Runs after the tree is built, because it can reach just the children present at the time. It
    // has to go down through plain components and through buttons alike.
    family::noKeysOnButtons (root);

    for (juce::Button* b : { (juce::Button*) &inPanel, (juce::Button*) &direct, (juce::Button*) &insideButton })
    {
        EXPECT_FALSE (b->getWantsKeyboardFocus()) << b->getButtonText();
        EXPECT_FALSE (b->getMouseClickGrabsKeyboardFocus()) << b->getButtonText();
    }
    EXPECT_TRUE (root.getWantsKeyboardFocus());
    EXPECT_TRUE (root.getMouseClickGrabsKeyboardFocus());
    EXPECT_TRUE (label.getWantsKeyboardFocus()) << "only buttons are changed";
}

TEST (HelpButton, ClickFlipsTheOptionAndTheCacheAtOnce)
{
    family::setHelpOn (true);
    ASSERT_TRUE (family::helpOn());

    HelpButton help;
    help.onClick();
    EXPECT_FALSE (family::helpOn()) << "the cache answers the new value without waiting 500 ms";
    // A new PropertiesFile reads from disk, so this shows the option was saved. The default is the
    // opposite of the expected value, so a missing key fails the check.
    EXPECT_FALSE (juce::PropertiesFile (family::helpSettingsOptions()).getBoolValue ("help", true));

    help.onClick();
    EXPECT_TRUE (family::helpOn());
    EXPECT_TRUE (juce::PropertiesFile (family::helpSettingsOptions()).getBoolValue ("help", false));
}

TEST (HoldTracker, RemembersThePressedComponentUntilReleaseOrDeletion)
{
    family::HoldTracker tracker;
    juce::Component panel;
    // On the heap so that the test can delete it while it is held; the panel does not own it.
    auto knob = std::make_unique<juce::Slider>();
    panel.addAndMakeVisible (*knob);

    tracker.mouseDown (mouseAt (*knob, 5, 5));
    EXPECT_EQ (tracker.held.get(), knob.get());
    EXPECT_TRUE (tracker.isHolding (*knob));
    EXPECT_TRUE (tracker.isHolding (panel)) << "held inside the panel";

    tracker.mouseUp (mouseAt (*knob, 5, 5));
    EXPECT_EQ (tracker.held.get(), nullptr);

    tracker.mouseDown (mouseAt (*knob, 5, 5));
    // No mouse up follows, so held has to clear itself when the component goes.
    knob.reset();
    EXPECT_EQ (tracker.held.get(), nullptr) << "a deleted component is not held";
    EXPECT_FALSE (tracker.isHolding (panel));
}

TEST (BypassStrip, TogglePlacedFromTheRightEdgeAndTogglesOnClick)
{
    family::BypassStrip strip;
    strip.setSize (800, 46);
    // The toggle's right edge is 24 pixels from the strip's: 800 - 84 - 24 = 692. Vertically it is
    // centred, (46 - 26) / 2 = 10.
    EXPECT_EQ (strip.toggle.getBounds(), juce::Rectangle<int> (692, 10, 84, 26));
    EXPECT_TRUE (strip.toggle.getClickingTogglesState());
}
