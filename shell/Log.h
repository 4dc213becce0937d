#pragma once

#include <juce_core/juce_core.h>

namespace quorblelog
{
/** Appends one time-stamped line to the shared diagnostic log.
    Callable from any thread except the audio thread; never throws and never
    reports a failure (a line that cannot be written is dropped). */
void write (const juce::String& text);

/** The log file: Quorble/quorble.log under $XDG_STATE_HOME (~/.local/state)
    on Linux, Library/Logs/Quorble/quorble.log under the home folder on a Mac. */
juce::File logFile();

/** The size above which the file is started anew before the next line. */
constexpr juce::int64 maxBytes = 409600;

/** The line as it is written, without the trailing CR LF, for the given time. */
juce::String formatLine (const juce::String& text, const juce::Time& now);
} // namespace quorblelog
