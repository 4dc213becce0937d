#pragma once

#include <cstddef>
#include <functional>

namespace quorble
{
/** Runs body(i) once for every i below count and returns when all have run,
    in any order and on any threads: whoever calls the analysis decides how
    its per-track steps share the machine. Each body writes only what belongs
    to its own track, so the result does not depend on the order. */
using ForEachTrack = std::function<void (size_t count, const std::function<void (size_t)>& body)>;

/** Through `runner`, or one after another on this thread when it is empty. */
inline void forEachTrack (const ForEachTrack& runner, size_t count, const std::function<void (size_t)>& body)
{
    if (runner)
        runner (count, body);
    else
        for (size_t i = 0; i < count; ++i)
            body (i);
}
} // namespace quorble
