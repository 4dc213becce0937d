// The document archive: every track's settings, saved with the host's project.
#include "ara/QuorbleDocumentController.h"
#include "ara/TrackName.h"
#include "shell/Log.h"

#include <cstring>

namespace quorbleara
{
namespace
{
/** Reads the archive's values, each only when the stream holds all of it. */
struct ArchiveReader
{
    juce::InputStream& stream;
    bool ok = true;

    bool readBytes (void* dest, int count)
    {
        ok = ok && stream.getNumBytesRemaining() >= count && stream.read (dest, count) == count;
        return ok;
    }

    bool readInt (int& value)
    {
        char bytes[4];
        if (readBytes (bytes, 4))
            value = (int) juce::ByteOrder::littleEndianInt (bytes);
        return ok;
    }

    bool readFloat (float& value)
    {
        int bits = 0;
        if (readInt (bits))
            std::memcpy (&value, &bits, sizeof value);
        return ok;
    }

    /** A zero-terminated string; the zero must be in the archive. */
    bool readString (std::string& value)
    {
        value.clear();
        for (char c = 0; readBytes (&c, 1);)
        {
            if (c == 0)
                return true;
            value.push_back (c);
        }
        return false;
    }
};
} // namespace

bool QuorbleDocumentController::doStoreObjectsToStream (juce::ARAOutputStream& stream, const juce::ARAStoreObjectsFilter*)
{
    std::map<std::string, quorble::Settings> copy;
    {
        const juce::ScopedLock lock (settingsLock);
        copy = settings;
    }

    quorblelog::write ("the host saves the settings of " + juce::String ((int) copy.size()) + " tracks in the project");

    if (! stream.writeInt (1) || ! stream.writeInt ((int) copy.size()))
        return false;

    for (const auto& [id, s] : copy)
    {
        if (! stream.writeString (juce::String::fromUTF8 (id.c_str()))
            || ! stream.writeInt ((int) s.drum)
            || ! stream.writeFloat (s.focusHz)
            || ! stream.writeFloat (s.sensitivityDb)
            || ! stream.writeFloat (s.tailMs)
            || ! stream.writeFloat (s.depthDb)
            || ! stream.writeFloat (s.cleanPercent))
            return false;
    }
    return true;
}

bool QuorbleDocumentController::doRestoreObjectsFromStream (juce::ARAInputStream& stream, const juce::ARARestoreObjectsFilter*)
{
    // The archive stream reads short at its end without failing, so every
    // value must be there in full: a cut archive is refused, not half read.
    ArchiveReader in { stream };
    int version = 0;
    if (! in.readInt (version))
        return false;
    if (version != 1)
        return version > 1; // a newer format is accepted and ignored

    int count = 0;
    in.readInt (count);
    std::map<std::string, quorble::Settings> restored;

    for (int i = 0; i < count && in.ok; ++i)
    {
        std::string id;
        in.readString (id);
        // Names are written as plain UTF-8; anything else is a damaged
        // archive (and would be written back cut off, the archive with it).
        if (in.ok && ! isPlainUtf8 (id))
            return false;
        quorble::Settings s;
        int drum = 0;
        in.readInt (drum);
        s.drum = quorble::clampDrum (drum);
        in.readFloat (s.focusHz);
        in.readFloat (s.sensitivityDb);
        in.readFloat (s.tailMs);
        in.readFloat (s.depthDb);
        in.readFloat (s.cleanPercent);
        if (! in.ok)
            break;
        restored[id] = s;
    }

    // A truncated archive must not leave half the settings restored.
    if (! in.ok || stream.failed())
        return false;

    quorblelog::write ("the host gives back the settings of " + juce::String ((int) restored.size()) + " tracks");
    {
        const juce::ScopedLock lock (settingsLock);
        settings.swap (restored);
    }
    settingsRevision.fetch_add (1);
    return true;
}
} // namespace quorbleara
