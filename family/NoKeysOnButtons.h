#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** Keeps every button below root (at any depth, root itself excepted) from
    taking keyboard focus, so a click on a control leaves the host's keyboard
    shortcuts working. */
void noKeysOnButtons (juce::Component& root);
} // namespace family
