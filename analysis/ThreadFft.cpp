/*
 * Keeps each thread's transforms in a thread_local array indexed by order, so that no lock is
 * needed.
 */
#include "analysis/ThreadFft.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace quorble::detail
{
namespace
{
std::array<std::unique_ptr<juce::dsp::FFT>, 16>& transforms()
{
    thread_local std::array<std::unique_ptr<juce::dsp::FFT>, 16> perThread;
    return perThread;
}
} // namespace

juce::dsp::FFT& threadFft (int order)
{
    // Slot and transform use the same limited order: 20 gives the transform of order 15, and slot
    // 0 stays empty.
    auto& slot = transforms()[(size_t) juce::jlimit (1, 15, order)];
    if (slot == nullptr)
        slot = std::make_unique<juce::dsp::FFT> (juce::jlimit (1, 15, order));
    return *slot;
}

void releaseThreadFfts()
{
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
