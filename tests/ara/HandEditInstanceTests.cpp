// Hand edits made as the user makes them, in the lanes of a real instance
// bound to our host: a double-click adds the missed stroke, a mark's menu
// refuses another, Ctrl+Z and Ctrl+Shift+Z take them back and forth, and the
// instance's own playback is gated by them each time.
#include "HandEditDocument.h"
#include "editor/FakeEditorHost.h"
#include "editor/QuorbleLanesView.h"
#include "host/ChannelLayout.h"
#include "shell/PluginProcessor.h"
#include "shell/StateChunk.h"

#include <gtest/gtest.h>

using namespace testing_support;
using namespace handedittest;

namespace
{
constexpr int blockSize = 512;

double rmsDb (const std::vector<float>& x, double from, double seconds)
{
    double sum = 0.0;
    const auto first = (size_t) (from * rate), n = (size_t) (seconds * rate);
    for (size_t i = first; i < first + n && i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) n + 1e-20);
}

/** The document with an instance on the tom's track and its lanes view,
    100 px to a second. */
struct EditedInLanes : TwoDrums
{
    QuorbleProcessor tomInstance;
    std::unique_ptr<QuorbleLanesView> view;
    std::vector<float> heardBefore = quorbletest::strokes (rate, 8.0, quorbletest::handEditTomStrokes());

    EditedInLanes()
    {
        EXPECT_TRUE (host.bind (tomInstance));
        host.assignRegion (tomInstance, tom.region);
        tomInstance.setNonRealtime (true);
        tomInstance.setBusesLayout (arahost::monoOrStereoLayout (1));
        host.prepare (tomInstance, rate, blockSize);
        view = std::make_unique<QuorbleLanesView> (tomInstance);
        view->setSize (800, 380);
    }

    ~EditedInLanes()
    {
        view.reset();
        host.destroyDocumentController();
    }

    /** The lanes take the instance's snapshot, as the editor's timer gives it. */
    void show()
    {
        view->takeSnapshot (tomInstance.getDisplay(), tomInstance.isBoundToHost());
        view->viewStart = 0.0;
        view->viewSpan = 8.0;
    }

    float x (double seconds) const { return view->xForTime (seconds); }
    float tomLaneY() const { return 250.0f; }

    /** Chooses an item of the menu the lanes offer at a mark. */
    bool choose (double seconds, const juce::String& text)
    {
        const int lane = view->laneAt (tomLaneY());
        const auto menu = view->hands.menu (lane, view->markAt (lane, x (seconds)));
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().isEnabled && it.getItem().action)
            {
                it.getItem().action();
                return true;
            }
        return false;
    }

    std::vector<float> played() { return renderOffline (tomInstance, (long long) (8.0 * rate), blockSize); }

    /** What the instance plays of the stroke at `seconds`, against the take. */
    double heardDb (const std::vector<float>& out, double seconds) const
    {
        return rmsDb (out, seconds, 0.05) - rmsDb (heardBefore, seconds, 0.05);
    }
};
} // namespace

