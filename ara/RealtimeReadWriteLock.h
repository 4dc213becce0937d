#pragma once

// A read-write lock whose read side is safe on an audio thread: trying to
// read is a few atomic operations, with no allocation, no system lock and no
// waking of anyone on release. juce::ReadWriteLock is not: it keeps a
// growing list of reader threads and signals two events (each a mutex) on
// every release of a read.
//
// Writers (the message thread) wait by yielding and then sleeping until the
// readers are gone; a waiting writer makes new reads fail, so a stream of
// short reads on other threads cannot starve it. The thread that holds the
// write lock may also enter it again and read it. A reader cannot become the
// writer while it reads.

#include <juce_core/juce_core.h>

#include <atomic>

namespace quorbleara
{
class RealtimeReadWriteLock
{
public:
    RealtimeReadWriteLock() = default;
    RealtimeReadWriteLock (const RealtimeReadWriteLock&) = delete;
    RealtimeReadWriteLock& operator= (const RealtimeReadWriteLock&) = delete;

    bool tryEnterRead() const noexcept
    {
        if (writerIsThisThread())
        {
            ++writerReads;
            return true;
        }
        if (waitingWriters.load (std::memory_order_acquire) > 0)
            return false;
        int s = state.load (std::memory_order_relaxed);
        while (s >= 0)
            if (state.compare_exchange_weak (s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }

    /** Not for an audio thread: waits for a writer to finish. */
    void enterRead() const noexcept
    {
        for (int tries = 0; ! tryEnterRead(); ++tries)
            pause (tries);
    }

    void exitRead() const noexcept
    {
        if (writerIsThisThread() && writerReads > 0)
        {
            --writerReads;
            return;
        }
        state.fetch_sub (1, std::memory_order_release);
    }

    bool tryEnterWrite() const noexcept
    {
        if (writerIsThisThread())
        {
            ++writeDepth;
            return true;
        }
        int expected = 0;
        if (! state.compare_exchange_strong (expected, written, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        writer.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
        writeDepth = 1;
        return true;
    }

    void enterWrite() const noexcept
    {
        if (tryEnterWrite())
            return;
        waitingWriters.fetch_add (1, std::memory_order_acq_rel);
        for (int tries = 0; ! tryEnterWrite(); ++tries)
            pause (tries);
        waitingWriters.fetch_sub (1, std::memory_order_acq_rel);
    }

    void exitWrite() const noexcept
    {
        jassert (writerIsThisThread());
        if (--writeDepth > 0)
            return;
        writer.store (nullptr, std::memory_order_relaxed);
        state.store (0, std::memory_order_release);
    }

private:
    static constexpr int written = -1;

    bool writerIsThisThread() const noexcept
    {
        return writer.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
    }

    static void pause (int tries) noexcept
    {
        if (tries < 64)
            juce::Thread::yield();
        else
            juce::Thread::sleep (1);
    }

    mutable std::atomic<int> state { 0 };        // readers, or `written`
    mutable std::atomic<int> waitingWriters { 0 };
    mutable std::atomic<juce::Thread::ThreadID> writer { nullptr };
    mutable int writeDepth = 0;                  // touched by the writer only
    mutable int writerReads = 0;                 // touched by the writer only
};

/** Scoped forms, as JUCE has them for its own lock. */
class ScopedReadLock
{
public:
    explicit ScopedReadLock (const RealtimeReadWriteLock& l) noexcept : lock (l) { lock.enterRead(); }
    ~ScopedReadLock() { lock.exitRead(); }
    JUCE_DECLARE_NON_COPYABLE (ScopedReadLock)
private:
    const RealtimeReadWriteLock& lock;
};

class ScopedTryReadLock
{
public:
    explicit ScopedTryReadLock (const RealtimeReadWriteLock& l) noexcept : lock (l), locked (l.tryEnterRead()) {}
    ~ScopedTryReadLock() { if (locked) lock.exitRead(); }
    bool isLocked() const noexcept { return locked; }
    JUCE_DECLARE_NON_COPYABLE (ScopedTryReadLock)
private:
    const RealtimeReadWriteLock& lock;
    const bool locked;
};

class ScopedWriteLock
{
public:
    explicit ScopedWriteLock (const RealtimeReadWriteLock& l) noexcept : lock (l) { lock.enterWrite(); }
    ~ScopedWriteLock() { lock.exitWrite(); }
    JUCE_DECLARE_NON_COPYABLE (ScopedWriteLock)
private:
    const RealtimeReadWriteLock& lock;
};
} // namespace quorbleara
