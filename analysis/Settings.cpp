/*
 * Holds the defaults and the word for each kind of drum, and limits stored numbers. For a value
 * outside the enum, defaultSettings and drumWord fall back to the snare, while clampDrum takes the
 * nearest kind: -1 becomes kick and 7 snare bottom.
 */
#include "analysis/Settings.h"

namespace quorble
{
Settings defaultSettings (Drum drum)
{
    Settings s;
    s.drum = drum;
    s.focusHz = 0.0f;
    s.sensitivityDb = 24.0f;
    s.depthDb = 40.0f;
    switch (drum)
    {
        case Drum::kick:        s.tailMs = 400.0f; s.cleanPercent = 75.0f; break;
        case Drum::tom:         s.tailMs = 900.0f; s.cleanPercent = 75.0f; break;
        case Drum::snare:
        case Drum::snareBottom:
        default:                s.tailMs = 500.0f; s.cleanPercent = 55.0f; break;
    }
    return s;
}

const char* drumWord (Drum drum)
{
    switch (drum)
    {
        case Drum::kick:        return "kick";
        case Drum::snare:       return "snare";
        case Drum::tom:         return "tom";
        case Drum::snareBottom: return "snare bottom";
    }
    return "snare";
}

Drum clampDrum (int value)
{
    return static_cast<Drum> (value < 0 ? 0 : (value > 3 ? 3 : value));
}
} // namespace quorble