TEST (HandEditsInTheLanes, AddRefuseUndoAndRedoAreHeardInPlayback)
{
    EditedInLanes doc;
    ASSERT_NE (doc.next(), nullptr);
    doc.show();
    ASSERT_EQ (doc.view->laneAt (doc.tomLaneY()), 1);
    const auto plain = doc.played();
    EXPECT_LT (doc.heardDb (plain, 4.2), -20.0) << "the missed stroke is gated away";
    EXPECT_NEAR (doc.heardDb (plain, 2.9), 0.0, 1.0);

    // A double-click 12 ms after the missed stroke, where no mark is; a
    // refusal from the menu of the mark at 2.9 s.
    doc.view->mouseDoubleClick (editortest::mouseAt (*doc.view, doc.x (4.212), doc.tomLaneY()));
    ASSERT_TRUE (doc.choose (2.9, "Refuse this hit"));
    ASSERT_EQ (doc.controller.getHandEdits ("Floor Tom").size(), 2u);
    const auto edited = doc.settled();
    ASSERT_NE (edited, nullptr);
    EXPECT_EQ (handAt (*edited, 1, 4.2), quorble::handAdd) << "snapped to the stroke";
    EXPECT_EQ (kindAt (*edited, 1, 4.2), quorble::kept);
    EXPECT_EQ (handAt (*edited, 1, 2.9), quorble::handRefuse);
    const auto heard = doc.played();
    EXPECT_NEAR (doc.heardDb (heard, 4.2), 0.0, 1.0) << "the added hit is heard";
    EXPECT_LT (doc.heardDb (heard, 2.9), -20.0) << "the refused one is not";
    EXPECT_NEAR (doc.heardDb (heard, 2.1), 0.0, 1.0);

    // Undo twice, then redo once: each step is heard.
    const auto undo = juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0);
    const auto redo = juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    const struct
    {
        juce::KeyPress key;
        int hand42, hand29;
        bool open42, open29;
    } steps[] = {
        { undo, quorble::handAdd, quorble::handNone, true, true },
        { undo, -1, quorble::handNone, false, true },
        { redo, quorble::handAdd, quorble::handNone, true, true },
        { redo, quorble::handAdd, quorble::handRefuse, true, false },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (&step - steps);
        doc.show();
        ASSERT_TRUE (doc.view->keyPressed (step.key));
        const auto r = doc.settled();
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (handAt (*r, 1, 4.2), step.hand42);
        EXPECT_EQ (handAt (*r, 1, 2.9), step.hand29);
        const auto out = doc.played();
        EXPECT_EQ (doc.heardDb (out, 4.2) > -1.0, step.open42) << doc.heardDb (out, 4.2);
        EXPECT_EQ (doc.heardDb (out, 2.9) > -1.0, step.open29) << doc.heardDb (out, 2.9);
    }

    // The instance's own state carries them too.
    juce::MemoryBlock state;
    doc.tomInstance.getStateInformation (state);
    const auto chunk = StateChunk::read (state.getData(), (int) state.getSize());
    ASSERT_TRUE (chunk.has_value() && chunk->track.has_value());
    EXPECT_EQ (chunk->track->hand, doc.controller.getHandEdits ("Floor Tom"));
    EXPECT_EQ (chunk->track->hand.size(), 2u);
}

// A hit added by a double-click lands on the stroke's onset up to 22 ms from
// the click (or where it was put, with no stroke near): wherever it lands,
// its own menu removes it at the mark shown, as one undo step, and taking
// back an edit that is not there changes nothing and says so.
TEST (HandEditsInTheLanes, AnAddedHitIsRemovedAtItsMark)
{
    EditedInLanes doc;
    ASSERT_NE (doc.next(), nullptr);
    for (const double offsetMs : { -25.0, -21.5, -20.5, -12.0, 0.0, 12.0, 20.5, 25.0 })
    {
        SCOPED_TRACE (offsetMs);
        doc.show();
        doc.view->mouseDoubleClick (editortest::mouseAt (*doc.view, doc.x (4.2 + offsetMs / 1000.0), doc.tomLaneY()));
        ASSERT_EQ (doc.controller.getHandEdits ("Floor Tom").size(), 1u);
        const auto added = doc.settled();
        ASSERT_NE (added, nullptr);
        const auto& marks = added->display.lanes[1].marks;
        const auto mark = std::find_if (marks.begin(), marks.end(), [] (const auto& m) { return m.hand == quorble::handAdd; });
        ASSERT_NE (mark, marks.end());

        doc.show();
        const auto steps = doc.view->hands.undoSteps.size();
        ASSERT_TRUE (doc.choose (mark->seconds, "Remove this hit"));
        EXPECT_TRUE (doc.controller.getHandEdits ("Floor Tom").empty()) << "the mark at " << mark->seconds;
        EXPECT_EQ (doc.view->hands.undoSteps.size(), steps + 1);
        EXPECT_FALSE (doc.controller.editHitAt ("Floor Tom", mark->seconds, quorble::handNone)) << "nothing left to take back";
        const auto removed = doc.settled();
        ASSERT_NE (removed, nullptr);
        EXPECT_EQ (removed->display.lanes[1].handCount, 0);
    }
}

// A double-click where the track is digitally silent (here from 6.8 s to its
// next stroke at 7.0 s) makes no edit: nothing there to decide, as the tool
// refuses such a time in its edits.
TEST (HandEditsInTheLanes, AnAddInSilenceIsRefused)
{
    EditedInLanes doc;
    ASSERT_NE (doc.next(), nullptr);
    doc.show();
    doc.view->mouseDoubleClick (editortest::mouseAt (*doc.view, doc.x (6.9), doc.tomLaneY()));
    EXPECT_TRUE (doc.controller.getHandEdits ("Floor Tom").empty());
    EXPECT_TRUE (doc.view->hands.undoSteps.empty());
    EXPECT_FALSE (doc.controller.editHitAt ("Floor Tom", 6.9, quorble::handKeep));
    EXPECT_TRUE (doc.controller.editHitAt ("Floor Tom", 6.985, quorble::handAdd)) << "the stroke at 7.0 s is within reach";
}
