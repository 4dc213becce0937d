// How long the hit analysis takes, per second of audio per track: the whole of
// `analyse` and its parts, on the synthetic kit (six mics, 60 s at 48 kHz) and,
// when found, on the drum corpus (seven mics, 79.4 s at 44.1 kHz), where it
// also scores the kept hits against the corpus's true hits (±25 ms) and says
// why each own hit was missed and each false one kept.
// A second benchmark times JUCE's FFT at the analysis sizes against FFTW
// loaded at run time, as JUCE itself would use it when built with FFTW.
//
//   hushling_bench analysis [corpus folder]
//   hushling_bench fft
#include "BenchCorpus.h"
#include "bench/BenchRegistry.h"

#include "analysis/Analyse.h"
#include "analysis/CleanPlan.h"
#include "analysis/CrossTrack.h"
#include "analysis/Measure.h"
#include "analysis/PitchFrom.h"
#include "analysis/ThreadFft.h"
#include "ara/QuorbleDocumentController.h"
#include "demo/DemoKit.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <functional>
#include <map>
#include <time.h>

namespace
{
// Counts the CPU time of the calling thread, so time spent waiting or preempted is left out, and
// so is work done on other threads. The value means something only as the difference of two calls
// on the same thread.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

/** The least CPU time of `runs` runs, in seconds. */
double timed (const std::function<void()>& work, int runs = 3)
{
    // The start value is above any real time, so the first run replaces it. The work is called
    // several times and must therefore give the same result when repeated: a callable that fills a
    // container has to clear it or build it anew.
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
    {
        const double start = threadCpuSeconds();
        work();
        best = std::min (best, threadCpuSeconds() - start);
    }
    return best;
}

/** Times `analyse` and its parts; returns the analysis. */
quorble::Analysis timeAnalysis (const Take& take)
{
    // The tracks hold pointers into the take's sample vectors, so the take must stay unchanged
    // while they are used.
    const auto tracks = take.tracks();
    // Turns seconds of CPU into milliseconds per second of one track's audio. Six tracks of 60 s
    // make 360 track seconds, so a run of 3.6 s prints as 10 ms. The take must hold samples, or
    // this divides by zero.
    const double perTrackSecond = 1000.0 / take.trackSeconds();
    std::printf ("  %s: %zu tracks, %.1f s at %.0f Hz\n", take.what.toRawUTF8(), tracks.size(),
                 take.trackSeconds() / (double) tracks.size(), take.rate);

    // Both runs assign to this variable, and the last result is what the partial timings below
    // work on and what the caller scores.
    quorble::Analysis result;
    const double whole = timed ([&] { result = quorble::analyse (tracks, {}); }, 2);
    std::printf ("    analyse                   %7.2f ms per second of audio per track (%.2f s for the take)\n",
                 whole * perTrackSecond, whole);

    const double measure = timed ([&] {
        for (const auto& t : tracks)
            quorble::detail::measure (t.samples, t.count, t.sampleRate, 100.0f);
    });
    std::printf ("    one measurement           %7.2f ms (run once or twice per pass, plus once for a snare bottom)\n",
                 measure * perTrackSecond);

    // Plans are made from the kept hits alone, so the cost depends on the verdicts that analyse
    // gave. The list of positions is built inside the timed work and counts towards the figure.
    // The tail is turned from milliseconds into samples: 100 ms at 48000 Hz is 4800.
    const double plans = timed ([&] {
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            std::vector<long long> kept;
            for (const auto& h : result[i].hits)
                if (h.verdict == quorble::kept)
                    kept.push_back (h.sample);
            const auto& s = tracks[i].settings;
            quorble::makeCleanPlan (tracks[i].samples, tracks[i].count, tracks[i].sampleRate, kept,
                                    (long long) (s.tailMs * 0.001 * tracks[i].sampleRate), s.cleanPercent, s.drum, {});
        }
    });
    std::printf ("    clean plans               %7.2f ms\n", plans * perTrackSecond);

    // Estimates a pitch for every track, reading no setting but the drum, from positions picked
    // out of the hits that analyse found.
    const double pitch = timed ([&] {
        for (size_t i = 0; i < tracks.size(); ++i)
            quorble::detail::pitchFrom (tracks[i].samples, tracks[i].count, tracks[i].sampleRate,
                                        quorble::detail::pitchPositions (result[i].hits),
                                        quorble::detail::pitchRange (tracks[i].settings.drum),
                                        quorble::detail::pitchPeakMargin (tracks[i].settings.drum));
    });
    std::printf ("    pitch estimates           %7.2f ms\n", pitch * perTrackSecond);

