#include "analysis/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace quorble::detail
{
struct RealFft::Plans
{
    fftwf_plan forward = nullptr, inverse = nullptr;
};

namespace
{
/** The plans of every size made so far, for as long as the process lives:
    a transform on a thread that outlives the statics may still run them. */
const RealFft::Plans& plansFor (int n)
{
    static std::mutex planning;
    static std::array<RealFft::Plans*, 16> made {};

    int order = 0;
    while ((1 << order) < n)
        ++order;

    const std::lock_guard<std::mutex> guard (planning);
    auto*& slot = made[(size_t) order];
    if (slot == nullptr)
    {
        // FFTW's planner is one per process, shared with whatever else plans
        // in it (another plug-in of the host): this makes FFTW itself hold
        // every planner call of the process under one lock.
        static const bool planningLocked = (fftwf_make_planner_thread_safe(), true);
        (void) planningLocked;

        // Planned on arrays from FFTW's own allocator, as every transform's
        // are: a plan then runs on any of them with the vector code, which
        // FFTW turns off for a plan made to run on unaligned arrays.
        auto* time = fftwf_alloc_real ((size_t) n);
        auto* bins = fftwf_alloc_complex ((size_t) n / 2 + 1);
        // Estimated, not measured: the same plan on every run, so the same
        // results to the last bit.
        auto* plans = new RealFft::Plans();
        plans->forward = fftwf_plan_dft_r2c_1d (n, time, bins, FFTW_ESTIMATE);
        plans->inverse = fftwf_plan_dft_c2r_1d (n, bins, time, FFTW_ESTIMATE);
        fftwf_free (time);
        fftwf_free (bins);
        slot = plans;
    }
    return *slot;
}
} // namespace

RealFft::RealFft (int order)
    : n (1 << std::clamp (order, 1, 15)),
      plans (plansFor (n)),
      time (fftwf_alloc_real ((size_t) n)),
      spectrum (reinterpret_cast<std::complex<float>*> (fftwf_alloc_complex ((size_t) n / 2 + 1)))
{
    std::fill (time, time + n, 0.0f);
    std::fill (spectrum, spectrum + n / 2 + 1, std::complex<float> {});
}

RealFft::~RealFft()
{
    fftwf_free (time);
    fftwf_free (spectrum);
}

void RealFft::forward() noexcept
{
    fftwf_execute_dft_r2c (plans.forward, time, reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFft::inverse() noexcept
{
    fftwf_execute_dft_c2r (plans.inverse, reinterpret_cast<fftwf_complex*> (spectrum), time);
}
} // namespace quorble::detail
