/*
 * Counts the heap calls and the lock calls that may wait which a thread makes while a probe object
 * lives on it. The C library's functions are replaced by ones that note the call and pass it on,
 * and a flag of each thread decides whether it is counted. The counters are shared by all threads
 * and never reset, so a probe remembers their values at its start and reports differences. In
 * sanitizer builds the replacements are left out and the counts stay at zero, so available() has
 * to be asked before a zero means anything.
 */
#include "AudioThreadProbe.h"

#include <atomic>
#include <cstdlib>

#include <execinfo.h>
#include <unistd.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define HUSHLING_PROBE_OFF 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // GCC announces its sanitizers by these macros and clang by __has_feature. Should both apply,
 // repeating an identical definition is allowed.
 #define HUSHLING_PROBE_OFF 1
#endif

namespace
{
// Starts as a constant, so the replaced malloc can read it even before any constructor has run.
thread_local bool watching = false;
std::atomic<long long> allocations { 0 };
std::atomic<long long> frees { 0 };
// Counts calls that could wait, whether or not the lock was free.
std::atomic<long long> waitingLocks { 0 };

// With HUSHLING_PROBE_TRACE set, the first few counted calls print where
// they came from (resolve the addresses with addr2line).
std::atomic<int> traces { 0 };
// Calls that arrive before this is initialised read it as false and simply do not trace.
const bool tracing = std::getenv ("HUSHLING_PROBE_TRACE") != nullptr;

void traceHere()
{
    // fetch_add returns the old value, so 0 to 6 pass and seven traces are printed.
    if (! tracing || traces.fetch_add (1) > 6)
        return;
    // Taking a backtrace may itself allocate or lock. With the flag off, such calls are neither
    // counted nor able to lead back here.
    const bool was = watching;
    watching = false;
    void* frames[40];
    const int n = backtrace (frames, 40);
    // Writes straight to standard error; backtrace_symbols would allocate its result.
    backtrace_symbols_fd (frames, n, 2);
    write (2, "----\n", 5);
    watching = was;
}

// Unused when a sanitizer owns malloc and the locks (the probe is off then).
[[maybe_unused]] void noteAllocation()
{
    if (watching)
    {
        // Relaxed order is enough, as the counter guards no other data.
        allocations.fetch_add (1, std::memory_order_relaxed);
        traceHere();
    }
}

[[maybe_unused]] void noteFree()
{
    if (watching)
        frees.fetch_add (1, std::memory_order_relaxed);
}

[[maybe_unused]] void noteLock()
{
    if (watching)
    {
        waitingLocks.fetch_add (1, std::memory_order_relaxed);
        traceHere();
    }
}
} // namespace

std::string AudioThreadProbe::Counts::text() const
{
    // Building the text may allocate, which a live probe counts, but this copy of the numbers no
    // longer changes.
    return std::to_string (allocations) + " allocations, " + std::to_string (frees) + " frees, "
         + std::to_string (waitingLocks) + " waiting lock calls";
}

AudioThreadProbe::AudioThreadProbe() : wasWatching (watching)
{
    // counts() subtracts start, which must still be zero here for the result to be the running
    // totals. Watching begins after that.
    start = counts();
    watching = true;
}

AudioThreadProbe::~AudioThreadProbe()
{
    // Restores the earlier value instead of false, so an inner probe does not end an outer one.
    // The flag belongs to the thread, so a probe must end on the thread that made it.
    watching = wasWatching;
}

AudioThreadProbe::Counts AudioThreadProbe::counts() const
{
    // With 12 allocations at the start and 15 now, the result is 3. Calls of other watched threads
    // are included.
    Counts now;
    now.allocations = allocations.load() - start.allocations;
    now.frees = frees.load() - start.frees;
    now.waitingLocks = waitingLocks.load() - start.waitingLocks;
    return now;
}

#if HUSHLING_PROBE_OFF
bool AudioThreadProbe::available() { return false; }
#else
bool AudioThreadProbe::available() { return true; }

#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

//==============================================================================
// The heap: glibc's own entry points do the work, so memory from either side
// can be given back to the other.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t n)
{
    noteAllocation();
    return __libc_malloc (n);
}

void* calloc (size_t count, size_t n)
{
    noteAllocation();
    return __libc_calloc (count, n);
}

