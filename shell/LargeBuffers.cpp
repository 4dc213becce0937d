#include "shell/LargeBuffers.h"

#include <cstdint>

#if defined(__linux__)
 #include <sys/mman.h>
#endif
#if defined(__GLIBC__)
 #include <malloc.h>
#endif

namespace quorble
{
void preferHugePages (void* data, size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t hugePage = 2u << 20;
    const auto start = reinterpret_cast<uintptr_t> (data);
    const auto first = (start + hugePage - 1) & ~(hugePage - 1);
    const auto last = (start + bytes) & ~(hugePage - 1);
    if (data != nullptr && last > first)
        (void) madvise (reinterpret_cast<void*> (first), last - first, MADV_HUGEPAGE);
#else
    (void) data;
    (void) bytes;
#endif
}

void keepFreedMemoryForReuse() noexcept
{
#if defined(__GLIBC__)
    (void) mallopt (M_MMAP_THRESHOLD, 4 << 20);
    (void) mallopt (M_TRIM_THRESHOLD, 64 << 20);
#endif
}
} // namespace quorble
