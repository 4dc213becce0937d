#pragma once

namespace quorble
{
/** For a program of our own that works through whole takes (the tool, the
    app; never the plug-in, whose process is the host's): every thread
    allocates from one heap, which keeps memory given back for the next
    buffer rather than returning it to the system and asking for it again,
    which costs a page fault for every page each time. Buffers from 4 MB up
    still come straight from the system and go back to it, so a long take's
    tracks are never held after they are let go. Nothing asks for huge
    pages: where memory comes from a virtual machine's host, a huge page
    first touched can cost far more than the 4 kB pages it replaces, and
    runs between other programs' took that cost every other time. Call it
    once, early, before the work starts: threads that already have a heap
    of their own keep it. */
void setUpMemoryForWholeTakes() noexcept;
} // namespace quorble
