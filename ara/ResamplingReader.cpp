/*
 * Presents an audio reader at another sample rate, converting with libsoxr on demand. The
 * constructor works out a grid on which both rates meet at whole samples and sizes the buffers;
 * readSamples then splits each request into fixed chunks, and convertChunk fills the output buffer
 * for one chunk with context on both sides. Only the last converted chunk is kept, so reading in
 * order is cheap and jumping about costs a conversion each time. Reads share the buffers, the
 * converter and the cached chunk, so calls on one reader must not overlap.
 */
#include "ara/ResamplingReader.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorbleara
{
namespace
{
// Each chunk is at least this many output samples: the context converted
// around it costs about a quarter of that.
constexpr long long chunkTargetOut = 32768;

// The context on either side of a chunk, in input samples: well beyond the
// half length of the high-quality filter at any ratio between 0.25 and 4.
constexpr long long minimumPadIn = 4096;

long long wholeHertz (double rate)
{
    // At least 1, so the gcd and the divisions by these rates never meet a zero.
    return std::max (1LL, (long long) std::llround (rate));
}
} // namespace

struct ResamplingReader::Soxr
{
    soxr_t handle = nullptr;
    ~Soxr()
    {
        if (handle != nullptr)
            soxr_delete (handle);
    }
};

bool ResamplingReader::needsConversion (double a, double b) noexcept
{
    return std::abs (a - b) > 0.5;
}

juce::String ResamplingReader::converterName()
{
    return juce::String ("libsoxr ") + SOXR_THIS_VERSION_STR + ", high quality (20-bit), linear phase, passband to 95 % of Nyquist";
}

ResamplingReader::ResamplingReader (juce::AudioFormatReader* sourceReader, bool owned, double targetRate)
    : juce::AudioFormatReader (nullptr, "ResamplingReader"), source (sourceReader)
{
    // When not owned, the source must outlive this reader.
    if (owned)
        ownedSource.reset (sourceReader);

    const long long in = wholeHertz (source->sampleRate);
    const long long out = wholeHertz (targetRate);
    // For 48000 to 44100 Hz the gcd is 300, so 160 input samples span exactly 147 output samples.
    const long long g = std::gcd (in, out);
    inPerGrid = in / g;
    outPerGrid = out / g;

    // Chunks and padding are whole grid steps, so every chunk starts on a whole sample at both
    // rates and no rounding drift builds up. With 160:147 that gives 223 steps: 35680 samples in,
    // 32781 out.
    const long long steps = std::max (1LL, (chunkTargetOut + outPerGrid - 1) / outPerGrid);
    chunkOut = steps * outPerGrid;
    chunkIn = steps * inPerGrid;
    const long long padSteps = (minimumPadIn + inPerGrid - 1) / inPerGrid;
    padIn = padSteps * inPerGrid;
    padOut = padSteps * outPerGrid;

    channels = (int) source->numChannels;
    sampleRate = (double) out;
    numChannels = source->numChannels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    // Rounded up, so a last partial sample still counts: 1000 samples at 48000 Hz become 919 at
    // 44100 Hz.
    lengthInSamples = (source->lengthInSamples * out + in - 1) / in;

    const auto inLength = (size_t) (chunkIn + 2 * padIn);
    const auto outLength = (size_t) (chunkOut + 2 * padOut + 64);
    input.assign (inLength * (size_t) std::max (1, channels), 0.0f);
    output.assign (outLength * (size_t) std::max (1, channels), 0.0f);
    // The channels lie one after another in each buffer; these pointers stay valid only while the
    // vectors are not resized.
    for (int c = 0; c < channels; ++c)
    {
        inputPointers.push_back (input.data() + (size_t) c * inLength);
        outputPointers.push_back (output.data() + (size_t) c * outLength);
    }
    inputCursor.resize ((size_t) channels);
    outputCursor.resize ((size_t) channels);

    soxr = std::make_unique<Soxr>();
    if (channels > 0)
    {
        const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        auto quality = soxr_quality_spec (SOXR_HQ, SOXR_LINEAR_PHASE);
        // The default passband (91 %) costs a 44.1 kHz take -62 dB of error
        // at 20 kHz; 95 % keeps it below -70 dB for about the same work.
        quality.passband_end = 0.95;
        const auto runtime = soxr_runtime_spec (1);
        soxr_error_t error = nullptr;
        soxr->handle = soxr_create ((double) in, (double) out, (unsigned) channels, &error, &io, &quality, &runtime);
        // Without a handle every convertChunk fails, and reads give silence and return false.
        if (error != nullptr)
            soxr->handle = nullptr;
    }
}

ResamplingReader::~ResamplingReader() = default;

bool ResamplingReader::convertChunk (long long chunk)
{
    if (soxr->handle == nullptr)
        return false;

    const long long inLength = chunkIn + 2 * padIn;
    const long long firstIn = chunk * chunkIn - padIn;
    // The source reader answers with silence outside the source.
    if (! source->read (inputPointers.data(), channels, firstIn, (int) inLength))
        return false;

    // Drops the previous chunk's filter state, so a chunk's samples do not depend on which one was
    // converted before it.
    soxr_clear (soxr->handle);
    // Must match the output length allocated per channel in the constructor.
    const size_t outCapacity = (size_t) (chunkOut + 2 * padOut + 64);
    size_t made = 0;
    size_t used = 0;
    auto& in = inputCursor;
    auto& out = outputCursor;
    while (used < (size_t) inLength)
    {
        for (int c = 0; c < channels; ++c)
        {
            in[(size_t) c] = inputPointers[(size_t) c] + used;
            out[(size_t) c] = outputPointers[(size_t) c] + made;
        }
        size_t idone = 0, odone = 0;
        if (soxr_process (soxr->handle, in.data(), (size_t) inLength - used, &idone, out.data(), outCapacity - made, &odone) != nullptr)
            return false;
        used += idone;
        made += odone;
        if (idone == 0 && odone == 0)
            break;
    }
    // The end of the input lets the filter give out what it still holds.
    for (;;)
    {
        for (int c = 0; c < channels; ++c)
            out[(size_t) c] = outputPointers[(size_t) c] + made;
        size_t odone = 0;
        if (soxr_process (soxr->handle, nullptr, 0, nullptr, out.data(), outCapacity - made, &odone) != nullptr)
            return false;
        made += odone;
        if (odone == 0 || made >= outCapacity)
            break;
    }
    // The wanted samples start after padOut, so the trailing context may come out short but the
    // chunk itself may not.
    if ((long long) made < padOut + chunkOut)
        return false;

    cachedChunk = chunk;
    return true;
}

bool ResamplingReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    bool ok = true;
    long long pos = startSampleInFile;
    int done = 0;
    while (done < numSamples)
    {
        // Rounds down for negative positions too: -1 falls in chunk -1, at its last sample.
        const long long chunk = pos >= 0 ? pos / chunkOut : -((-pos + chunkOut - 1) / chunkOut);
        const long long inChunk = pos - chunk * chunkOut;
        const int n = (int) std::min<long long> (numSamples - done, chunkOut - inChunk);

        const bool have = chunk == cachedChunk || convertChunk (chunk);
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destSamples[c] == nullptr)
                continue;
            // JUCE passes float data through int pointers when usesFloatingPointData is set.
            auto* dest = reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + done;
            if (have && c < channels)
                std::copy_n (outputPointers[(size_t) c] + padOut + inChunk, n, dest);
            else
                std::fill_n (dest, n, 0.0f);
        }
        ok = ok && have;
        // A failed conversion may have overwritten part of the output buffer, so the chunk held
        // before can no longer be reused.
        if (! have)
            cachedChunk = noChunk;
        pos += n;
        done += n;
    }
    return ok;
}
} // namespace quorbleara
