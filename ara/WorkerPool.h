#pragma once

// A few threads that share out independent pieces of work: the analysis job
// spreads its per-track steps over them, the tool its tracks. Every piece
// writes only its own results, so the outcome is the same on one thread as on
// many, whatever the order the pieces run in.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorbleara
{
class WorkerPool
{
public:
    /** `threads` run the work at once, the calling thread among them; 1 (or
        less) runs everything on the caller. The helpers are made here, by the
        caller, whose scheduling priority they inherit. */
    explicit WorkerPool (int threads);
    ~WorkerPool();

    WorkerPool (const WorkerPool&) = delete;
    WorkerPool& operator= (const WorkerPool&) = delete;

    /** Runs body(i) once for every i below count, spread over the pool, and
        returns when all have run. When a piece throws, pieces not started yet
        are skipped and the first exception is thrown again here. One caller
        at a time. */
    void forEach (size_t count, const std::function<void (size_t)>& body);

    int threads() const { return (int) helpers.size() + 1; }

    /** The CPUs this process may use, at least 1: those its affinity mask
        lets it run on, and no more than its cgroup's CPU quota allows where
        one is set (a container's or a CI job's share of a larger machine). */
    static int cpus();

private:
    void helperLoop();
    void work();

    std::mutex lock;
    std::condition_variable wake, done;
    const std::function<void (size_t)>* body = nullptr;
    size_t count = 0, next = 0;
    int busy = 0;                  // helpers inside the current round
    unsigned long round = 0;       // counts the rounds handed out
    bool quit = false;
    std::exception_ptr failure;
    std::vector<std::thread> helpers;
};

namespace detail
{
/** The CPUs a cgroup's quota allows, rounded up, or 0 when none is set
    anywhere from the process's own cgroup up to the root: the least of
    cgroup v2's `cpu.max` ("QUOTA PERIOD", or "max PERIOD" for none) and of
    v1's `cpu.cfs_quota_us` over `cpu.cfs_period_us` (-1 for none).
    `selfCgroup` is /proc/self/cgroup's text; `read` gives the text of a
    file below /sys/fs/cgroup by its path there ("/a/b/cpu.max",
    "/cpu,cpuacct/a/cpu.cfs_quota_us"), or nothing when it is not there. */
int cgroupCpuQuota (const std::string& selfCgroup, const std::function<std::optional<std::string> (const std::string&)>& read);
} // namespace detail
} // namespace quorbleara
