/*
 * Writes hits as text, one line per hit whatever its verdict. hitsCsv takes each name from the
 * display lane at the same index as the result lane, and moves each hit from its stretch onto the
 * track's time line. Names go through csvField, so a comma in one can't split a row.
 */
#include "tool/lib/HitsCsv.h"

#include <cmath>

namespace quorble
{
const char* const hitsCsvHeader = "track,seconds,verdict,level_db,rel_db,other_db,shape_dist,by_hand";

const char* verdictWord (int32_t verdict)
{
    switch (verdict)
    {
        case kept:            return "kept";
        case tooQuiet:        return "quiet";
        case louderElsewhere: return "louder";
        default:              return "shape";
    }
}

namespace
{
/** A field quoted as CSV wants it when it holds a comma, quote or line break. */
juce::String csvField (const juce::String& s)
{
    if (! s.containsAnyOf (",\"\r\n"))
        return s;
    return "\"" + s.replace ("\"", "\"\"") + "\"";
}
/** A fixed-point number that never reads "-0.00". */
juce::String fixed (double v, int places)
{
    const double scale = std::pow (10.0, places);
    double rounded = std::round (v * scale) / scale;
    // Minus zero compares equal to zero, so this changes only the sign: -0.004 at two places
    // rounds to -0.0 and prints as 0.00.
    if (rounded == 0.0)
        rounded = 0.0;
    return juce::String (rounded, places);
}
} // namespace

juce::String hitsCsv (const quorbleara::Results& results)
{
    juce::String csv;
    csv << hitsCsvHeader << "\n";

    const auto& lanes = results.display.lanes;
    for (size_t i = 0; i < results.lanes.size() && i < lanes.size(); ++i)
    {
        const auto name = csvField (juce::String::fromUTF8 (lanes[i].name.c_str()));
        for (const auto& stretch : results.lanes[i].stretches)
        {
            // A stretch without a rate counts as 48 kHz, which avoids a division by zero: start
            // 96000 plus sample 2400 then reads 2.0500.
            const double rate = stretch.out.sampleRate > 0.0 ? stretch.out.sampleRate : 48000.0;
            for (const auto& hit : stretch.out.hits)
                csv << name << "," << fixed ((double) (stretch.start + hit.sample) / rate, 4) << ","
                    << verdictWord (hit.verdict) << "," << fixed (hit.levelDb, 2) << "," << fixed (hit.relDb, 2) << ","
                    << fixed (hit.otherDb, 2) << "," << fixed (hit.shapeDist, 3) << ","
                    << (hit.hand != handNone ? 1 : 0) << "\n";
        }
    }
    return csv;
}
} // namespace quorble
