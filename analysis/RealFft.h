#pragma once

#include <complex>
#include <cstddef>

namespace quorble::detail
{
/** A transform of 2^order real samples (order 1 to 15) with FFTW, in buffers
    of its own aligned for FFTW's vector code: fill `samples()`, `forward()`
    gives the size / 2 + 1 bins up to half the rate in `bins()`; `inverse()`
    turns the bins back into samples, times size (the bins are used up).

    Plans are made once per size for the whole process, under a lock (FFTW's
    planner is not thread-safe), and never planned again; running them is
    safe from any thread. So a transform is made off the audio thread, and
    from then on `forward` and `inverse` neither allocate, lock nor plan.
    One transform serves one thread at a time. */
class RealFft
{
public:
    explicit RealFft (int order);
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int size() const noexcept { return n; }
    float* samples() noexcept { return time; }
    std::complex<float>* bins() noexcept { return spectrum; }

    void forward() noexcept;
    void inverse() noexcept;

    struct Plans;

private:
    int n;
    const Plans& plans;
    float* time;
    std::complex<float>* spectrum;
};
} // namespace quorble::detail
