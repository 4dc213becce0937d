#pragma once

#include <cstddef>

namespace quorble
{
/** Asks the system to back a large buffer with huge pages, for a buffer
    that has just been allocated and is about to be filled: a decoded track
    or a whole take read for analysis is tens of megabytes, and filling it a
    page of 4 kB at a time costs more than copying the samples. Only the
    part that covers whole huge pages is affected; a system without them, or
    one that refuses, leaves the buffer as it was. Harmless on memory that is
    already filled. */
void preferHugePages (void* data, size_t bytes) noexcept;
} // namespace quorble
