#pragma once

// The order of a drum kit, as the tracks' file names tell it: kick, snare
// top, snare bottom, then the toms (a floor tom last), each kind in natural
// name order ("Tom 2" before "Tom 10"), then the tracks that are not drums
// (overheads, room, bass...). The tool and the app put the files
// they are given into this order, however they come (a shell's glob, a file
// dialog, a drop, a folder).

#include <juce_core/juce_core.h>

namespace quorble
{
/** Sorts audio files into kit order by their names; stable. */
void sortIntoKitOrder (juce::Array<juce::File>& files);

/** The same for paths as given on a command line. */
void sortIntoKitOrder (juce::StringArray& paths);
} // namespace quorble
