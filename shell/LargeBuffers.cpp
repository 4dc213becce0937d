/*
 * Sets three glibc malloc options for the whole process; with any other C library it does nothing.
 */
#include "shell/LargeBuffers.h"

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

namespace quorble
{
void setUpMemoryForWholeTakes() noexcept
{
#if defined(__GLIBC__)
    (void) mallopt (M_ARENA_MAX, 1);
    (void) mallopt (M_MMAP_THRESHOLD, 4 << 20);
    (void) mallopt (M_TRIM_THRESHOLD, 64 << 20);
#endif
}
} // namespace quorble
