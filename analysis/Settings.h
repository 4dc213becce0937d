#pragma once

#include <cstdint>

namespace quorble
{
/** The drum kinds. The values are stored in archives and state chunks. */
enum class Drum : int32_t
{
    kick = 0,
    snare = 1, // snare top
    tom = 2,
    snareBottom = 3
};

/** Per-track settings. Plain record, copied by value. */
struct Settings
{
    Drum drum = Drum::snare;
    float focusHz = 0.0f;        // 0 = Auto (found from the recording)
    float sensitivityDb = 24.0f;
    float tailMs = 500.0f;
    float depthDb = 40.0f;
    float cleanPercent = 55.0f;
};

/** The one table of defaults: what a track of this kind gets before anybody
    set it. Any value outside 0..3 is treated as a snare. */
Settings defaultSettings (Drum drum);

/** "kick", "snare", "tom" or "snare bottom". */
const char* drumWord (Drum drum);

/** Limits a stored drum number to the four kinds. */
Drum clampDrum (int value);

inline bool operator== (const Settings& a, const Settings& b)
{
    return a.drum == b.drum && a.focusHz == b.focusHz && a.sensitivityDb == b.sensitivityDb
        && a.tailMs == b.tailMs && a.depthDb == b.depthDb && a.cleanPercent == b.cleanPercent;
}
inline bool operator!= (const Settings& a, const Settings& b) { return ! (a == b); }
} // namespace quorble
