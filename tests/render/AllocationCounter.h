#pragma once

// Counts heap allocations made by the current thread while an
// AllocationCounter is alive. The test program replaces the global operator
// new for this (AllocationCounter.cpp); allocations of other threads and
// outside the counter's life are not counted.

class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    /** False under ThreadSanitizer, whose runtime owns operator new. */
    static bool available();

    /** Allocations by this thread since the counter was made. */
    long long count() const;

private:
    long long startCount;
    bool wasCounting;
};
