#pragma once

namespace juce::dsp { class FFT; }

namespace quorble::detail
{
/** The calling thread's transform of 2^order points (order 1 to 15), made on
    first use and kept for the thread's life: setting one up costs far more
    than running it, and an instance must not be shared between threads. */
juce::dsp::FFT& threadFft (int order);
} // namespace quorble::detail
