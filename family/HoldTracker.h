#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** Remembers which component the mouse is held down on, so the editor can
    leave a control alone while the user drags it. Attached as a mouse
    listener of the editor content, nested children included. */
class HoldTracker : public juce::MouseListener
{
public:
    /** Empties by itself when the held component is deleted. */
    juce::WeakReference<juce::Component> held;

    /** Whether the held component is c or lies inside it. */
    bool isHolding (const juce::Component& c) const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};
} // namespace family
