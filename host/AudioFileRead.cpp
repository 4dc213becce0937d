#include "host/AudioFileRead.h"
#include "host/AudioFileCheck.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace arahost
{
namespace
{
// Decoded formats are read in blocks, so that the block in which the decoder
// found the end of the file is known to within this many frames.
constexpr int blockFrames = 1024;

/** How many frames, from the start of the block in which its decoder found
    the end of the file, a reader may still deliver from what it had decoded
    before. JUCE's FLAC reader stops at the first frame it cannot complete,
    inside that block; its Ogg reader decodes 4096 frames ahead. */
juce::int64 framesDeliveredAfterTheEnd (const juce::String& formatName)
{
    if (formatName == "FLAC file")
        return blockFrames;
    if (formatName == "Ogg-Vorbis file")
        return blockFrames + 4096;
    return blockFrames + 16384; // a format we have not studied: an intact file must never look short
}

} // namespace

juce::String endsEarlyText (const AudioFileLengths& lengths)
{
    // Tenths of a second, unless that makes both lengths read the same.
    const auto seconds = [&lengths] (juce::int64 frames, int decimals)
    {
        return juce::String ((double) frames / std::max (1.0, lengths.sampleRate), decimals) + " s";
    };
    int decimals = 1;
    while (decimals < 4 && seconds (lengths.promised, decimals) == seconds (lengths.readable, decimals))
        ++decimals;
    return "ends early: its header promises " + seconds (lengths.promised, decimals) + ", "
           + seconds (lengths.readable, decimals) + " could be read";
}

AudioFileContents readAudioFile (const juce::File& file, int maxChannels)
{
    AudioFileContents contents;
    auto fail = [&contents] (const juce::String& text)
    {
        contents.error = text;
        contents.samples = {};
        return std::move (contents);
    };

    if (! file.existsAsFile())
        return fail ("no such file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::String damage;
    ReadWatch watch; // outlives the reader, which reports into it
    const auto reader = createCheckedReader (formats, file, damage, &watch);
    if (damage.isNotEmpty())
        return fail ("the file " + damage);
    if (reader == nullptr)
        return fail ("not an audio file JUCE can read");
    if (reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return fail ("the file holds no audio");
    if (reader->numChannels > (unsigned int) maxChannels)
        return fail ("the file has " + juce::String (reader->numChannels) + " channels");

    const int channels = (int) reader->numChannels;
    const auto format = reader->getFormatName();
    const bool uncompressed = format == "WAV file" || format == "AIFF file";
    auto& lengths = contents.lengths;
    lengths.promised = reader->lengthInSamples;
    lengths.sampleRate = reader->sampleRate;

    // What the file can hold at most. Uncompressed audio: the frames between
    // the start of its audio and the end of the file, as the readers count a
    // frame's bytes. Compressed audio: even the best compression of silence
    // stays far below 4096 frames a byte; the memory taken follows that.
    const auto fileBytes = file.getSize();
    juce::int64 fits = 0;
    if (uncompressed)
        fits = std::max<juce::int64> (0, fileBytes - std::max<juce::int64> (0, watch.audioStart))
               / std::max (1, channels * (int) reader->bitsPerSample / 8);
    else
        fits = fileBytes * 4096 / channels;
    const auto length = std::min (lengths.promised, fits);
    if (length <= 0)
        return fail ("the file holds no audio");
    if (length > std::numeric_limits<int>::max())
        return fail ("the file is too long");

    auto& samples = contents.samples;
    samples = StoredAudio (channels, (int) length, StoredAudio::widthFor ((int) reader->bitsPerSample, reader->usesFloatingPointData));
    lengths.readable = length;
    // Uncompressed audio is read in larger blocks: nothing needs telling
    // where within them the file ends.
    const int chunk = uncompressed ? 16 * blockFrames : blockFrames;
    juce::AudioBuffer<float> block (channels, chunk);
    std::vector<int*> integers ((size_t) channels);
    for (int c = 0; c < channels; ++c)
        integers[(size_t) c] = reinterpret_cast<int*> (block.getWritePointer (c));
    const auto readBlock = [&] (juce::int64 pos, int n)
    {
        // Integer samples go to the store as the reader gives them.
        if (samples.width() != StoredAudio::Width::floats)
        {
            if (! reader->read (integers.data(), channels, pos, n, true))
                return false;
            for (int c = 0; c < channels; ++c)
                samples.write (c, (int) pos, integers[(size_t) c], n);
            return true;
        }
        if (! reader->read (&block, 0, n, pos, true, true))
            return false;
        for (int c = 0; c < channels; ++c)
            samples.write (c, (int) pos, block.getReadPointer (c), n);
        return true;
    };
    if (uncompressed)
    {
        for (juce::int64 pos = 0; pos < length; pos += chunk)
            if (! readBlock (pos, (int) std::min<juce::int64> (chunk, length - pos)))
                return fail ("reading the audio failed");
        return contents;
    }

    // A decoder asked for bytes past the end of the file: from a little after
    // the block in which it did, the reader only fills in silence.
    const auto after = framesDeliveredAfterTheEnd (format);
    juce::int64 dryAt = -1;
    for (juce::int64 pos = 0; pos < length; pos += blockFrames)
    {
        if (dryAt >= 0 && pos >= dryAt + after)
            break;
        if (! readBlock (pos, (int) std::min<juce::int64> (blockFrames, length - pos)))
            return fail ("reading the audio failed");
        if (dryAt < 0 && watch.ranDry)
            dryAt = pos;
    }

    if (dryAt >= 0 && dryAt + after < length)
    {
        // The decoder's last frame ends somewhere in the window; the reader's
        // silence follows it. Real silence just before that end is lost with
        // it, which is at most the window's few thousand frames.
        auto end = (int) (dryAt + after);
        while (end > dryAt && samples.silentFrame (end - 1))
            --end;
        lengths.readable = end;
        samples.shorten (end);
    }
    if (lengths.readable <= 0)
        return fail ("the file ends before any audio could be read (its header promises "
                     + juce::String ((double) lengths.promised / std::max (1.0, lengths.sampleRate), 1) + " s)");
    return contents;
}
} // namespace arahost
