// The pool that spreads per-track work over the CPUs: every piece runs
// exactly once per round, on as many threads as asked, and a failing piece
// ends its round with its exception while the pool stays usable.
#include "ara/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#if defined(__linux__)
 #include <sched.h>
#endif

using quorbleara::WorkerPool;

TEST (WorkerPool, EveryPieceRunsOnceInEveryRound)
{
    struct Case
    {
        int threads;
        size_t pieces;
    };
    // The cases cover a single thread, more pieces than threads, fewer pieces than threads, and no
    // pieces at all, where forEach only has to return.
    for (const auto c : { Case { 1, 7 }, Case { 2, 7 }, Case { 4, 7 }, Case { 3, 1 }, Case { 2, 0 }, Case { 8, 1000 } })
    {
        WorkerPool pool (c.threads);
        EXPECT_EQ (pool.threads(), std::max (1, c.threads));
        // One pool serves all 50 rounds, so its threads have to be ready again after each of them.
        for (int round = 0; round < 50; ++round)
        {
            // The counters start at zero and live for one round only. forEach must not return
            // before the last piece is done, or a late piece would write to counters that are
            // gone.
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
        // The set must hold the caller's id and no other. It needs no lock here because a pool of
        // one runs its pieces on a single thread.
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
        // The count never falls, so both pieces leave once the second has entered. A pool that ran
        // them one after the other would hang here instead of failing an expectation.
        while (inside.load() < 2)
            std::this_thread::yield();
        // Two threads reach this point together, and std::set does not allow concurrent inserts.
        const std::lock_guard<std::mutex> guard (seenLock);
        seen.insert (std::this_thread::get_id());
    });
    EXPECT_EQ (seen.size(), 2u);
}

TEST (WorkerPool, AFailingPieceEndsItsRoundWithItsException)
{
    WorkerPool pool (3);
    std::atomic<int> ran { 0 };
    // The exception may be thrown on one of the pool's own threads, and it has to reach the thread
    // that called forEach. Leaving a std::thread's function with it would end the process.
    EXPECT_THROW (pool.forEach (200, [&] (size_t i)
                  {
                      ran.fetch_add (1);
                      if (i == 3)
                          throw std::runtime_error ("piece 3");
                      // The sleep keeps the round long enough for the failure to matter: 200
                      // pieces on three threads would need at least 66 ms, and piece 3 comes up
                      // near the start.
                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
                  }),
                  std::runtime_error);
    // Pieces not started when it failed are skipped.
    EXPECT_LT (ran.load(), 200);

    // Exactly 10 shows that neither the exception nor the skipped pieces of the failed round carry
    // over into the next.
    std::atomic<int> after { 0 };
    pool.forEach (10, [&] (size_t) { after.fetch_add (1); });
    EXPECT_EQ (after.load(), 10);
}

// A process held to some CPUs (taskset, a container, a CI job) sizes its
// pools by them, never by the machine's.
TEST (WorkerPool, CpusAreThoseTheProcessMayRunOn)
{
#if defined(__linux__)
    cpu_set_t all;
    ASSERT_EQ (sched_getaffinity (0, sizeof (all), &all), 0);
    EXPECT_LE (WorkerPool::cpus(), CPU_COUNT (&all));

    // CPU 0 may itself be forbidden to this process, so the lowest allowed one is looked up.
    // Asking for a forbidden CPU alone would make sched_setaffinity fail.
    int first = 0;
    while (! CPU_ISSET (first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (first, &one);
    // This thread alone, held to one CPU for the call.
    ASSERT_EQ (sched_setaffinity (0, sizeof (one), &one), 0);
    // The answer is taken under the narrowed mask but checked after the old mask is back, so later
    // tests are not left on one CPU. It also has to be worked out anew, since cpus() was already
    // called above with the full mask.
    const int held = WorkerPool::cpus();
    ASSERT_EQ (sched_setaffinity (0, sizeof (all), &all), 0);
    EXPECT_EQ (held, 1);
#else
    EXPECT_GE (WorkerPool::cpus(), 1);
#endif
}

TEST (WorkerPool, CgroupQuotasFromTheProcesssCgroupUpToTheRoot)
{
    using Files = std::map<std::string, std::string>;
    const struct
    {
        const char* what;
        // The text of /proc/self/cgroup, with lines of the form id:controllers:path. In v2 the id
        // is 0 and the controller list is empty.
        const char* self;
        Files files;
        // 0 stands for no quota found. Otherwise it is quota over period, rounded up: 150000 /
        // 100000 is 1.5 and gives 2.
        int cpus;
    } cases[] = {
        { "v2, on its own cgroup", "0::/ci/job\n", { { "/ci/job/cpu.max", "200000 100000\n" } }, 2 },
        { "v2, a share rounds up", "0::/ci/job\n", { { "/ci/job/cpu.max", "max 100000\n" }, { "/ci/cpu.max", "150000 100000\n" } }, 2 },
        { "v2, the least of the way up", "0::/ci/job\n", { { "/ci/job/cpu.max", "100000 100000\n" }, { "/ci/cpu.max", "400000 100000\n" } }, 1 },
        { "v2, a container's own root", "0::/\n", { { "/cpu.max", "50000 100000\n" } }, 1 },
        { "v2, no quota", "0::/user.slice/session\n", { { "/user.slice/session/cpu.max", "max 100000\n" } }, 0 },
        { "v1, cpu with cpuacct", "12:memory:/x\n4:cpu,cpuacct:/docker/x\n",
          { { "/cpu,cpuacct/docker/x/cpu.cfs_quota_us", "300000\n" }, { "/cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n" } }, 3 },
        { "v1, a container's view: the files at the mount's root", "4:cpu,cpuacct:/docker/x\n",
          { { "/cpu,cpuacct/cpu.cfs_quota_us", "400000\n" }, { "/cpu,cpuacct/cpu.cfs_period_us", "100000\n" } }, 4 },
        { "v1, no quota", "4:cpu:/\n", { { "/cpu/cpu.cfs_quota_us", "-1\n" }, { "/cpu/cpu.cfs_period_us", "100000\n" } }, 0 },
        { "v1, only other controllers", "12:memory:/x\n", { { "/memory/x/cpu.cfs_quota_us", "100000\n" } }, 0 },
        { "nothing readable", "", {}, 0 },
    };
    for (const auto& c : cases)
    {
        // Stands in for the file system. A path the case does not list reads as nullopt, like a
        // file that cannot be opened.
        const auto read = [&c] (const std::string& path) -> std::optional<std::string>
        {
            const auto it = c.files.find (path);
            return it != c.files.end() ? std::optional<std::string> (it->second) : std::nullopt;
        };
        // With 100000 / 100000 on the job and 400000 / 100000 on its parent, the levels allow 1
        // and 4 CPUs, and the smaller one holds.
        EXPECT_EQ (quorbleara::detail::cgroupCpuQuota (c.self, read), c.cpus) << c.what;
    }
}
