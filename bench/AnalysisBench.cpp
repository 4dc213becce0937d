// How long the hit analysis takes, per second of audio per track: the whole of
// `analyse` and its parts, on the synthetic kit (six mics, 60 s at 48 kHz) and,
// when found, on the drum corpus (seven mics, 79.4 s at 44.1 kHz), where it
// also scores the kept hits against the corpus's true hits (±25 ms) and says
// why each own hit was missed and each false one kept.
// A second benchmark times the analysis's and the applier's transforms
// (aligned, real, planned once) at their sizes against FFTW planned as JUCE's
// FFT plans it (for unaligned arrays, which turns FFTW's vector code off).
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
#include "analysis/RealFft.h"
#include "ara/QuorbleDocumentController.h"
#include "demo/DemoKit.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <functional>
#include <map>
#include <time.h>

namespace
{
// Counts only the CPU time of the calling thread, so waiting, sleeping and work done on other
// threads do not show in the figures. Only differences between two calls mean anything.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

/** The least CPU time of `runs` runs, in seconds. */
double timed (const std::function<void()>& work, int runs = 3)
{
    // Starts above any real time so that the first run replaces it. With `runs` at zero this value
    // comes back unchanged.
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
    {
        // The work runs several times in a row, so a callback that fills a container has to clear
        // or replace it itself.
        const double start = threadCpuSeconds();
        work();
        best = std::min (best, threadCpuSeconds() - start);
    }
    return best;
}

/** Times `analyse` and its parts; returns the analysis. */
quorble::Analysis timeAnalysis (const Take& take)
{
    const auto tracks = take.tracks();
    // Turns CPU seconds for the whole take into milliseconds per second of audio per track. Six
    // tracks of 60 s make 360 track seconds, so a run of 0.36 s prints as 1.00 ms. The take must
    // hold audio, as its length and its track count are both divisors here and in the heading.
    const double perTrackSecond = 1000.0 / take.trackSeconds();
    std::printf ("  %s: %zu tracks, %.1f s at %.0f Hz\n", take.what.toRawUTF8(), tracks.size(),
                 take.trackSeconds() / (double) tracks.size(), take.rate);

    quorble::Analysis result;
    // The parts timed below read their hits, verdicts and pitches from this result, so it has to
    // be filled first. Its entries are matched to `tracks` by index.
    const double whole = timed ([&] { result = quorble::analyse (tracks, {}); }, 2);
    std::printf ("    analyse                   %7.2f ms per second of audio per track (%.2f s for the take)\n",
                 whole * perTrackSecond, whole);

    const double measure = timed ([&] {
        for (const auto& t : tracks)
            quorble::detail::measure (t.samples, t.count, t.sampleRate, 100.0f);
    });
    std::printf ("    one measurement           %7.2f ms (run once or twice per pass, plus once for a snare bottom)\n",
                 measure * perTrackSecond);

    // Collecting the kept positions happens inside the timed block, so that small cost is part of
    // the figure.
    const double plans = timed ([&] {
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            std::vector<long long> kept;
            for (const auto& h : result[i].hits)
                if (h.verdict == quorble::kept)
                    kept.push_back (h.sample);
            const auto& s = tracks[i].settings;
            // The tail is converted from milliseconds to samples: 100 ms at 48000 Hz becomes 4800.
            quorble::makeCleanPlan (tracks[i].samples, tracks[i].count, tracks[i].sampleRate, kept,
                                    (long long) (s.tailMs * 0.001 * tracks[i].sampleRate), s.cleanPercent, s.drum, {});
        }
    });
    std::printf ("    clean plans               %7.2f ms\n", plans * perTrackSecond);

    // Choosing the positions, the range and the margin is timed together with the estimate itself,
    // since the three calls are made as its arguments.
    const double pitch = timed ([&] {
        for (size_t i = 0; i < tracks.size(); ++i)
            quorble::detail::pitchFrom (tracks[i].samples, tracks[i].count, tracks[i].sampleRate,
                                        quorble::detail::pitchPositions (result[i].hits),
                                        quorble::detail::pitchRange (tracks[i].settings.drum),
                                        quorble::detail::pitchPeakMargin (tracks[i].settings.drum));
    });
    std::printf ("    pitch estimates           %7.2f ms\n", pitch * perTrackSecond);

    std::vector<quorble::detail::Decimated> decimated;
    const double decimation = timed ([&] {
        // The block runs three times. Without clearing, six tracks would leave 18 entries, and the
        // louder-elsewhere test below, which takes this list beside `tracks`, would get lists of
        // different lengths.
        decimated.clear();
        for (const auto& t : tracks)
            decimated.push_back (quorble::detail::decimate (t));
    });
    std::vector<float> frequencies;
    for (const auto& out : result)
        frequencies.push_back (out.pitchHz);
    // The test is handed a copy so that the returned result stays as `analyse` left it for
    // scoring. Its three runs share this one copy.
    auto copy = result;
    const double louder = timed ([&] { quorble::detail::markLouderElsewhere (tracks, decimated, frequencies, copy); });
    std::printf ("    decimation + one louder-elsewhere test %5.2f + %.2f ms\n", decimation * perTrackSecond,
                 louder * perTrackSecond);

