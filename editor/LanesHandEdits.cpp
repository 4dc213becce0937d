/*
 * Turns clicks, keys and menu choices in the lanes into hand edits that the host keeps, with an
 * undo history beside them. Each step stores a track's whole list of edits before and after a
 * change, so undo and redo put a list back and never have to reverse an action. The menu and the
 * double-click end in edit or replace, which record a step and drop the steps that could be
 * redone. Positions are looked up through the view, first the lane and then the mark in it, with a
 * negative index for nothing there.
 */
#include "editor/LanesHandEdits.h"

#include "editor/QuorbleLanesView.h"

#include <algorithm>

void LanesHandEdits::edit (const std::string& id, double seconds, quorble::HandAction action)
{
    // The list before the edit has to be read ahead of editHit, which changes it in the host.
    Step step { id, view.host.getHandEdits (id), {} };
    if (! view.host.editHit (id, seconds, action))
        return;
    step.after = view.host.getHandEdits (id);
    // An accepted edit that leaves the list as it was is not recorded, so no undo step does
    // nothing.
    if (step.after == step.before)
        return;
    undoSteps.push_back (std::move (step));
    // The undone steps were recorded against lists that this edit has now left behind, so they
    // can't be redone.
    redoSteps.clear();
}

void LanesHandEdits::replace (const std::string& id, std::vector<quorble::HandEdit> edits)
{
    Step step { id, view.host.getHandEdits (id), edits };
    if (step.after == step.before)
        return;
    // The step already holds its own copy, so the list can be moved to the host.
    view.host.setHandEdits (id, std::move (edits));
    undoSteps.push_back (std::move (step));
    redoSteps.clear();
}

void LanesHandEdits::undo()
{
    replay (undoSteps, redoSteps, true);
}

void LanesHandEdits::redo()
{
    replay (redoSteps, undoSteps, false);
}

// Writes to the host directly and not through edit or replace, which would record a new step and
// clear the redo steps. After edits A and B, undo puts back the list from before B and moves B to
// the redo steps, where redo finds it first.
void LanesHandEdits::replay (std::vector<Step>& from, std::vector<Step>& to, bool back)
{
    if (from.empty())
        return;
    auto step = std::move (from.back());
    from.pop_back();
    view.host.setHandEdits (step.id, back ? step.before : step.after);
    to.push_back (std::move (step));
}

//==============================================================================
juce::PopupMenu LanesHandEdits::menu (int lane, int mark)
{
    juce::PopupMenu menu;
    // The lane must exist, and the mark too unless it is negative: neither index is checked
    // against the list here.
    const auto& l = view.display.data->lanes[(size_t) lane];
    // Copied, since the lanes' data may have been replaced by the time a menu item is chosen.
    const auto id = l.id;
    juce::Component::SafePointer<QuorbleLanesView> self (&view);
    const auto edit = [self, id] (double seconds, quorble::HandAction action)
    {
        // The item runs after the menu has closed, when the view may be gone. It therefore holds
        // values and a SafePointer, which turns null with the view.
        return [self, id, seconds, action]
        {
            if (self != nullptr)
                self->hands.edit (id, seconds, action);
        };
    };
    if (mark >= 0)
    {
        const auto& m = l.marks[(size_t) mark];
        // A hit added by hand is taken away with handNone, the same action that clears a keep or a
        // refusal below.
        if (m.hand == quorble::handAdd)
            menu.addItem ("Remove this hit", edit (m.seconds, quorble::handNone));
        else
        {
            if (m.kind == quorble::kept)
                menu.addItem ("Refuse this hit", edit (m.seconds, quorble::handRefuse));
            else
                menu.addItem ("Keep this hit", edit (m.seconds, quorble::handKeep));
            menu.addItem ("Back to what was found", m.hand != quorble::handNone, false, edit (m.seconds, quorble::handNone));
        }
        menu.addSeparator();
    }
    // Greyed out when the track has no hand edits. It goes through replace, so a single undo
    // brings them all back.
    menu.addItem ("Forget this track's hand edits", ! view.host.getHandEdits (id).empty(), false, [self, id]
    {
        if (self != nullptr)
            self->hands.replace (id, {});
    });
    return menu;
}

void LanesHandEdits::showMenu (int lane, juce::Point<float> pos)
{
    const auto at = view.localPointToGlobal (pos).roundToInt();
    // With no mark at pos, markAt gives a negative index and the menu is the lane's. The target
    // area of one pixel makes it open at the point itself.
    menu (lane, view.markAt (lane, pos.x)).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&view)
                                                              .withTargetScreenArea ({ at.x, at.y, 1, 1 }));
}

