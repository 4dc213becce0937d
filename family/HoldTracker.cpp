/*
 * Stores the pressed component until the mouse is released, so isHolding can test it by identity
 * or ancestry.
 */
#include "family/HoldTracker.h"

namespace family
{
bool HoldTracker::isHolding (const juce::Component& c) const
{
    auto* h = held.get();
    return h != nullptr && (h == &c || c.isParentOf (h));
}

void HoldTracker::mouseDown (const juce::MouseEvent& e)
{
    held = e.eventComponent;
}

void HoldTracker::mouseUp (const juce::MouseEvent&)
{
    held = nullptr;
}
} // namespace family
