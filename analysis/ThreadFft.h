#pragma once

namespace juce::dsp { class FFT; }

namespace quorble::detail
{
/** The calling thread's transform of 2^order points (order 1 to 15), made on
    first use and kept for the thread's life: setting one up costs far more
    than running it, and an instance must not be shared between threads. */
juce::dsp::FFT& threadFft (int order);

/** Lets the calling thread's transforms go. A worker thread calls this (through
    `ThreadFftRelease`) before it may end: transforms still held when a thread
    ends are torn down after the thread has been reported finished, when the
    process may already be tearing down the transform engine's own lock. */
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
