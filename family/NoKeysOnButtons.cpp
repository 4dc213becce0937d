/*
 * Walks the tree once, depth first, so buttons added after the call keep their own focus settings.
 */
#include "family/NoKeysOnButtons.h"

namespace family
{
void noKeysOnButtons (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* b = dynamic_cast<juce::Button*> (child))
        {
            b->setWantsKeyboardFocus (false);
            b->setMouseClickGrabsKeyboardFocus (false);
        }
        noKeysOnButtons (*child);
    }
}
} // namespace family
