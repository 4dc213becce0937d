// The pool that spreads per-track work over the cores: every piece runs
// exactly once per round, on as many threads as asked, and a failing piece
// ends its round with its exception while the pool stays usable.
#include "ara/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using quorbleara::WorkerPool;

TEST (WorkerPool, EveryPieceRunsOnceInEveryRound)
{
    struct Case
    {
        int threads;
        size_t pieces;
    };
    for (const auto c : { Case { 1, 7 }, Case { 2, 7 }, Case { 4, 7 }, Case { 3, 1 }, Case { 2, 0 }, Case { 8, 1000 } })
    {
        WorkerPool pool (c.threads);
        EXPECT_EQ (pool.threads(), std::max (1, c.threads));
        for (int round = 0; round < 50; ++round)
        {
            std::vector<std::atomic<int>> runs (c.pieces);
            pool.forEach (c.pieces, [&] (size_t i) { runs[i].fetch_add (1); });
            for (size_t i = 0; i < c.pieces; ++i)
                ASSERT_EQ (runs[i].load(), 1) << c.threads << " threads, round " << round << ", piece " << i;
        }
    }
}

TEST (WorkerPool, SpreadsOverItsThreadsAndOneThreadIsTheCaller)
{
    const auto caller = std::this_thread::get_id();
    {
        WorkerPool single (1);
        std::set<std::thread::id> seen;
        single.forEach (5, [&] (size_t) { seen.insert (std::this_thread::get_id()); });
        EXPECT_EQ (seen, std::set<std::thread::id> { caller });
    }

    // Each piece waits until two threads are inside: only a pool that really
    // runs pieces side by side gets through.
    WorkerPool pool (2);
    std::atomic<int> inside { 0 };
    std::mutex seenLock;
    std::set<std::thread::id> seen;
    pool.forEach (2, [&] (size_t)
    {
        inside.fetch_add (1);
        while (inside.load() < 2)
            std::this_thread::yield();
        const std::lock_guard<std::mutex> guard (seenLock);
        seen.insert (std::this_thread::get_id());
    });
    EXPECT_EQ (seen.size(), 2u);
}

TEST (WorkerPool, AFailingPieceEndsItsRoundWithItsException)
{
    WorkerPool pool (3);
    std::atomic<int> ran { 0 };
    EXPECT_THROW (pool.forEach (200, [&] (size_t i)
                  {
                      ran.fetch_add (1);
                      if (i == 3)
                          throw std::runtime_error ("piece 3");
                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
                  }),
                  std::runtime_error);
    // Pieces not started when it failed are skipped.
    EXPECT_LT (ran.load(), 200);

    std::atomic<int> after { 0 };
    pool.forEach (10, [&] (size_t) { after.fetch_add (1); });
    EXPECT_EQ (after.load(), 10);
}