juce::Point<float> LanesHandEdits::keyboardMenuPlace (juce::Point<float> pointer) const
{
    if (! view.hasLanes())
        return { -1.0f, -1.0f };
    if (view.getLocalBounds().toFloat().contains (pointer) && view.laneAt (pointer.y) >= 0)
        return pointer;
    // Away from the lanes, the key means the picked track where it plays.
    const int lane = view.currentLane();
    if (lane < 0)
        return { -1.0f, -1.0f };
    return { view.xForTime (view.shownPlayhead), view.laneY (lane) + view.laneHeightNow() / 2.0f };
}

bool LanesHandEdits::showMenuFromKeyboard()
{
    if (! view.bound)
        return false;
    // Away from the lanes, the picked track's lane comes into view first.
    const auto pointer = view.getMouseXYRelative().toFloat();
    // Scrolling has to come first: keyboardMenuPlace works out its point from where the lane is
    // now.
    if (view.hasLanes() && view.laneAt (pointer.y) < 0 && view.currentLane() >= 0)
        view.showLane (view.currentLane());
    const auto pos = keyboardMenuPlace (pointer);
    const int lane = view.laneAt (pos.y);
    if (lane < 0)
        return false;
    showMenu (lane, pos);
    return true;
}

//==============================================================================
void LanesHandEdits::doubleClick (juce::Point<float> pos)
{
    if (! view.hasLanes() || ! view.bound || view.overviewHit (pos.y) || view.pillAt (pos) >= 0 || ! view.inTimeLine (pos.x))
        return;
    const int lane = view.laneAt (pos.y);
    if (lane < 0 || view.markAt (lane, pos.x) >= 0)
        return;
    edit (view.display.data->lanes[(size_t) lane].id, view.timeAt (pos.x), quorble::handAdd);
}

bool LanesHandEdits::keyPressed (const juce::KeyPress& key)
{
    // Shift+F10 is the keyboard's other way to a context menu (a Mac has no
    // context-menu key).
    if (key == juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0))
        return showMenuFromKeyboard();
    const auto mods = key.getModifiers();
    // isCommandDown means Cmd on a Mac and Ctrl elsewhere.
    if (! mods.isCommandDown() || (key.getKeyCode() != 'Z' && key.getKeyCode() != 'z'))
        return false;
    if (mods.isShiftDown())
        redo();
    else
        undo();
    // The key counts as handled even with nothing to undo or redo, so it is not passed on.
    return true;
}

bool LanesHandEdits::keyStateChanged (bool isKeyDown)
{
    // The context-menu key gives no key press, only a change of key state:
    // it is asked for by its code, marked as a non-character key as the
    // platform marks them (the flag the arrow and Home keys carry).
   #if JUCE_WINDOWS
    constexpr int menuKeyCode = 0x5d; // VK_APPS
   #else
    constexpr int menuKeyCode = 0x67; // XK_Menu & 0xff
   #endif
    // Clearing the low byte of homeKey leaves its flag, and the menu key's code then fills that
    // byte.
    const int menuKey = (juce::KeyPress::homeKey & ~0xff) | menuKeyCode;
   #if JUCE_MAC
    juce::ignoreUnused (menuKey);
    const bool menuKeyDown = false;
   #else
    const bool menuKeyDown = juce::KeyPress::isKeyCurrentlyDown (menuKey);
   #endif
    // isKeyDown is false on a release, so letting go of another key while the menu key is held
    // opens nothing.
    if (isKeyDown && menuKeyDown)
        return showMenuFromKeyboard();
    return false;
}

//==============================================================================
juce::String LanesHandEdits::tooltipAt (juce::Point<float> pos) const
{
    // A mark decided by hand tells what the analysis had said of it.
    const int lane = view.hasLanes() ? view.laneAt (pos.y) : -1;
    const int mark = lane >= 0 ? view.markAt (lane, pos.x) : -1;
    if (mark < 0)
        return {};
    const auto& m = view.display.data->lanes[(size_t) lane].marks[(size_t) mark];
    if (m.hand == quorble::handNone)
        return {};
    const auto said = [] (int32_t v) -> juce::String
    {
        switch (v)
        {
            case quorble::foundNothing:    return "no hit here";
            case quorble::kept:            return "kept";
            case quorble::tooQuiet:        return "too quiet";
            case quorble::louderElsewhere: return "louder in another drum's mic";
            default:                       return "not the sound of this drum";
        }
    };
    const juce::String what = m.hand == quorble::handAdd ? "Added by hand" : m.hand == quorble::handKeep ? "Kept by hand" : "Refused by hand";
    // A quiet hit kept by hand reads "Kept by hand; the analysis found: too quiet."
    return what + "; the analysis found: " + said (m.found) + ".";
}
