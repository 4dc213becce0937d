/*
 * Shares the indices of a round between helper threads and the caller, and works out how many CPUs
 * the process may use. forEach sets up the round under the lock, wakes the helpers and joins in;
 * each thread draws indices in work until they run out or a piece throws, and forEach then waits
 * until no helper is busy. The mutex is held both on entering and on leaving work. For the CPU
 * count, cgroupCpuQuota climbs the cgroup's folders and keeps the least quota it finds.
 */
#include "ara/WorkerPool.h"

#include "analysis/ThreadFft.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#if defined(__linux__)
 #include <sched.h>
#endif

namespace quorbleara
{
WorkerPool::WorkerPool (int threads)
{
    // The caller works too, so 4 threads make 3 helpers.
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back ([this] { helperLoop(); });
}

WorkerPool::~WorkerPool()
{
    {
        // Set under the lock, so a helper between its check of quit and its sleep cannot miss the
        // wake-up.
        const std::lock_guard<std::mutex> guard (lock);
        quit = true;
    }
    wake.notify_all();
    for (auto& t : helpers)
        t.join();
}

int WorkerPool::cpus()
{
    int allowed = 0;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        allowed = CPU_COUNT (&set);

    const auto fileText = [] (const std::string& path) -> std::optional<std::string>
    {
        std::ifstream in (path);
        if (! in)
            return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // A quota can only lower the affinity count: 8 CPUs in the mask and a quota of 3 give 3.
    if (const auto self = fileText ("/proc/self/cgroup"))
        if (const int quota = detail::cgroupCpuQuota (*self, [&] (const std::string& path) { return fileText ("/sys/fs/cgroup" + path); });
            quota > 0)
            allowed = allowed > 0 ? std::min (allowed, quota) : quota;
#endif
    if (allowed <= 0)
        allowed = (int) std::thread::hardware_concurrency();
    return std::max (1, allowed);
}

namespace detail
{
namespace
{
/** The CPUs of a quota over its period, rounded up; 0 for none. */
int cpusOf (long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    // A quota of 150000 over a period of 100000 gives 2.
    return (int) std::max (1LL, (quota + period - 1) / period);
}

/** `path` and each folder above it, the deepest first, the root ("") last. */
std::vector<std::string> upwards (std::string path)
{
    std::vector<std::string> folders;
    while (! path.empty() && path.back() == '/')
        path.pop_back();
    for (;;)
    {
        // "/a/b" gives "/a/b", "/a" and "".
        folders.push_back (path);
        const auto slash = path.rfind ('/');
        if (path.empty() || slash == std::string::npos)
            break;
        path.erase (slash);
    }
    return folders;
}

std::optional<long long> number (const std::optional<std::string>& text)
{
    if (! text.has_value())
        return std::nullopt;
    std::istringstream in (*text);
    long long v = 0;
    if (in >> v)
        return v;
    return std::nullopt;
}
} // namespace

int cgroupCpuQuota (const std::string& selfCgroup, const std::function<std::optional<std::string> (const std::string&)>& read)
{
    int least = 0;
    const auto take = [&least] (int cpus)
    {
        if (cpus > 0)
            least = least > 0 ? std::min (least, cpus) : cpus;
    };

    std::istringstream lines (selfCgroup);
    for (std::string line; std::getline (lines, line);)
    {
        // "ID:CONTROLLERS:PATH"; the one line of cgroup v2 is "0::PATH".
        const auto first = line.find (':'), second = line.find (':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const auto controllers = line.substr (first + 1, second - first - 1);
        const auto path = line.substr (second + 1);

        if (controllers.empty())
        {
            // A limit on a folder above binds this cgroup too, so each level is read. The quota is
            // taken as text because it may be "max".
            for (const auto& folder : upwards (path))
                if (const auto text = read (folder + "/cpu.max"))
                {
                    std::istringstream in (*text);
                    std::string quota;
                    long long period = 0;
                    if (in >> quota >> period && quota != "max")
                        take (cpusOf (std::atoll (quota.c_str()), period));
                }
            continue;
        }

        // cgroup v1: the cpu controller, mounted under its controllers' names.
        std::istringstream names (controllers);
        bool cpu = false;
        for (std::string name; std::getline (names, name, ',');)
            cpu = cpu || name == "cpu";
        if (! cpu)
            continue;
        // For "cpu,cpuacct" both "/cpu,cpuacct" and "/cpu" are tried; where a file is not there,
        // number gives nothing and the folder is passed over.
        for (const auto& mount : { "/" + controllers, std::string ("/cpu") })
            for (const auto& folder : upwards (path))
            {
                const auto quota = number (read (mount + folder + "/cpu.cfs_quota_us"));
                const auto period = number (read (mount + folder + "/cpu.cfs_period_us"));
                if (quota && period)
                    take (cpusOf (*quota, *period));
            }
    }
    return least;
}
} // namespace detail

void WorkerPool::work()
{
    // Called with the lock held; each piece runs without it.
    std::unique_lock<std::mutex> guard (lock, std::adopt_lock);
    while (next < count && failure == nullptr)
    {
        // Drawn under the lock, so no two threads get the same index.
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
            // The lock stays held here, as the loop's condition reads shared state.
            continue;
        }
        guard.lock();
    }
    // Leaves the mutex locked for the caller to adopt; the guard's destructor would otherwise
    // unlock it.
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
        // Counted before the lock is let go, so forEach cannot see busy at 0 while this helper
        // still runs a piece.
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
    // Only the address is kept: f must last until the helpers have left the round, which the wait
    // on busy ensures.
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
    // After a throw, next may still be below count. Both are zeroed before the lock goes, so a
    // helper that wakes late does not call through the null body.
    count = next = 0;
    if (auto e = std::exchange (failure, nullptr))
        std::rethrow_exception (e);
}
} // namespace quorbleara
