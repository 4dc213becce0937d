#pragma once

// Fixing hits by hand in the lanes: a mark's menu (right-click, the
// context-menu key or Shift+F10), a double-click to add a hit, what a
// hand-decided mark tells, and undo and redo (Ctrl+Z, Ctrl+Shift+Z). The
// lanes view owns one and hands it the events; where lanes and marks are is
// the view's to say.

#include "shell/EditorHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

class QuorbleLanesView;

class LanesHandEdits
{
public:
    explicit LanesHandEdits (QuorbleLanesView& view) : view (view) {}

    /** One hand edit as an undo step: a track's edits before and after. */
    struct Step
    {
        std::string id;
        std::vector<quorble::HandEdit> before, after;
    };
    std::vector<Step> undoSteps, redoSteps;

    /** One hand edit of the track's hit at `seconds`, as one undo step. */
    void edit (const std::string& id, double seconds, quorble::HandAction action);
    /** A track's hand edits replaced, as one undo step. */
    void replace (const std::string& id, std::vector<quorble::HandEdit> edits);
    void undo();
    void redo();

    /** The menu of a mark (lane, mark) or, with mark -1, of a lane. */
    juce::PopupMenu menu (int lane, int mark);
    /** Shows the menu of the mark at pos in the lane (of the lane when no
        mark is there). */
    void showMenu (int lane, juce::Point<float> pos);
    /** Where the context-menu key (or Shift+F10) opens the menu: at the
        pointer when it is over a lane, else on the picked track's lane at the
        playhead; y is -1 when there is no lane. */
    juce::Point<float> keyboardMenuPlace (juce::Point<float> pointer) const;
    /** Opens that menu; false when there is nothing to offer. */
    bool showMenuFromKeyboard();

    /** A double-click at pos: adds a hit there when it is on a lane and no
        mark is under it. */
    void doubleClick (juce::Point<float> pos);
    /** Undo, redo and Shift+F10; false for any other key. */
    bool keyPressed (const juce::KeyPress& key);
    /** The context-menu key, which gives no key press of its own. */
    bool keyStateChanged (bool isKeyDown);

    /** What a hand-decided mark under pos tells; empty elsewhere. */
    juce::String tooltipAt (juce::Point<float> pos) const;

private:
    /** Takes the last step of `from` back (or again) and puts it on `to`. */
    void replay (std::vector<Step>& from, std::vector<Step>& to, bool back);

    QuorbleLanesView& view;

    JUCE_DECLARE_NON_COPYABLE (LanesHandEdits)
};
