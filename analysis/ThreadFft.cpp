#include "analysis/ThreadFft.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace quorble::detail
{
juce::dsp::FFT& threadFft (int order)
{
    thread_local std::array<std::unique_ptr<juce::dsp::FFT>, 16> transforms;
    auto& slot = transforms[(size_t) juce::jlimit (1, 15, order)];
    if (slot == nullptr)
        slot = std::make_unique<juce::dsp::FFT> (juce::jlimit (1, 15, order));
    return *slot;
}
} // namespace quorble::detail
