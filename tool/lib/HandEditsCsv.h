#pragma once

// Hand edits for the tool, as CSV: "track,seconds,action" per line, the
// action keep, refuse or add, seconds from the start of the track's file.

#include "analysis/Records.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace quorble
{
/** One row of an edits file. */
struct HandEditRow
{
    int line = 0;           // 1-based, for messages
    juce::String track;
    double seconds = 0.0;
    HandAction action = handKeep;
};

/** Reads the rows of an edits file's text. A first line that reads
    "track,seconds,action" is a header; blank lines are skipped; a track name
    may be quoted as CSV quotes it. Fails with "line N: reason" for the first
    bad row: not three fields, no track, a time that is not a number of
    seconds of 0 or more, an action other than keep, refuse or add. */
std::optional<std::vector<HandEditRow>> parseHandEditsCsv (const juce::String& text, juce::String& error);
} // namespace quorble
