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

/** For a program of our own that works through whole takes (the tool, the
    app; never the plug-in, whose process is the host's): every thread
    allocates from one heap, which is backed by huge pages and keeps memory
    given back for the next buffer rather than returning it to the system
    and asking for it again, which costs a page fault for every page each
    time. Buffers from 4 MB up still come straight from the system and go
    back to it, so a long take's tracks are never held after they are let
    go. Call it once, early, before the work starts: threads that already
    have a heap of their own keep it. */
void setUpMemoryForWholeTakes() noexcept;
} // namespace quorble
