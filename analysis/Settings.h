#pragma once

#include <cstdint>

namespace quorble
{
/** The drum kinds. The values are stored in archives and state chunks;
    the first four are all a version before `none` knows. */
enum class Drum : int32_t
{
    kick = 0,
    snare = 1, // snare top
    tom = 2,
    snareBottom = 3,
    none = 4   // not a close drum mic (an overhead, a bass): never analysed or gated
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
    /** The user said what this track is (the drum switch, --set): a kind
        picked for a name that says none is no longer a guess. */
    bool drumChosen = false;
};

/** The one table of defaults: what a track of this kind gets before anybody
    set it. Any value outside 0..3 is treated as a snare (a track that is
    not a drum keeps a snare's, which nothing uses). */
Settings defaultSettings (Drum drum);

/** "kick", "snare", "tom", "snare bottom" or "not a drum". */
const char* drumWord (Drum drum);

/** Limits a stored drum number to the four drums (the field every version
    reads holds one of them). */
Drum clampDrum (int value);

/** True for the four kinds of close drum mic, false for `none`. */
inline bool isDrum (Drum drum) { return drum != Drum::none; }

inline bool operator== (const Settings& a, const Settings& b)
{
    return a.drum == b.drum && a.focusHz == b.focusHz && a.sensitivityDb == b.sensitivityDb
        && a.tailMs == b.tailMs && a.depthDb == b.depthDb && a.cleanPercent == b.cleanPercent
        && a.drumChosen == b.drumChosen;
}
inline bool operator!= (const Settings& a, const Settings& b) { return ! (a == b); }
} // namespace quorble
