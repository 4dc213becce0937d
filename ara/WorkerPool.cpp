#include "ara/WorkerPool.h"

#include "analysis/ThreadFft.h"

#include <algorithm>
#include <utility>

namespace quorbleara
{
WorkerPool::WorkerPool (int threads)
{
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back ([this] { helperLoop(); });
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        quit = true;
    }
    wake.notify_all();
    for (auto& t : helpers)
        t.join();
}

int WorkerPool::cores()
{
    return (int) std::max (1u, std::thread::hardware_concurrency());
}

void WorkerPool::work()
{
    // Called with the lock held; each piece runs without it.
    std::unique_lock<std::mutex> guard (lock, std::adopt_lock);
    while (next < count && failure == nullptr)
    {
        const size_t i = next++;
        guard.unlock();
        try
        {
            (*body) (i);
        }
        catch (...)
        {
            guard.lock();
            if (failure == nullptr)
                failure = std::current_exception();
            continue;
        }
        guard.lock();
    }
    guard.release();
}

void WorkerPool::helperLoop()
{
    // The transforms a helper made for its pieces go with it: held past the
    // thread's end they would be torn down after it was reported finished.
    const quorble::detail::ThreadFftRelease releaseTransforms;
    unsigned long seen = 0;
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        wake.wait (guard, [&] { return quit || round != seen; });
        if (quit)
            return;
        seen = round;
        ++busy;
        guard.release();
        work();
        guard = std::unique_lock<std::mutex> (lock, std::adopt_lock);
        if (--busy == 0)
            done.notify_all();
    }
}

void WorkerPool::forEach (size_t n, const std::function<void (size_t)>& f)
{
    if (n == 0)
        return;
    if (helpers.empty() || n == 1)
    {
        for (size_t i = 0; i < n; ++i)
            f (i);
        return;
    }

    std::unique_lock<std::mutex> guard (lock);
    body = &f;
    count = n;
    next = 0;
    failure = nullptr;
    ++round;
    wake.notify_all();

    guard.release();
    work();
    guard = std::unique_lock<std::mutex> (lock, std::adopt_lock);
    // A helper that wakes late finds nothing left and leaves at once.
    done.wait (guard, [&] { return busy == 0; });
    body = nullptr;
    count = next = 0;
    if (auto e = std::exchange (failure, nullptr))
        std::rethrow_exception (e);
}
} // namespace quorbleara