void* realloc (void* p, size_t n)
{
    // Counted as one allocation whatever the sizes, even when the block shrinks or stays in place.
    noteAllocation();
    return __libc_realloc (p, n);
}

void free (void* p)
{
    // Freeing null does nothing, so it is not counted.
    if (p != nullptr)
        noteFree();
    __libc_free (p);
}

void* memalign (size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

void* aligned_alloc (size_t alignment, size_t n)
{
    noteAllocation();
    return __libc_memalign (alignment, n);
}

int posix_memalign (void** out, size_t alignment, size_t n)
{
    // A power of two has no bit in common with the number below it: 16 & 15 is 0, while 24 & 23 is
    // 16 and is refused. A refused call allocates nothing and is not counted.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    noteAllocation();
    void* p = __libc_memalign (alignment, n);
    // Errors are returned as codes, and the caller's pointer is left untouched.
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc (size_t n)
{
    noteAllocation();
    return __libc_memalign ((size_t) sysconf (_SC_PAGESIZE), n);
}
} // extern "C"

//==============================================================================
// Lock functions that can wait. The C library's versions are looked up once,
// before main, so no look-up happens on a watched thread.
namespace
{
template <class Fn>
Fn next (const char* name)
{
    // RTLD_NEXT skips the replacements here and finds the library's function; an ordinary look-up
    // could find the replacement, which would then call itself.
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

// The condition variable functions have an old and a current version; a
// plain look-up would find the old one.
template <class Fn>
Fn nextCurrent (const char* name)
{
    // Where glibc has no such version of the function, the plain look-up is used.
    if (void* f = dlvsym (RTLD_NEXT, name, "GLIBC_2.3.2"))
        return reinterpret_cast<Fn> (f);
    return next<Fn> (name);
}

using MutexFn = int (*) (pthread_mutex_t*);
using MutexTimedFn = int (*) (pthread_mutex_t*, const timespec*);
using RwFn = int (*) (pthread_rwlock_t*);
using RwTimedFn = int (*) (pthread_rwlock_t*, const timespec*);
using SemFn = int (*) (sem_t*);
using SemTimedFn = int (*) (sem_t*, const timespec*);
using CondFn = int (*) (pthread_cond_t*, pthread_mutex_t*);
using CondTimedFn = int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*);

struct Real
{
    MutexFn mutexLock = next<MutexFn> ("pthread_mutex_lock");
    MutexTimedFn mutexTimedLock = next<MutexTimedFn> ("pthread_mutex_timedlock");
    RwFn rdlock = next<RwFn> ("pthread_rwlock_rdlock");
    RwFn wrlock = next<RwFn> ("pthread_rwlock_wrlock");
    RwTimedFn timedRdlock = next<RwTimedFn> ("pthread_rwlock_timedrdlock");
    RwTimedFn timedWrlock = next<RwTimedFn> ("pthread_rwlock_timedwrlock");
    SemFn semWait = next<SemFn> ("sem_wait");
    SemTimedFn semTimedWait = next<SemTimedFn> ("sem_timedwait");
    CondFn condWait = nextCurrent<CondFn> ("pthread_cond_wait");
    CondTimedFn condTimedWait = nextCurrent<CondTimedFn> ("pthread_cond_timedwait");
};

const Real& real()
{
    // Built on first use, so a lock call made by an earlier initialiser still finds the pointers
    // filled.
    static const Real r;
    return r;
}

[[maybe_unused]] const Real& resolvedBeforeMain = real();
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m)
{
    // Noted before the lock is tried, so a free mutex counts as well. The try functions return at
    // once and are not replaced.
    noteLock();
    return real().mutexLock (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t)
{
    // A time limit shortens the wait but does not rule it out, so the timed calls count like the
    // others.
    noteLock();
    return real().mutexTimedLock (m, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    noteLock();
    return real().rdlock (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    noteLock();
    return real().wrlock (l);
}

int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const timespec* t)
{
    noteLock();
    return real().timedRdlock (l, t);
}

int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const timespec* t)
{
    noteLock();
    return real().timedWrlock (l, t);
}

int sem_wait (sem_t* s)
{
    noteLock();
    return real().semWait (s);
}

int sem_timedwait (sem_t* s, const timespec* t)
{
    noteLock();
    return real().semTimedWait (s, t);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    noteLock();
    return real().condWait (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
{
    noteLock();
    return real().condTimedWait (c, m, t);
}
} // extern "C"
#endif
