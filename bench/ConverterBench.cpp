// The converter that plays takes recorded at another rate than the session:
// what it is, how true it is and what it costs.
//
//   hushling_bench converter
//
// For each common pair of rates: the passband error (the worst level of the
// difference between a converted tone and the ideal tone, relative to the
// tone, over tones up to 20 kHz or 90 % of the lower Nyquist frequency), the
// worst alias (a tone the target rate cannot hold, from just above its Nyquist
// frequency to the source's, measured as what comes out), and the CPU seconds
// one thread spends per second of mono audio.
#include "bench/BenchRegistry.h"

#include "ara/ResamplingReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <time.h>
#include <vector>

namespace
{
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

class ToneReader : public juce::AudioFormatReader
{
public:
    ToneReader (double f, double rate, long long length) : juce::AudioFormatReader (nullptr, "ToneReader"), hz (f)
    {
        sampleRate = rate;
        numChannels = 1;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int, int offset, juce::int64 start, int num) override
    {
        auto* d = reinterpret_cast<float*> (dest[0]) + offset;
        for (int i = 0; i < num; ++i)
        {
            const auto s = start + i;
            d[i] = s >= 0 && s < lengthInSamples ? (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) s / sampleRate)) : 0.0f;
        }
        return true;
    }

private:
    double hz;
};

double levelDb (double energy, double reference)
{
    return 10.0 * std::log10 (std::max (energy, 1e-30) / reference);
}

/** The error of one converted tone against the ideal, in dB under the tone. */
double toneErrorDb (double f, double from, double to)
{
    quorbleara::ResamplingReader r (new ToneReader (f, from, (long long) (3 * from)), true, to);
    const long long start = (long long) to;
    const int count = (int) to;
    std::vector<float> out ((size_t) count);
    float* d[] = { out.data() };
    r.read (d, 1, start, count);
    double error = 0.0, signal = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double want = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * f * (double) (start + i) / to);
        error += (out[(size_t) i] - want) * (out[(size_t) i] - want);
        signal += want * want;
    }
    return levelDb (error, signal);
}

/** What comes out of a tone the target cannot hold, in dB under the tone. */
double aliasDb (double f, double from, double to)
{
    quorbleara::ResamplingReader r (new ToneReader (f, from, (long long) (3 * from)), true, to);
    const int count = (int) to;
    std::vector<float> out ((size_t) count);
    float* d[] = { out.data() };
    r.read (d, 1, (long long) to, count);
    double energy = 0.0;
    for (auto v : out)
        energy += (double) v * v;
    return levelDb (energy / count, 0.125);
}
} // namespace

HUSHLING_BENCHMARK (converter, "takes at another rate: passband error, aliasing and CPU of the converter")
{
    std::printf ("converter: %s\n", quorbleara::ResamplingReader::converterName().toRawUTF8());
    std::printf ("%-18s %18s %14s %16s\n", "rates", "passband error dB", "worst alias dB", "cpu s per audio s");
    const std::pair<double, double> pairs[] = { { 44100, 48000 }, { 48000, 44100 }, { 44100, 96000 }, { 96000, 44100 },
                                                { 48000, 96000 }, { 96000, 48000 } };
    for (const auto& [from, to] : pairs)
    {
        const double band = std::min (20000.0, 0.9 * std::min (from, to) / 2.0);
        double worstError = -300.0;
        for (double f = 50.0; f <= band; f *= 1.25)
            worstError = std::max (worstError, toneErrorDb (f, from, to));
        worstError = std::max (worstError, toneErrorDb (band, from, to));

        double worstAlias = -300.0;
        if (to < from)
            for (double f = to / 2.0 * 1.02; f < from / 2.0; f *= 1.1)
                worstAlias = std::max (worstAlias, aliasDb (f, from, to));

        // CPU: a minute of noise-like material read in blocks as the
        // read-ahead does.
        quorbleara::ResamplingReader r (new ToneReader (1234.5, from, (long long) (60 * from)), true, to);
        std::vector<float> out (8192);
        float* d[] = { out.data() };
        const double t0 = threadCpuSeconds();
        for (long long pos = 0; pos < r.lengthInSamples; pos += 8192)
            r.read (d, 1, pos, 8192);
        const double cpu = (threadCpuSeconds() - t0) / 60.0;

        char rates[32];
        std::snprintf (rates, sizeof (rates), "%.1f -> %.1f kHz", from / 1000.0, to / 1000.0);
        if (to < from)
            std::printf ("%-18s %18.1f %14.1f %16.5f\n", rates, worstError, worstAlias, cpu);
        else
            std::printf ("%-18s %18.1f %14s %16.5f\n", rates, worstError, "n/a", cpu);
    }
    return 0;
}
