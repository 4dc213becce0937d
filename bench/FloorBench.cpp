// The least any tool that gates a case's files must spend: decoding its files,
// encoding as many outputs, and one 2048-point real transform every 512
// samples over all of it (what a spectral look at the audio costs at the
// least). Each part spread over the CPUs the process may use, a file to a
// thread, as the tool spreads its tracks.
//
//   hushling_bench floor [--case DIR] [--flac-level N]
//
// DIR holds the files (or a corpus case, whose mix/ folder is taken; default:
// the corpus's groove). The outputs are encoded as FLAC at level N (default 5,
// what the tool writes) at each file's own bit depth, into memory.
#include "BenchCorpus.h"
#include "bench/BenchRegistry.h"

#include "analysis/RealFft.h"
#include "ara/WorkerPool.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace
{
double processCpuSeconds()
{
    rusage r {};
    getrusage (RUSAGE_SELF, &r);
    return (double) r.ru_utime.tv_sec + 1e-6 * (double) r.ru_utime.tv_usec + (double) r.ru_stime.tv_sec
         + 1e-6 * (double) r.ru_stime.tv_usec;
}

struct Part
{
    double wall = 0.0, cpu = 0.0;
};

/** Runs body(i) for every file over the pool; its wall and CPU seconds. */
Part timed (quorbleara::WorkerPool& pool, size_t count, const std::function<void (size_t)>& body)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processCpuSeconds();
    pool.forEach (count, body);
    return { std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), processCpuSeconds() - cpu };
}
} // namespace

HUSHLING_BENCHMARK (floor, "the least a gate of a case's files costs: decoding them, encoding as many, a transform every 512 samples")
{
    juce::File folder;
    int level = 5;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String key (argv[i]), value (argv[i + 1]);
        if (key == "--case")
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (key == "--flac-level")
            level = value.getIntValue();
    }
    if (folder == juce::File())
    {
        const auto corpus = findCorpus();
        if (corpus == juce::File())
        {
            std::printf ("  drum corpus not found and no --case given: skipped\n");
            return 0;
        }
        folder = corpus.getChildFile ("groove");
    }
    if (folder.getChildFile ("mix").isDirectory())
        folder = folder.getChildFile ("mix");
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.flac;*.wav;*.aif;*.aiff");
    files.sort();
    if (files.isEmpty())
    {
        std::printf ("  no audio files in %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    const auto n = (size_t) files.size();
    std::vector<juce::AudioBuffer<float>> decoded (n);
    std::vector<int> bits (n, 24);
    std::vector<double> rates (n, 44100.0);
    std::vector<size_t> bytes (n, 0);
    quorbleara::WorkerPool pool (quorbleara::WorkerPool::cpus());

    const auto decode = timed (pool, n, [&] (size_t i)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (files[(int) i]));
        if (reader == nullptr)
            return;
        decoded[i].setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&decoded[i], 0, decoded[i].getNumSamples(), 0, true, true);
        bits[i] = (int) reader->bitsPerSample;
        rates[i] = reader->sampleRate;
    });

    const auto encode = timed (pool, n, [&] (size_t i)
    {
        juce::FlacAudioFormat flac;
        auto* stream = new juce::MemoryOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, rates[i], (unsigned) decoded[i].getNumChannels(),
                                                                            juce::jmin (24, bits[i]), {}, level));
        if (writer == nullptr)
        {
            delete stream;
            return;
        }
        // In blocks, as a renderer hands them over.
        for (int at = 0; at < decoded[i].getNumSamples(); at += 4096)
            writer->writeFromAudioSampleBuffer (decoded[i], at, std::min (4096, decoded[i].getNumSamples() - at));
        writer->flush();
        bytes[i] = stream->getDataSize();
    });

    const auto transforms = timed (pool, n, [&] (size_t i)
    {
        quorble::detail::RealFft fft (11);
        for (int c = 0; c < decoded[i].getNumChannels(); ++c)
        {
            const float* x = decoded[i].getReadPointer (c);
            for (int start = 0; start + 2048 <= decoded[i].getNumSamples(); start += 512)
            {
                std::copy_n (x + start, 2048, fft.samples());
                fft.forward();
            }
        }
    });

    double seconds = 0.0;
    size_t encoded = 0;
    for (size_t i = 0; i < n; ++i)
    {
        seconds += decoded[i].getNumSamples() / rates[i];
        encoded += bytes[i];
    }
    std::printf ("  %d files, %.1f s of audio in all, %d CPUs; FLAC level %d, %.1f MB written\n", (int) n, seconds, pool.threads(), level,
                 (double) encoded / 1e6);
    std::printf ("  decode     %.3f s wall  %.3f s CPU\n", decode.wall, decode.cpu);
    std::printf ("  encode     %.3f s wall  %.3f s CPU\n", encode.wall, encode.cpu);
    std::printf ("  transforms %.3f s wall  %.3f s CPU\n", transforms.wall, transforms.cpu);
    std::printf ("floor files=%d cpus=%d level=%d decode_wall=%.4f decode_cpu=%.4f encode_wall=%.4f encode_cpu=%.4f fft_wall=%.4f fft_cpu=%.4f "
                 "total_wall=%.4f total_cpu=%.4f bytes=%zu\n",
                 (int) n, pool.threads(), level, decode.wall, decode.cpu, encode.wall, encode.cpu, transforms.wall, transforms.cpu,
                 decode.wall + encode.wall + transforms.wall, decode.cpu + encode.cpu + transforms.cpu, encoded);
    return 0;
}
