/*
 * Keeps one transform per order for each thread, made on demand, so callers need no lock, but two
 * users of one order on a thread share its buffers.
 */
#include "analysis/ThreadFft.h"

#include <algorithm>
#include <array>
#include <memory>

namespace quorble::detail
{
namespace
{
std::array<std::unique_ptr<RealFft>, 16>& transforms()
{
    thread_local std::array<std::unique_ptr<RealFft>, 16> perThread;
    return perThread;
}
} // namespace

RealFft& threadFft (int order)
{
    order = std::clamp (order, 1, 15);
    auto& slot = transforms()[(size_t) order];
    if (slot == nullptr)
        slot = std::make_unique<RealFft> (order);
    return *slot;
}

void releaseThreadFfts()
{
    // References handed out by threadFft on this thread dangle from here on.
    for (auto& t : transforms())
        t.reset();
}

int threadFftCount()
{
    int held = 0;
    for (const auto& t : transforms())
        held += t != nullptr ? 1 : 0;
    return held;
}
} // namespace quorble::detail
