#pragma once

// Every hit of every track as comma-separated values, for a spreadsheet or a
// script.

#include "analysis/Records.h"

#include <juce_core/juce_core.h>

namespace quorble
{
/** "track,seconds,verdict,level_db,rel_db,other_db,shape_dist,by_hand"
    (by_hand: 1 where a hand edit decided the verdict, else 0; last, so that
    a reader of the columns before it reads them as before). */
extern const char* const hitsCsvHeader;

/** "kept", "quiet", "louder" or "shape". */
const char* verdictWord (int32_t verdict);

/** The header line, then one line per hit, tracks in lane order, hits in time
    order; seconds count from the start of the track's audio file. Lines end
    with LF. */
juce::String hitsCsv (const quorbleara::Results& results);
} // namespace quorble
