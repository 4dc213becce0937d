#pragma once

// A take recorded at another rate than the session, read at the session's
// rate.
//
// ARA hands a plug-in each audio source at the rate it was recorded at and
// leaves any conversion to it: takes at 44.1 kHz in a 48 kHz session are
// everyday. ResamplingReader presents a source reader at another rate, with
// random access, so that everything above it (the analysis, the renderer's
// read-ahead, the clean applier) counts samples at one rate on one time line.
//
// The conversion is libsoxr's high-quality linear-phase filter with its
// passband widened to 95 % of the lower Nyquist frequency, so a 44.1 kHz
// take keeps everything to 20 kHz: `hushling_bench converter` measures the
// passband error below -70 dB there and aliasing below -130 dB. Random access stays exact:
// output sample n is always computed from the same input samples, because
// the output is made in chunks that start where an output sample falls
// exactly on an input sample, each converted with enough of the audio on
// either side that the filter never sees the chunk's edge. So a read of any
// range equals that range of one conversion of the whole source.
//
// Reads allocate nothing once the reader is made, but they convert: call
// them from a reading thread or a job, never an audio thread.

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>
#include <vector>

namespace quorbleara
{
class ResamplingReader : public juce::AudioFormatReader
{
public:
    /** Reads `source` (which it owns when `owned`) at `targetRate`. Rates are
        taken to the nearest whole hertz. */
    ResamplingReader (juce::AudioFormatReader* source, bool owned, double targetRate);
    ~ResamplingReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    juce::AudioFormatReader* getSource() const noexcept { return source; }

    /** Whether two rates need a conversion (they differ by more than half a
        hertz). */
    static bool needsConversion (double a, double b) noexcept;

    /** The libsoxr quality the reader converts with, for the benchmark. */
    static juce::String converterName();

private:
    bool convertChunk (long long chunk);

    juce::AudioFormatReader* source;
    std::unique_ptr<juce::AudioFormatReader> ownedSource;
    struct Soxr;
    std::unique_ptr<Soxr> soxr;

    long long outPerGrid = 1, inPerGrid = 1; // output and input samples of one exact step
    long long chunkOut = 0, chunkIn = 0;     // samples of one chunk
    long long padIn = 0, padOut = 0;         // context read on either side of a chunk
    int channels = 0;

    std::vector<float> input, output;        // per channel, one after the other
    std::vector<float*> inputPointers, outputPointers;
    std::vector<const float*> inputCursor;
    std::vector<float*> outputCursor;
    static constexpr long long noChunk = std::numeric_limits<long long>::min();
    long long cachedChunk = noChunk;
};
} // namespace quorbleara
