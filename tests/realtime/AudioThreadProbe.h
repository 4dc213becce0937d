#pragma once

// Watches one thread for what a real-time thread must never do: allocate or
// free heap memory, or call a lock function that can wait (a mutex, a
// read-write lock, a semaphore or a condition variable). The test program
// puts its own malloc family and lock functions in front of the C library's
// (AudioThreadProbe.cpp); they count calls made by a thread while a probe is
// alive on it and then hand the call on. Try-locks are not counted: they
// never wait.
//
// The sanitizers bring their own allocator and lock interceptors, so in a
// sanitizer build the probe is not available (available() says so).

#include <string>

class AudioThreadProbe
{
public:
    struct Counts
    {
        long long allocations = 0;
        long long frees = 0;
        long long waitingLocks = 0;

        bool none() const { return allocations == 0 && frees == 0 && waitingLocks == 0; }
        std::string text() const;
    };

    AudioThreadProbe();
    ~AudioThreadProbe();
    AudioThreadProbe (const AudioThreadProbe&) = delete;
    AudioThreadProbe& operator= (const AudioThreadProbe&) = delete;

    /** What this thread did since the probe was made. */
    Counts counts() const;

    /** Whether this build can watch (false with a sanitizer). */
    static bool available();

private:
    Counts start;
    bool wasWatching;
};