    // Filled by the timed work and then read by the louder-elsewhere test, so it has to be
    // declared outside. Without the clear, three runs over six tracks would leave 18 entries that
    // no longer match the tracks by index.
    std::vector<quorble::detail::Decimated> decimated;
    const double decimation = timed ([&] {
        decimated.clear();
        for (const auto& t : tracks)
            decimated.push_back (quorble::detail::decimate (t));
    });
    std::vector<float> frequencies;
    for (const auto& out : result)
        frequencies.push_back (out.pitchHz);
    // The test works on a copy, so that the result returned for scoring keeps the verdicts of the
    // full analysis.
    auto copy = result;
    const double louder = timed ([&] { quorble::detail::markLouderElsewhere (tracks, decimated, frequencies, copy); });
    std::printf ("    decimation + one louder-elsewhere test %5.2f + %.2f ms\n", decimation * perTrackSecond,
                 louder * perTrackSecond);

    // Each run starts from a fresh copy with every verdict set to kept, so that hits which analyse
    // had turned down are tested too and a run does not start from the verdicts of the one before.
    // The copying is part of the measured time.
    const double shapes = timed ([&] {
        auto c = result;
        for (auto& out : c)
            for (auto& h : out.hits)
                h.verdict = quorble::kept;
        for (size_t i = 0; i < tracks.size(); ++i)
            quorble::detail::markForeignShapes (tracks[i], c[i]);
    });
    std::printf ("    shape test of every hit   %7.2f ms\n", shapes * perTrackSecond);
    return result;
}

/** Scores the kept hits of each track against the hits it owns and says why
    each was missed or kept. */
void score (const Take& take, const quorble::Analysis& result, const std::vector<TrueHit>& truth)
{
    // Names and results are matched by index, which relies on analyse returning its entries in the
    // order of the tracks it was given.
    for (size_t i = 0; i < result.size(); ++i)
        printHitScore (take.what, take.names[i], result[i], scoreHits (take.names[i], result[i], take.rate, truth));
}
} // namespace

// The synthetic kit runs first and needs no files. A corpus that is not found ends the benchmark
// with success, so it can run on a machine without one.
HUSHLING_BENCHMARK (analysis, "analyse, per second of audio per track, on the synthetic kit and the drum corpus")
{
    {
        // The block around this part frees the rendered kit and its copy in the take before the
        // corpus is loaded.
        const auto kit = quorble::demo::DemoKit::render (48000.0, 1, 60.0);
        Take take;
        take.what = "synthetic kit, seed 1";
        take.rate = kit.sampleRate;
        for (const auto& t : kit.tracks)
        {
            // The name matters beyond the printout, because Take::tracks guesses the drum from it
            // and takes the track's settings from that guess.
            take.names.push_back (t.name);
            take.samples.push_back (t.samples);
        }
        timeAnalysis (take);
    }

    const auto corpus = findCorpus (argc > 1 ? juce::String (argv[1]) : juce::String());
    if (corpus == juce::File())
    {
        std::printf ("  drum corpus not found (give its folder, set HUSHLING_CORPUS, or put it at ../shared/corpus): skipped\n");
        return 0;
    }
    for (const char* name : { "groove", "groove-bleed12" })
    {
        const auto folder = corpus.getChildFile (name);
        Take take;
        take.what = "corpus " + juce::String (name);
        // A case without a readable track is passed over and the next one still runs. This also
        // keeps an empty take away from the division in timeAnalysis.
        if (! readCase (folder, take))
        {
            std::printf ("  %s: no readable tracks, skipped\n", take.what.toRawUTF8());
            continue;
        }
        const auto result = timeAnalysis (take);
        // If truth.csv is missing, the truth is empty: each track then owns no hits and its kept
        // hits all count as false.
        score (take, result, readTruth (folder.getChildFile ("truth.csv")));
    }
    return 0;
}

namespace
{
/** FFTW's single-precision entry points, loaded at run time as JUCE does. */
struct Fftw
{
    // Closes the library when the struct goes away, so the function pointers below and any plans
    // made through them must not be used after that.
    juce::DynamicLibrary library;
    // Plans and complex arrays are passed as void pointers, which spares the benchmark FFTW's
    // header. Nothing checks these signatures against the library, so they must agree with FFTW's
    // own declarations.
    void* (*planR2c) (int, float*, void*, unsigned) = nullptr;
    void* (*planC2c) (int, void*, void*, int, unsigned) = nullptr;
    void (*executeR2c) (void*, float*, void*) = nullptr;
    void (*executeC2c) (void*, void*, void*) = nullptr;
    void (*destroy) (void*) = nullptr;

