#pragma once

// A check of a WAV or AIFF file's chunk list before JUCE reads it. JUCE's
// readers believe the sizes in a file's chunks: a cue chunk of a 122-byte
// file that claims four gigabytes of cue points makes the WAV reader
// allocate and fill four gigabytes. Every chunk but the audio itself must
// fit inside the file; the audio chunk may be cut short (a recording that
// stopped early), the reader copes with that.

#include <juce_core/juce_core.h>

#include <cstring>

namespace arakit
{
/** False, with a reason, when a WAV or AIFF file has a chunk other than its
    audio that claims more bytes than the file holds. True for other files. */
inline bool chunksFitTheFile (const juce::File& file, juce::String& reason)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return true; // the reader will say what is wrong

    const auto size = in.getTotalLength();
    char head[12] = {};
    if (in.read (head, 12) != 12)
        return true;
    const bool wav = std::memcmp (head, "RIFF", 4) == 0 && std::memcmp (head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp (head, "FORM", 4) == 0
                   && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
    if (! wav && ! aiff)
        return true;

    juce::int64 pos = 12;
    while (pos + 8 <= size)
    {
        char id[5] = {};
        if (! in.setPosition (pos) || in.read (id, 4) != 4)
            break;
        const juce::int64 length = wav ? (juce::int64) (juce::uint32) in.readInt()
                                       : (juce::int64) (juce::uint32) in.readIntBigEndian();
        const bool audio = std::memcmp (id, wav ? "data" : "SSND", 4) == 0;
        if (! audio && pos + 8 + length > size)
        {
            reason = "is damaged: its '" + juce::String (id).trim() + "' chunk claims more bytes than the file holds";
            return false;
        }
        pos += 8 + length + (length & 1); // chunks are padded to an even size
    }
    return true;
}
} // namespace arakit
