/*
 * Puts malloc-backed versions of operator new and delete in the whole program's place, so that
 * allocations can be counted while a counter lives. The constructor notes a running total and
 * raises a per-thread flag; allocations made under that flag raise the total, and count() returns
 * the growth since. Under ThreadSanitizer the operators stay as they are and available() says
 * false.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingHere = false;
std::atomic<long long> allocations { 0 };

[[maybe_unused]] void* allocate (std::size_t size)
{
    if (countingHere)
        allocations.fetch_add (1, std::memory_order_relaxed);
    // malloc (0) may return null, which would pass for a failure here, so an empty request takes
    // one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

[[maybe_unused]] void* allocateAligned (std::size_t size, std::align_val_t align)
{
    if (countingHere)
        allocations.fetch_add (1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t> (align);
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become 163 /
    // 64 * 64 = 128.
    const std::size_t rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
    if (void* p = std::aligned_alloc (a, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define HUSHLING_NO_COUNTING 1
 #endif
#endif
#if defined(__SANITIZE_THREAD__)
 #define HUSHLING_NO_COUNTING 1
#endif

#if HUSHLING_NO_COUNTING
bool AllocationCounter::available() { return false; }
#else
bool AllocationCounter::available() { return true; }

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form must report failure as null, so the bad_alloc ends here.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t align) { return allocateAligned (size, align); }
void* operator new[] (std::size_t size, std::align_val_t align) { return allocateAligned (size, align); }

// free() takes back memory from both malloc and aligned_alloc, so every delete form can share it.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

AllocationCounter::AllocationCounter()
    : startCount (allocations.load()), wasCounting (countingHere)
{
    countingHere = true;
}

AllocationCounter::~AllocationCounter()
{
    // Restored, not cleared: an inner counter's end leaves an outer one on the same thread
    // counting.
    countingHere = wasCounting;
}

long long AllocationCounter::count() const
{
    return allocations.load() - startCount;
}
