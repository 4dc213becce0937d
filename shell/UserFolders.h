#pragma once

// Where per-user files live on Linux: settings under $XDG_CONFIG_HOME
// (default ~/.config), logs and other state under $XDG_STATE_HOME (default
// ~/.local/state). Earlier versions wrote straight into the home folder; such
// a file is moved to its new place the first time it is looked for.

#include <juce_core/juce_core.h>

namespace userfolders
{
/** $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. */
juce::File configHome();

/** $XDG_STATE_HOME when it is an absolute path, else ~/.local/state. */
juce::File stateHome();

/** The file to use, `now`, after moving there the file an earlier version
    wrote at `old` when there is one and nothing is at `now` yet (a file at
    both places leaves the old one alone). Folders the move leaves empty are
    removed, from the old file's folder up to, not including, `oldRoot`. When
    the old file cannot be moved it stays in use where it is. */
juce::File adoptOldFile (const juce::File& old, const juce::File& now, const juce::File& oldRoot);
} // namespace userfolders
