/*
 * Advises the kernel to use huge pages for the whole ones inside a buffer, and tunes the glibc
 * heap so its first large growth gets the same advice; elsewhere both functions do nothing.
 */
#include "shell/LargeBuffers.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
 #include <sys/mman.h>
#endif
#if defined(__GLIBC__)
 #include <malloc.h>
 #include <unistd.h>
#endif

namespace quorble
{
void preferHugePages (void* data, size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t hugePage = 2u << 20;
    const auto start = reinterpret_cast<uintptr_t> (data);
    // Rounds the start up and the end down: 6 MB beginning at 3 MB gives 4 to 8 MB. A buffer
    // without a whole huge page gives last <= first and is skipped.
    const auto first = (start + hugePage - 1) & ~(hugePage - 1);
    const auto last = (start + bytes) & ~(hugePage - 1);
    if (data != nullptr && last > first)
        (void) madvise (reinterpret_cast<void*> (first), last - first, MADV_HUGEPAGE);
#else
    (void) data;
    (void) bytes;
#endif
}

void setUpMemoryForWholeTakes() noexcept
{
#if defined(__GLIBC__)
    (void) mallopt (M_ARENA_MAX, 1);
    (void) mallopt (M_MMAP_THRESHOLD, 4 << 20);
    (void) mallopt (M_TRIM_THRESHOLD, 64 << 20);

 #if defined(__linux__) && defined(MADV_HUGEPAGE)
    // The heap grows by a large step now (untouched, it costs address space
    // only), and that step is marked for huge pages.
    constexpr int step = 256 << 20;
    (void) mallopt (M_TOP_PAD, step);
    void* const before = sbrk (0);
    if (void* grow = std::malloc (1 << 20))
    {
        // Read before the free, which may shrink the heap again. An unchanged end means nothing
        // grew, so nothing is marked.
        void* const after = sbrk (0);
        std::free (grow);
        if (before != (void*) -1 && after != (void*) -1 && after > before)
            preferHugePages (before, (size_t) (static_cast<char*> (after) - static_cast<char*> (before)));
    }
 #endif
#endif
}
} // namespace quorble