    bool load()
    {
        // Tries the plain name first and then the versioned one, since many systems install the
        // plain name only with the development package.
        if (! library.open ("libfftw3f.so") && ! library.open ("libfftw3f.so.3"))
            return false;
        planR2c = (decltype (planR2c)) library.getFunction ("fftwf_plan_dft_r2c_1d");
        planC2c = (decltype (planC2c)) library.getFunction ("fftwf_plan_dft_1d");
        executeR2c = (decltype (executeR2c)) library.getFunction ("fftwf_execute_dft_r2c");
        executeC2c = (decltype (executeC2c)) library.getFunction ("fftwf_execute_dft");
        destroy = (decltype (destroy)) library.getFunction ("fftwf_destroy_plan");
        // A symbol that was not found is null, so success means that all five can be called. After
        // a failure none of them may be used.
        return planR2c && planC2c && executeR2c && executeC2c && destroy;
    }
};

// With the estimate flag FFTW plans without running trials and leaves the arrays untouched, so a
// plan can be made on buffers that already hold input. The unaligned flag is needed because a
// std::vector promises no SIMD alignment.
constexpr unsigned fftwUnaligned = 1u << 1, fftwEstimate = 1u << 6; // JUCE's planning flags

/** Microseconds per transform, the least of a few rounds. */
double perTransform (const std::function<void()>& transform, int repeats)
{
    // Each round times a whole batch and divides by its length, since one short transform would be
    // lost in the cost of reading the clock. A batch of 64 that takes 6.4 ms gives 100
    // microseconds. The repeat count must be above zero.
    double best = 1e30;
    for (int round = 0; round < 5; ++round)
    {
        const double start = threadCpuSeconds();
        for (int i = 0; i < repeats; ++i)
            transform();
        best = std::min (best, (threadCpuSeconds() - start) / repeats);
    }
    return best * 1e6;
}
} // namespace

HUSHLING_BENCHMARK (fft, "JUCE's FFT against FFTW at the sizes the analysis uses (orders 11, 12, 15)")
{
    Fftw fftw;
    const bool haveFftw = fftw.load();
    std::printf ("  microseconds per transform (least of 5 rounds); FFTW %s\n",
                 haveFftw ? "planned with JUCE's flags (estimate, unaligned)" : "not found: JUCE only");

    struct Use { int order; bool complex; const char* where; };
    for (auto use : { Use { 11, true, "clean plan: complex forward, one per 512 samples" },
                      Use { 12, false, "shape test: magnitudes, one per kept hit" },
                      Use { 15, false, "pitch: magnitudes, up to 40 per Auto track" } })
    {
        const int size = 1 << use.order;
        // Keeps the samples per round equal at 2^21: 1024 repeats at order 11, 512 at order 12 and
        // 64 at order 15. The floor of 20 would first matter at order 17, where the division gives
        // 16.
        const int repeats = std::max (20, (1 << 21) / size);
        // The fixed seed gives the same input on every run, and both libraries transform the same
        // values.
        juce::Random random (1);
        std::vector<float> input ((size_t) size);
        for (auto& v : input)
            v = random.nextFloat() - 0.5f;

        auto& juceFft = quorble::detail::threadFft (use.order);
        std::vector<std::complex<float>> in ((size_t) size), out ((size_t) size);
        // JUCE's magnitude transform works in place and needs room for twice as many floats as the
        // transform size.
        std::vector<float> work ((size_t) size * 2);
        for (int i = 0; i < size; ++i)
            in[(size_t) i] = { input[(size_t) i], 0.0f };

        const double juceUs = use.complex
            ? perTransform ([&] { juceFft.perform (in.data(), out.data(), false); }, repeats)
            : perTransform ([&] {
                  // The transform overwrites its input with magnitudes, so the input is copied
                  // back before every repeat; otherwise it would transform its own output. The
                  // FFTW real transform below makes the same copy, which keeps the two figures
                  // comparable.
                  std::copy (input.begin(), input.end(), work.begin());
                  juceFft.performFrequencyOnlyForwardTransform (work.data(), true);
              }, repeats);
        std::printf ("  order %2d  %-50s JUCE %8.1f", use.order, use.where, juceUs);

        if (haveFftw)
        {
            // The -1 is FFTW's sign for a forward transform, matching the false passed to JUCE's
            // perform.
            void* c2c = fftw.planC2c (size, in.data(), out.data(), -1, fftwUnaligned | fftwEstimate);
            void* r2c = fftw.planR2c (size, work.data(), out.data(), fftwUnaligned | fftwEstimate);
            const double c2cUs = perTransform ([&] { fftw.executeC2c (c2c, in.data(), out.data()); }, repeats);
            // JUCE's figure includes the magnitudes at orders 12 and 15, so FFTW's real transform
            // has to compute them there as well. It yields size / 2 + 1 bins, which is 2049 at
            // order 12.
            const bool magnitudes = ! use.complex;
            const double r2cUs = perTransform ([&] {
                std::copy (input.begin(), input.end(), work.begin());
                fftw.executeR2c (r2c, work.data(), out.data());
                if (magnitudes)
                    for (int i = 0; i <= size / 2; ++i)
                        work[(size_t) i] = std::abs (out[(size_t) i]);
            }, repeats);
            std::printf ("   FFTW complex %7.1f   FFTW real%s %7.1f", c2cUs, use.complex ? "" : "+magnitudes", r2cUs);
            // Plans have to be destroyed while the library is still loaded, that is before the
            // Fftw object leaves scope.
            fftw.destroy (c2c);
            fftw.destroy (r2c);
        }
        std::printf ("\n");
    }
    return 0;
}
