#pragma once

// Opening an audio file from outside with JUCE's readers, safely.
//
// JUCE's WAV and AIFF readers believe what a file's chunks say. A cue chunk of
// a 122-byte file that claims four gigabytes of cue points makes the WAV
// reader allocate and fill four gigabytes, so every chunk but the audio itself
// must fit inside the file (the audio chunk may be cut short: a recording that
// stopped early; the reader copes with that). And the readers turn the text of
// metadata chunks (names, comments, XML, loop and marker data) into strings and
// XML trusting its lengths and its UTF-8, reading past the end of their
// buffers on damaged text. We need none of that metadata, so the readers are
// shown the file with every such chunk renamed to "JUNK", which they skip
// unread.

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace arahost
{
namespace detail
{
/** What a walk over a WAV, RF64 or AIFF file's chunks found. */
struct ChunkWalk
{
    bool riffOrAiff = false;
    juce::String damage;                 // empty when every chunk fits
    std::vector<juce::int64> hiddenIds;  // file positions of the ids to rename, ascending
    juce::int64 audioStart = -1;         // file position of the first sample frame, as the readers find it
};

inline ChunkWalk walkChunks (juce::InputStream& in)
{
    ChunkWalk walk;
    const auto size = in.getTotalLength();
    char head[12] = {};
    if (! in.setPosition (0) || in.read (head, 12) != 12)
        return walk;
    const bool rf64 = std::memcmp (head, "RF64", 4) == 0;
    const bool wav = (std::memcmp (head, "RIFF", 4) == 0 || rf64) && std::memcmp (head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp (head, "FORM", 4) == 0
                   && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
    if (! wav && ! aiff)
        return walk;
    walk.riffOrAiff = true;

    // The chunks the readers need for the audio; all others are metadata.
    const char* const kept[] = { "fmt ", "data", "ds64", "COMM", "SSND", "FVER" };
    juce::int64 rf64DataLength = 0;

    juce::int64 pos = 12;
    while (pos + 8 <= size)
    {
        char id[5] = {};
        if (! in.setPosition (pos) || in.read (id, 4) != 4)
            break;
        juce::int64 length = wav ? (juce::int64) (juce::uint32) in.readInt()
                                 : (juce::int64) (juce::uint32) in.readIntBigEndian();
        const bool audio = std::memcmp (id, wav ? "data" : "SSND", 4) == 0;

        if (rf64 && std::memcmp (id, "ds64", 4) == 0 && pos == 12 && length >= 28)
        {
            in.skipNextBytes (8); // the RF64 size
            rf64DataLength = in.readInt64();
        }
        // As the WAV reader does: an RF64 file's data length is the one in ds64.
        if (rf64 && audio && rf64DataLength > 0)
            length = rf64DataLength;

        // The readers take the last audio chunk. An AIFF's SSND chunk starts
        // with an offset and a block size; its frames start `offset` bytes
        // after them.
        if (audio)
            walk.audioStart = wav ? pos + 8 : pos + 16 + (juce::int64) (juce::uint32) in.readIntBigEndian();

        if (! audio && pos + 8 + length > size)
        {
            walk.damage = "is damaged: its '" + juce::String (id).trim() + "' chunk claims more bytes than the file holds";
            return walk;
        }

        // An empty chunk keeps its name: the WAV reader stops at an empty
        // chunk it does not know, which would lose the audio after it.
        const bool keep = std::any_of (std::begin (kept), std::end (kept),
                                       [&id] (const char* k) { return std::memcmp (id, k, 4) == 0; });
        if (! keep && length > 0)
            walk.hiddenIds.push_back (pos);

        pos += 8 + length + (length & 1); // chunks are padded to an even size
    }
    return walk;
}

/** A file's stream whose length is taken once, when it is opened: JUCE's file
    stream asks the file system for the file's size whenever it is asked for
    its length or whether it is exhausted, and libFLAC asks that before every
    read it makes (thousands of times for a track). */
class KnownLengthStream : public juce::InputStream
{
public:
    explicit KnownLengthStream (std::unique_ptr<juce::InputStream> s) : source (std::move (s)), length (source->getTotalLength()) {}

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return source->getPosition() >= length; }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }
    int read (void* destBuffer, int maxBytesToRead) override { return source->read (destBuffer, maxBytesToRead); }

private:
    std::unique_ptr<juce::InputStream> source;
    const juce::int64 length;
};

/** Notes when a reader asks for bytes at the end of the file: a decoder
    that wants more than the file holds. */
class EndWatchStream : public juce::InputStream
{
public:
    EndWatchStream (std::unique_ptr<juce::InputStream> s, bool& flag) : source (std::move (s)), ranDry (flag) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    // libFLAC asks whether the stream is exhausted before it reads, and takes
    // a yes as the end of the stream without reading.
    bool isExhausted() override
    {
        const bool exhausted = source->isExhausted();
        if (exhausted)
            ranDry = true;
        return exhausted;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const int got = source->read (destBuffer, maxBytesToRead);
        if (maxBytesToRead > 0 && got <= 0)
            ranDry = true;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool& ranDry;
};

/** The file as the readers should see it: the ids at the given positions
    read as "JUNK", everything else as it is. */
class HiddenChunksStream : public juce::InputStream
{
public:
    HiddenChunksStream (std::unique_ptr<juce::InputStream> s, std::vector<juce::int64> ids)
        : source (std::move (s)), hiddenIds (std::move (ids)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto start = source->getPosition();
        const int got = source->read (destBuffer, maxBytesToRead);
        auto* bytes = static_cast<char*> (destBuffer);
        for (auto it = std::lower_bound (hiddenIds.begin(), hiddenIds.end(), start - 3);
             it != hiddenIds.end() && *it < start + got; ++it)
            for (int k = 0; k < 4; ++k)
                if (*it + k >= start && *it + k < start + got)
                    bytes[*it + k - start] = "JUNK"[k];
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<juce::int64> hiddenIds;
};
} // namespace detail

/** What createCheckedReader learnt of the file for a caller that wants to
    know where its audio really ends (see AudioFileRead.h). It must outlive
    the reader. */
struct ReadWatch
{
    juce::int64 audioStart = -1; // WAV and AIFF: where the sample frames start in the file
    bool ranDry = false;         // the reader asked for bytes past the end of the file (cleared once it is made)
};

/** A reader of the file from the first of `formats` that reads it, shown the
    file with its metadata chunks hidden (see above). Null when no format reads
    it, or, with the reason set, when the file is damaged (a chunk larger than
    the file, or a sample size no format has). */
inline std::unique_ptr<juce::AudioFormatReader> createCheckedReader (juce::AudioFormatManager& formats,
                                                                      const juce::File& file, juce::String& reason,
                                                                      ReadWatch* watch = nullptr)
{
    auto fileStream = std::make_unique<juce::FileInputStream> (file);
    if (! fileStream->openedOk())
        return {};
    std::unique_ptr<juce::InputStream> in = std::make_unique<detail::KnownLengthStream> (std::move (fileStream));

    auto walk = detail::walkChunks (*in);
    if (walk.damage.isNotEmpty())
    {
        reason = walk.damage;
        return {};
    }
    in->setPosition (0);
    if (watch != nullptr)
    {
        watch->audioStart = walk.audioStart;
        in = std::make_unique<detail::EndWatchStream> (std::move (in), watch->ranDry);
    }
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (walk.riffOrAiff)
        reader.reset (formats.createReaderFor (std::make_unique<detail::HiddenChunksStream> (std::move (in), std::move (walk.hiddenIds))));
    else
        reader.reset (formats.createReaderFor (std::move (in)));
    // Trying the formats and opening the file read where they like (the Ogg
    // reader looks for the last page at the end): only reading the audio counts.
    if (watch != nullptr)
        watch->ranDry = false;

    // A damaged sample size (a negative short read as four billion bits) makes
    // a frame larger than the readers' buffer, and their read loop never ends.
    if (reader != nullptr && (reader->bitsPerSample == 0 || reader->bitsPerSample > 64))
    {
        reason = "is damaged: it claims " + juce::String (reader->bitsPerSample) + " bits per sample";
        return {};
    }
    return reader;
}
} // namespace arahost
