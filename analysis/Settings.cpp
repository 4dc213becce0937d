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
        // A tom rings above the bleed for well over a second at natural
        // bleed: a shorter Tail cut its ring short (the corpus groove's toms
        // lost 2-6 dB against their clean stems at 900 ms).
        case Drum::tom:         s.tailMs = 1500.0f; s.cleanPercent = 75.0f; break;
        case Drum::snare:
        case Drum::snareBottom:
        case Drum::none:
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
        case Drum::none:        return "not a drum";
    }
    return "snare";
}

Drum clampDrum (int value)
{
    return static_cast<Drum> (value < 0 ? 0 : (value > 3 ? 3 : value));
}
} // namespace quorble