    // Each run starts from a fresh copy with every verdict set back to kept, so hits rejected
    // earlier are put to the shape test too. Copying and resetting count in the time.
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
    // Names and analysis results belong together by index, in the order in which the take was
    // filled.
    for (size_t i = 0; i < result.size(); ++i)
        printHitScore (take.what, take.names[i], result[i], scoreHits (take.names[i], result[i], take.rate, truth));
}
} // namespace

// The synthetic kit is only timed, while the corpus cases are timed and scored. A missing corpus
// or an unreadable case is reported and skipped, and the benchmark still returns 0.
HUSHLING_BENCHMARK (analysis, "analyse, per second of audio per track, on the synthetic kit and the drum corpus")
{
    {
        const auto kit = quorble::demo::DemoKit::render (48000.0, 1, 60.0);
        Take take;
        take.what = "synthetic kit, seed 1";
        take.rate = kit.sampleRate;
        for (const auto& t : kit.tracks)
        {
            // Names and samples are pushed as a pair because `Take` relates them by index. One
            // rate serves all tracks.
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
        // Skipping here also keeps a take without tracks away from `timeAnalysis`, which divides
        // by the track count and length.
        if (! readCase (folder, take))
        {
            std::printf ("  %s: no readable tracks, skipped\n", take.what.toRawUTF8());
            continue;
        }
        const auto result = timeAnalysis (take);
        // If truth.csv is missing or empty the truth list is empty, so each track owns no hits and
        // all its kept hits are scored as false.
        score (take, result, readTruth (folder.getChildFile ("truth.csv")));
    }
    return 0;
}

namespace
{
/** Microseconds per transform, the least of a few rounds. */
double perTransform (const std::function<void()>& transform, int repeats)
{
    // A round times the whole loop and divides by `repeats`, because one transform is short
    // against the cost of reading the clock. A round of 1024 repeats taking 0.01024 s gives 10
    // microseconds. `repeats` must be above zero.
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

HUSHLING_BENCHMARK (fft, "the transforms at the sizes the analysis and the applier use, against FFTW planned as JUCE plans it")
{
    std::printf ("  microseconds per transform (least of 5 rounds); JUCE's way: FFTW planned for unaligned arrays\n");

    struct Use { int order; bool pair; const char* where; };
    for (auto use : { Use { 11, true, "clean applier: forward and back, per cleaned frame" },
                      Use { 11, false, "clean plan: forward, per open frame" },
                      Use { 12, false, "shape test: forward, per kept hit" },
                      Use { 15, false, "pitch: forward, up to 40 per Auto track" } })
    {
        const int size = 1 << use.order;
        // Gives each size about the same number of samples to work through: order 11 is 2048
        // samples and 1024 repeats, order 15 is 32768 samples and 64 repeats. The floor of 20
        // would first matter at order 17.
        const int repeats = std::max (20, (1 << 21) / size);
        // The fixed seed gives the same noise, between -0.5 and 0.5, on each run of the benchmark.
        juce::Random random (1);
        std::vector<float> input ((size_t) size);
        for (auto& v : input)
            v = random.nextFloat() - 0.5f;

        // As JUCE's FFT runs on FFTW: the applier's pair complex, the rest real.
        std::vector<std::complex<float>> in ((size_t) size), out ((size_t) size);
        // The real transform works in place and writes size / 2 + 1 complex values, which is two
        // floats more than its input. Twice the size leaves ample room.
        std::vector<float> work ((size_t) size * 2);
        for (int i = 0; i < size; ++i)
            in[(size_t) i] = { input[(size_t) i], 0.0f };
        auto* cin = reinterpret_cast<fftwf_complex*> (in.data());
        auto* cout = reinterpret_cast<fftwf_complex*> (out.data());
        // With FFTW_ESTIMATE the planner does not touch the arrays, so the samples already placed
        // in `in` survive the planning below.
        const auto flags = FFTW_UNALIGNED | FFTW_ESTIMATE;
        fftwf_plan c2cForward = fftwf_plan_dft_1d (size, cin, cout, FFTW_FORWARD, flags);
        fftwf_plan c2cInverse = fftwf_plan_dft_1d (size, cout, cin, FFTW_BACKWARD, flags);
        fftwf_plan r2c = fftwf_plan_dft_r2c_1d (size, work.data(), reinterpret_cast<fftwf_complex*> (work.data()), flags);
        const double juceUs = use.pair
            ? perTransform ([&] { fftwf_execute_dft (c2cForward, cin, cout); fftwf_execute_dft (c2cInverse, cout, cin); }, repeats)
            : perTransform ([&] {
                  // The transform overwrites its own input, so the samples are copied in again
                  // before each repeat, and the copy is part of the time.
                  std::copy (input.begin(), input.end(), work.begin());
                  fftwf_execute_dft_r2c (r2c, work.data(), reinterpret_cast<fftwf_complex*> (work.data()));
              }, repeats);
        fftwf_destroy_plan (c2cForward);
        fftwf_destroy_plan (c2cInverse);
        fftwf_destroy_plan (r2c);

        // Built outside the timed callback, like the FFTW plans above, so neither side is charged
        // for its setup.
        quorble::detail::RealFft fft (use.order);
        const double oursUs = perTransform ([&] {
            std::copy (input.begin(), input.end(), fft.samples());
            fft.forward();
            if (use.pair)
                fft.inverse();
        }, repeats);
        std::printf ("  order %2d  %-52s JUCE's way %8.1f   ours %8.1f\n", use.order, use.where, juceUs, oursUs);
    }
    return 0;
}
