// How much CPU the clean applier takes per second of mono audio at 44.1 kHz,
// with a 49-band plan that changes every band in every frame (the most it ever
// does), at three block sizes. Also counts the frames computed per 512
// samples, which the frame cache should hold at one.
//
//   hushling_bench applier
#include "bench/BenchRegistry.h"

#include "analysis/CleanPlan.h"
#include "render/CleanApplier.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <time.h>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
// Together with the rate this gives 1,323,000 samples for each run.
constexpr long long seconds = 30;

// CPU time of the calling thread, without the time it spends waiting. Only the difference between
// two calls is of use.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

// Serves noise from memory, so no disk access enters the timing, and counts the read calls. The
// benchmark prints that count as frames computed, which holds as long as the applier makes one
// read per frame.
struct NoiseSource : quorble::SampleSource
{
    std::vector<float> samples;
    long long reads = 0;

    bool read (long long start, int count, float* const* outputs) override
    {
        ++reads;
        // A range that leaves the samples is refused as a whole and the output is left untouched;
        // nothing is padded with zeros.
        if (start < 0 || start + count > (long long) samples.size())
            return false;
        std::copy_n (samples.begin() + start, count, outputs[0]);
        return true;
    }
};

quorble::CleanPlan everyBandEveryFrame (long long count)
{
    quorble::CleanPlan plan;
    plan.bandEdges = quorble::detail::cleanBandEdges();
    // There is one more edge than there are bands, so 50 edges give 49 bands. A band runs from its
    // edge up to, but not including, the next: edges 10 and 14 cover bins 10 to 13, with the
    // centre at 11.5.
    plan.bandCount = (int32_t) plan.bandEdges.size() - 1;
    for (int k = 0; k < plan.bandCount; ++k)
        plan.bandCentres.push_back ((float) (plan.bandEdges[(size_t) k] + plan.bandEdges[(size_t) k + 1] - 1) / 2.0f);
    // One frame per 512 samples, with 2048 samples added to the length. For 1,323,000 samples this
    // gives 2587 + 1 = 2588 frames, and so 126,812 gains.
    plan.frameCount = (count + 2048) / 512 + 1;

    std::mt19937 random (2);
    std::uniform_real_distribution<float> gain (0.25f, 1.0f);
    plan.gains.resize ((size_t) (plan.frameCount * plan.bandCount));
    for (auto& g : plan.gains)
        g = gain (random);
    return plan;
}
} // namespace

HUSHLING_BENCHMARK (applier, "clean applier CPU per second of mono audio at 44.1 kHz, plan active throughout")
{
    NoiseSource source;
    source.samples.resize ((size_t) (seconds * (long long) sampleRate));
    std::mt19937 random (1);
    std::uniform_real_distribution<float> value (-0.5f, 0.5f);
    for (auto& x : source.samples)
        x = value (random);
    const auto count = (long long) source.samples.size();
    const auto plan = everyBandEveryFrame (count);

    std::printf ("clean applier: %lld s of mono noise at %.0f Hz, %d-band plan changing every band of every frame\n",
                 seconds, sampleRate, (int) plan.bandCount);

    for (int blockSize : { 64, 256, 1024 })
    {
        std::vector<float> out ((size_t) blockSize);
        float* outputs[] { out.data() };
        double best = 1e9;
        long long reads = 0;
        bool ok = true;

        // The least of three runs: the figure least disturbed by the machine.
        for (int run = 0; run < 3; ++run)
        {
            // A new applier for each run, so that frames kept from the run before cannot make this
            // one cheaper.
            quorble::CleanApplier applier;
            source.reads = 0;
            const double before = threadCpuSeconds();
            for (long long start = 0; start < count; start += blockSize)
            {
                // The last block is shorter when the length is no multiple of the block size: with
                // blocks of 1024 it has 1016 samples.
                const int n = (int) std::min<long long> (blockSize, count - start);
                // The call stands before the old flag on purpose. The other way round, one failure
                // would skip all later calls and make the time look too short.
                ok = applier.process (plan, &plan, source, 1, count, start, n, outputs) && ok;
            }
            best = std::min (best, threadCpuSeconds() - before);
            reads = source.reads;
        }

        // A best run of 0.3 s over 30 s of audio prints as 10 ms per second, or 1 % of a core.
        std::printf ("  %4d-sample blocks: %.2f ms CPU per second of audio (%.2f %% of one core), "
                     "%.3f frames computed per 512 samples%s\n",
                     blockSize, 1000.0 * best / (double) seconds, 100.0 * best / (double) seconds,
                     (double) reads / ((double) count / 512.0), ok ? "" : ", READ FAILED");
        if (! ok)
            return 1;
    }
    return 0;
}
