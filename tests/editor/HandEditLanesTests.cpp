// Hand edits in the lanes: a mark's menu, a double-click to add a hit, undo
// and redo, and what a hand-decided mark tells.
#include "editor/QuorbleLanesView.h"
#include "FakeEditorHost.h"

#include <gtest/gtest.h>

using editortest::FakeEditorHost;
using editortest::mouseAt;

namespace
{
struct HandLanes : ::testing::Test
{
    FakeEditorHost host;
    QuorbleLanesView view { host };

    HandLanes()
    {
        view.setSize (1000, 380);
        std::vector<quorble::DisplayLane::Mark> marks {
            { 1.0, quorble::kept }, { 2.0, quorble::louderElsewhere },
            { 3.0, quorble::kept, quorble::handAdd, quorble::foundNothing },
            { 4.0, quorble::notThisDrum, quorble::handRefuse, quorble::kept } };
        host.display.data = editortest::data ({ editortest::lane ("t0", "Tom 0", 10.0, marks), editortest::lane ("t1", "Tom 1", 10.0) }, 10.0);
        host.display.tracks = host.display.tracksRead = 2;
        view.takeSnapshot (host.display, true);
        view.viewStart = 0.0;
        view.viewSpan = 10.0;
    }

    /** Where second t of the time line is, right of the names' column. */
    float at (double t) const { return view.xForTime (t); }

    juce::StringArray menuItems (float x, float y)
    {
        const int lane = view.laneAt (y);
        juce::StringArray items;
        const auto menu = view.hands.menu (lane, view.markAt (lane, x));
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text.isNotEmpty())
                items.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
        return items;
    }

    void choose (float x, float y, const juce::String& text)
    {
        const int lane = view.laneAt (y);
        const auto menu = view.hands.menu (lane, view.markAt (lane, x));
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().action)
                it.getItem().action();
    }

    std::vector<quorble::HandEdit> edits() const { return host.getHandEdits ("t0"); }
};
} // namespace

// Each mark offers what can be done to it; the lane always offers to forget.
TEST_F (HandLanes, EveryMarkOffersWhatCanBeDoneToIt)
{
    const struct { float x; juce::StringArray items; } cases[] = {
        { at (1.0), { "Refuse this hit", "Back to what was found (off)", "Forget this track's hand edits (off)" } },
        { at (2.0), { "Keep this hit", "Back to what was found (off)", "Forget this track's hand edits (off)" } },
        { at (3.0), { "Remove this hit", "Forget this track's hand edits (off)" } },
        { at (4.0), { "Keep this hit", "Back to what was found", "Forget this track's hand edits (off)" } },
        { at (5.5), { "Forget this track's hand edits (off)" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (menuItems (c.x, 30.0f), c.items) << c.x;
    EXPECT_EQ (view.laneAt (370.0f), -1) << "the overview is no lane";
}

// Refuse from the menu, add by double-click (not on a mark), forget: each
// reaches the host, and Ctrl+Z / Ctrl+Shift+Z step back and forth.
TEST_F (HandLanes, EditsReachTheHostAndUndoAndRedo)
{
    choose (at (1.01), 30.0f, "Refuse this hit");
    ASSERT_EQ (edits().size(), 1u);
    EXPECT_EQ (edits()[0].sample, 1000);
    EXPECT_EQ (edits()[0].action, quorble::handRefuse);

    view.mouseDoubleClick (mouseAt (view, at (2.52), 30.0f));
    ASSERT_EQ (edits().size(), 2u);
    EXPECT_EQ (edits()[1].sample, 2520);
    EXPECT_EQ (edits()[1].action, quorble::handAdd);
    view.mouseDoubleClick (mouseAt (view, at (3.01), 30.0f));
    EXPECT_EQ (edits().size(), 2u) << "a double-click on a mark adds nothing";
    view.mouseDoubleClick (mouseAt (view, at (0.0) - 4.0f, 30.0f));
    EXPECT_EQ (edits().size(), 2u) << "a double-click in the names' column adds nothing";

    const auto undo = juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0);
    const auto redo = juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    EXPECT_TRUE (view.keyPressed (undo));
    EXPECT_EQ (edits().size(), 1u);
    EXPECT_TRUE (view.keyPressed (undo));
    EXPECT_TRUE (edits().empty());
    EXPECT_TRUE (view.keyPressed (redo));
    EXPECT_TRUE (view.keyPressed (redo));
    EXPECT_EQ (edits().size(), 2u);
    EXPECT_FALSE (view.keyPressed (juce::KeyPress ('z', {}, 0)));

    choose (at (5.5), 30.0f, "Forget this track's hand edits");
    EXPECT_TRUE (edits().empty());
    view.keyPressed (undo);
    EXPECT_EQ (edits().size(), 2u);
}

// A mark decided by hand has an outline of its own and says what the
// analysis had said of it.
TEST_F (HandLanes, AHandDecidedMarkShowsAndTellsWhatWasFound)
{
    juce::Image img (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    {
        juce::Graphics g (img);
        view.paint (g);
    }
    EXPECT_NE (img.getPixelAt ((int) at (4.0) - 3, 5), img.getPixelAt ((int) at (2.0) - 3, 5)) << "an outline around the hand-decided mark";

    EXPECT_EQ (view.hands.tooltipAt ({ at (3.0), 30.0f }), "Added by hand; the analysis found: no hit here.");
    EXPECT_EQ (view.hands.tooltipAt ({ at (4.01), 30.0f }), "Refused by hand; the analysis found: kept.");
    EXPECT_EQ (view.hands.tooltipAt ({ at (1.0), 30.0f }), "");
}

// The context-menu key (or Shift+F10) opens the menu at the pointer when it
// is over a lane, else on the picked track's lane where the playhead is; and
// nowhere while the instance has no ARA host.
TEST_F (HandLanes, TheMenuKeyOpensTheMenuAtThePointerOrThePlayhead)
{
    view.setTrackKey ("t1");
    view.shownPlayhead = 3.0;
    const struct { juce::Point<float> pointer, place; } cases[] = {
        { { at (4.01), 30.0f }, { at (4.01), 30.0f } },   // over a mark of the first lane
        { { at (6.5), 250.0f }, { at (6.5), 250.0f } },   // over the second lane
        { { -20.0f, -20.0f }, { at (3.0), 250.5f } },     // outside: the picked lane at the playhead
        { { at (5.0), 370.0f }, { at (3.0), 250.5f } },   // over the overview
    };
    for (const auto& c : cases)
        EXPECT_EQ (view.hands.keyboardMenuPlace (c.pointer), c.place) << c.pointer.toString();
    EXPECT_EQ (view.markAt (view.laneAt (250.5f), at (3.0)), -1);
    view.setTrackKey ("");
    EXPECT_EQ (view.hands.keyboardMenuPlace ({ -20.0f, -20.0f }).y, 81.5f) << "the first lane when none is picked";

    view.takeSnapshot (host.display, false);
    EXPECT_FALSE (view.keyPressed (juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (view.keyStateChanged (true));
}
