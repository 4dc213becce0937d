#pragma once

#include "analysis/RealFft.h"

namespace quorble::detail
{
/** The calling thread's real transform of 2^order points (order 1 to 15),
    made on first use and kept for the thread's life: its buffers are large
    (the pitch's holds 32768 samples), and the analysis runs many transforms
    of each size on every worker. */
RealFft& threadFft (int order);

/** Lets the calling thread's transforms go. A worker thread calls this (through
    `ThreadFftRelease`) before it may end, so a thread that ended holds none
    of their memory; one that is torn down later does no harm. */
void releaseThreadFfts();

/** How many transforms the calling thread holds. */
int threadFftCount();

/** Releases the calling thread's transforms when it goes out of scope. */
struct ThreadFftRelease
{
    ThreadFftRelease() = default;
    ThreadFftRelease (const ThreadFftRelease&) = delete;
    ThreadFftRelease& operator= (const ThreadFftRelease&) = delete;
    ~ThreadFftRelease() { releaseThreadFfts(); }
};
} // namespace quorble::detail
