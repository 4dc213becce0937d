// The document archive: every track's settings and hand edits, saved with the
// host's project.
//
// Layout (little-endian): version 1, the count of tracks, per track its id
// and six settings values; then the hand-edit block: its tag, its own
// version, the count of tracks, per track its id, the count of edits and per
// edit the source's persistent ID, the sample (64 bits) and the action. A
// reader of version 1 that knows nothing of hand edits stops after the
// settings and never sees the block; an archive without it has no edits.
#include "ara/QuorbleDocumentController.h"
#include "ara/TrackName.h"
#include "shell/Log.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <type_traits>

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

    bool readInt64 (long long& value)
    {
        char bytes[8];
        if (readBytes (bytes, 8))
            value = (long long) juce::ByteOrder::littleEndianInt64 (bytes);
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

namespace
{
/** The hand-edit block's tag ("HAND") and version. */
constexpr int handBlockTag = 0x444e4148;
constexpr int handBlockVersion = 1;

bool writeHandBlock (juce::OutputStream& stream, const QuorbleDocumentController::HandEdits& edits)
{
    if (! stream.writeInt (handBlockTag) || ! stream.writeInt (handBlockVersion) || ! stream.writeInt ((int) edits.size()))
        return false;
    for (const auto& [id, list] : edits)
    {
        if (! stream.writeString (juce::String::fromUTF8 (id.c_str())) || ! stream.writeInt ((int) list.size()))
            return false;
        for (const auto& e : list)
            if (! stream.writeString (juce::String::fromUTF8 (e.source.c_str())) || ! stream.writeInt64 ((juce::int64) e.sample)
                || ! stream.writeInt ((int) e.action))
                return false;
    }
    return true;
}

/** Reads the hand-edit block when the archive has one; false when it is
    there but damaged. A block of a later version is ignored. */
bool readHandBlock (ArchiveReader& in, QuorbleDocumentController::HandEdits& edits)
{
    // Nothing after the settings: an archive without edits. A few bytes, too
    // few for any block: a cut one.
    const auto remaining = in.stream.getNumBytesRemaining();
    if (remaining == 0)
        return true;
    if (remaining < 4)
        return false;
    int tag = 0, version = 0;
    if (! in.readInt (tag) || tag != handBlockTag)
        return true;
    if (! in.readInt (version))
        return false;
    if (version != handBlockVersion)
        return true;
    int tracks = 0;
    in.readInt (tracks);
    for (int t = 0; t < tracks && in.ok; ++t)
    {
        std::string id;
        int count = 0;
        in.readString (id);
        in.readInt (count);
        if (! in.ok || ! isPlainUtf8 (id) || count < 0)
            return false;
        std::vector<quorble::HandEdit> list;
        for (int i = 0; i < count && in.ok; ++i)
        {
            quorble::HandEdit e;
            int action = 0;
            in.readString (e.source);
            in.readInt64 (e.sample);
            in.readInt (action);
            // An action this version does not know is left out, not guessed.
            if (in.ok && action >= quorble::handKeep && action <= quorble::handAdd)
            {
                e.action = (quorble::HandAction) action;
                list.push_back (std::move (e));
            }
        }
        if (in.ok)
            edits[id] = std::move (list);
    }
    return in.ok;
}

/** The filter the host gave, as ARA states it. The library's wrapper only
    answers "which current object takes the state archived under this ID",
    and our archive names tracks, not audio sources, so the question here is
    the other way round: which current objects does the host restore? The
    wrapper keeps the host's filter as its first member. */
const ARA::ARARestoreObjectsFilter* hostFilterOf (const juce::ARARestoreObjectsFilter& wrapper)
{
    static_assert (! std::is_polymorphic_v<juce::ARARestoreObjectsFilter>);
    const ARA::ARARestoreObjectsFilter* raw = nullptr;
    std::memcpy (&raw, &wrapper, sizeof raw);
    return raw;
}

/** The ids of the tracks that play any of the sources or modifications. */
std::set<std::string> tracksPlaying (const std::vector<const juce::ARAAudioSource*>& sources,
                                     const std::vector<const juce::ARAAudioModification*>& modifications,
                                     const std::map<const void*, std::string>& trackIds)
{
    std::set<std::string> ids;
    const auto addRegionsOf = [&] (const juce::ARAAudioModification* modification)
    {
        for (auto* region : modification->getPlaybackRegions())
            if (const auto it = trackIds.find (region->getRegionSequence()); it != trackIds.end())
                ids.insert (it->second);
    };
    for (auto* source : sources)
        for (auto* modification : source->getAudioModifications())
            addRegionsOf (modification);
    for (auto* modification : modifications)
        addRegionsOf (modification);
    return ids;
}

bool namesNoTrack (const std::string& id, const std::map<const void*, std::string>& trackIds)
{
    return std::none_of (trackIds.begin(), trackIds.end(), [&id] (const auto& t) { return t.second == id; });
}
} // namespace

bool QuorbleDocumentController::doStoreObjectsToStream (juce::ARAOutputStream& stream, const juce::ARAStoreObjectsFilter* filter)
{
    std::map<std::string, quorble::Settings> copy;
    HandEdits edits;
    {
        const juce::ScopedLock lock (settingsLock);
        copy = settings;
        edits = handEdits;
    }

    // A track's settings go with the audio its regions play: a host that
    // stores a part of its document (one track to copy into another
    // project, or the document in slices) gets the settings of the tracks
    // playing that part. Settings under a name no track has now belong to
    // the document as a whole.
    if (filter != nullptr)
    {
        const auto trackIds = currentTrackIds();
        const auto wanted = tracksPlaying (filter->getAudioSourcesToStore<juce::ARAAudioSource>(),
                                           filter->getAudioModificationsToStore<juce::ARAAudioModification>(), trackIds);
        const bool withDocument = filter->shouldStoreDocumentData();
        const auto keep = [&] (const std::string& id) { return wanted.count (id) > 0 || (withDocument && namesNoTrack (id, trackIds)); };
        for (auto it = copy.begin(); it != copy.end();)
            it = keep (it->first) ? std::next (it) : copy.erase (it);
        // A track's hand edits go with its settings.
        for (auto it = edits.begin(); it != edits.end();)
            it = keep (it->first) ? std::next (it) : edits.erase (it);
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
    // Without hand edits the archive is exactly what the released version
    // writes.
    return edits.empty() || writeHandBlock (stream, edits);
}

bool QuorbleDocumentController::doRestoreObjectsFromStream (juce::ARAInputStream& stream, const juce::ARARestoreObjectsFilter* filter)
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
    HandEdits edits;
    if (! readHandBlock (in, edits) || stream.failed())
        return false;

    // A host that restores a part of an archive (an imported track, a
    // document stored in slices) names the audio it restores: the tracks
    // playing it take their settings from the archive, and so do names no
    // track has now when the host restores the document's own data.
    const auto* hostFilter = filter != nullptr ? hostFilterOf (*filter) : nullptr;
    if (hostFilter != nullptr)
    {
        auto* document = getDocument<juce::ARADocument>();
        const auto findSource = [document] (ARA::ARAPersistentID id) -> const juce::ARAAudioSource*
        {
            for (auto* s : document->getAudioSources())
                if (s->getPersistentID() == id)
                    return s;
            return nullptr;
        };
        const auto findModification = [document] (ARA::ARAPersistentID id) -> const juce::ARAAudioModification*
        {
            for (auto* s : document->getAudioSources())
                for (auto* m : s->getAudioModifications())
                    if (m->getPersistentID() == id)
                        return m;
            return nullptr;
        };

        std::vector<const juce::ARAAudioSource*> restoredSources;
        for (ARA::ARASize i = 0; i < hostFilter->audioSourceIDsCount; ++i)
        {
            const auto* ids = hostFilter->audioSourceCurrentIDs != nullptr ? hostFilter->audioSourceCurrentIDs : hostFilter->audioSourceArchiveIDs;
            if (auto* s = findSource (ids[i]))
                restoredSources.push_back (s);
        }
        std::vector<const juce::ARAAudioModification*> restoredModifications;
        for (ARA::ARASize i = 0; i < hostFilter->audioModificationIDsCount; ++i)
        {
            const auto* ids = hostFilter->audioModificationCurrentIDs != nullptr ? hostFilter->audioModificationCurrentIDs
                                                                                 : hostFilter->audioModificationArchiveIDs;
            if (auto* m = findModification (ids[i]))
                restoredModifications.push_back (m);
        }

        const auto trackIds = currentTrackIds();
        const auto wanted = tracksPlaying (restoredSources, restoredModifications, trackIds);
        const bool withDocument = hostFilter->documentData != ARA::kARAFalse;

        // A host that gives the sources new IDs (an import into another
        // project) says which archived source is which: hand edits follow.
        if (hostFilter->audioSourceArchiveIDs != nullptr && hostFilter->audioSourceCurrentIDs != nullptr)
            for (auto& [id, list] : edits)
                for (auto& e : list)
                    for (ARA::ARASize i = 0; i < hostFilter->audioSourceIDsCount; ++i)
                        if (e.source == hostFilter->audioSourceArchiveIDs[i])
                        {
                            e.source = hostFilter->audioSourceCurrentIDs[i];
                            break;
                        }
        const auto take = [&] (const std::string& id) { return wanted.count (id) > 0 || (withDocument && namesNoTrack (id, trackIds)); };
        for (auto it = restored.begin(); it != restored.end();)
            it = take (it->first) ? std::next (it) : restored.erase (it);
        for (auto it = edits.begin(); it != edits.end();)
            it = take (it->first) ? std::next (it) : edits.erase (it);
    }

    // Merged: tracks the archive names take its settings, every other track
    // keeps its own (a host may restore several archives into one document).
    quorblelog::write ("the host gives back the settings of " + juce::String ((int) restored.size()) + " tracks");
    {
        const juce::ScopedLock lock (settingsLock);
        for (auto& [id, s] : restored)
            settings[id] = s;
        // A track the archive names has the hand edits the archive gives it
        // (none, from an archive of a version without them).
        for (const auto& [id, s] : restored)
            if (edits.count (id) == 0)
                handEdits.erase (id);
        for (auto& [id, list] : edits)
            handEdits[id] = std::move (list);
    }
    handRevision.fetch_add (1);
    settingsRevision.fetch_add (1);
    return true;
}
} // namespace quorbleara
