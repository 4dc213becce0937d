// The document archive: every track's settings and hand edits, saved with the
// host's project.
//
// Layout (little-endian): version 1, the count of tracks, per track its id
// and six settings values. Then, when there is more to say, tagged blocks,
// each its tag, its own version and its length in bytes: the audio IDs
// ("AUDI", when any track plays audio: per track, in the same order, the
// persistent IDs of the sources and of the audio modifications it plays),
// and the hand edits ("HAND", when there are any: the count of tracks, per
// track its id, the count of edits and per edit the source's persistent ID,
// the sample (64 bits) and the action), and the kinds a version with four
// drums cannot hold ("KIND", when a track is not a drum or its kind is the
// user's choice: the count of tracks, per track its id, its kind and 1 when
// the user chose it, else 0; the settings record holds one of the four drums
// for such a track, the one that version read for it); the tag "END." closes
// the list, so an archive cut between two blocks is known for cut. A reader
// of version 1 that knows nothing of the blocks stops after the settings and
// never sees them; a reader skips a block (or a block's version) it does not
// know. Archives of the builds before the lengths and the end tag (their
// "AUDI" and "HAND" blocks each a tag and a version, then what it holds) are
// read too.
#include "ara/QuorbleDocumentController.h"
#include "ara/TrackName.h"
#include "shell/Log.h"

#include <algorithm>
#include <cstring>
#include <set>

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
/** The audio-ID block's tag ("AUDI") and version. */
constexpr int audioBlockTag = 0x49445541;
constexpr int audioBlockVersion = 1;

/** The hand-edit block's tag ("HAND") and version. */
constexpr int handBlockTag = 0x444e4148;
constexpr int handBlockVersion = 1;

/** The kind block's tag ("KIND") and version. */
constexpr int kindBlockTag = 0x444e494b;
constexpr int kindBlockVersion = 1;

/** The tag that ends the blocks ("END."). */
constexpr int endOfBlocksTag = 0x2e444e45;

/** One block: its tag, version and length, then what it holds. */
bool writeBlock (juce::OutputStream& stream, int tag, int version, const juce::MemoryOutputStream& payload)
{
    return stream.writeInt (tag) && stream.writeInt (version) && stream.writeInt ((int) payload.getDataSize())
        && stream.write (payload.getData(), payload.getDataSize());
}

bool writeHandEdits (juce::OutputStream& stream, const QuorbleDocumentController::HandEdits& edits)
{
    if (! stream.writeInt ((int) edits.size()))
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

/** A track's or a source's ID as an archive holds it: plain UTF-8 of
    printable characters, not empty. */
bool isStoredName (const std::string& id)
{
    return ! id.empty() && isPlainUtf8 (id)
        && std::none_of (id.begin(), id.end(), [] (char c) { return (unsigned char) c < 0x20; });
}

/** Reads the hand-edit block's edits; false when they are damaged (or, with
    `namesOnly`, when an ID is no stored name). */
bool readHandEdits (ArchiveReader& in, QuorbleDocumentController::HandEdits& edits, bool namesOnly = false)
{
    int tracks = 0;
    in.readInt (tracks);
    for (int t = 0; t < tracks && in.ok; ++t)
    {
        std::string id;
        int count = 0;
        in.readString (id);
        in.readInt (count);
        if (! in.ok || ! isPlainUtf8 (id) || count < 0 || (namesOnly && ! isStoredName (id)))
            return false;
        std::vector<quorble::HandEdit> list;
        for (int i = 0; i < count && in.ok; ++i)
        {
            quorble::HandEdit e;
            int action = 0;
            in.readString (e.source);
            in.readInt64 (e.sample);
            in.readInt (action);
            if (namesOnly && (! isStoredName (e.source) || action < quorble::handKeep || action > quorble::handAdd))
                return false;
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

/** What the kind block says of a track. */
struct StoredKind
{
    quorble::Drum drum = quorble::Drum::snare;
    bool chosen = false;
};

/** The tracks whose kind the settings records cannot tell: not a drum, or
    chosen by the user. */
std::map<std::string, StoredKind> kindsToStore (const std::map<std::string, quorble::Settings>& settings)
{
    std::map<std::string, StoredKind> kinds;
    for (const auto& [id, s] : settings)
        if (! quorble::isDrum (s.drum) || s.drumChosen)
            kinds[id] = { s.drum, s.drumChosen };
    return kinds;
}

bool writeKinds (juce::OutputStream& stream, const std::map<std::string, StoredKind>& kinds)
{
    if (! stream.writeInt ((int) kinds.size()))
        return false;
    for (const auto& [id, k] : kinds)
        if (! stream.writeString (juce::String::fromUTF8 (id.c_str())) || ! stream.writeInt ((int) k.drum)
            || ! stream.writeInt (k.chosen ? 1 : 0))
            return false;
    return true;
}

/** Reads the kind block; false when it is damaged. A kind this version does
    not know leaves the track as its settings record has it. */
bool readKinds (ArchiveReader& in, std::map<std::string, StoredKind>& kinds)
{
    int tracks = 0;
    in.readInt (tracks);
    for (int t = 0; t < tracks && in.ok; ++t)
    {
        std::string id;
        int drum = 0, chosen = 0;
        in.readString (id);
        in.readInt (drum);
        in.readInt (chosen);
        if (! in.ok || ! isPlainUtf8 (id))
            return false;
        if (drum >= (int) quorble::Drum::kick && drum <= (int) quorble::Drum::none)
            kinds[id] = { (quorble::Drum) drum, chosen != 0 };
    }
    return in.ok;
}

/** The persistent IDs of the audio a track plays: a host that gives a
    track's audio other IDs on a partial restore (an import into another
    project) maps the archived IDs to its own, and the track is found again
    by them whatever it is called there. */
struct TrackAudio
{
    std::vector<std::string> sources, modifications;
};

std::map<std::string, TrackAudio> audioOfTracks (const juce::ARADocument& document,
                                                 const std::map<const void*, std::string>& trackIds)
{
    std::map<std::string, TrackAudio> audio;
    const auto add = [] (std::vector<std::string>& ids, const std::string& id)
    {
        if (std::find (ids.begin(), ids.end(), id) == ids.end())
            ids.push_back (id);
    };
    for (auto* source : document.getAudioSources())
        for (auto* modification : source->getAudioModifications())
            for (auto* region : modification->getPlaybackRegions())
                if (const auto it = trackIds.find (region->getRegionSequence()); it != trackIds.end())
                {
                    add (audio[it->second].sources, source->getPersistentID());
                    add (audio[it->second].modifications, modification->getPersistentID());
                }
    return audio;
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
    const auto trackIds = currentTrackIds();
    if (filter != nullptr)
    {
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
            || ! stream.writeInt ((int) drumForFourKinds (id, s.drum))
            || ! stream.writeFloat (s.focusHz)
            || ! stream.writeFloat (s.sensitivityDb)
            || ! stream.writeFloat (s.tailMs)
            || ! stream.writeFloat (s.depthDb)
            || ! stream.writeFloat (s.cleanPercent))
            return false;
    }

    // After the settings, tagged blocks that a reader of the settings alone
    // never reaches: each entry's audio IDs, in the same order (when any
    // track plays audio), the kinds the records cannot hold (when there are
    // any), then the hand edits (when there are any). Without any of them
    // the archive is exactly what the released version writes.
    const auto audio = audioOfTracks (*getDocument<juce::ARADocument>(), trackIds);
    const bool anyAudio = std::any_of (copy.begin(), copy.end(), [&audio] (const auto& entry) { return audio.count (entry.first) > 0; });
    const auto kinds = kindsToStore (copy);
    if (! anyAudio && edits.empty() && kinds.empty())
        return true;
    if (anyAudio)
    {
        juce::MemoryOutputStream block;
        const auto writeIds = [&block] (const std::vector<std::string>& ids)
        {
            if (! block.writeInt ((int) ids.size()))
                return false;
            for (const auto& id : ids)
                if (! block.writeString (juce::String::fromUTF8 (id.c_str())))
                    return false;
            return true;
        };
        for (const auto& entry : copy)
        {
            const auto it = audio.find (entry.first);
            const TrackAudio none;
            const auto& a = it != audio.end() ? it->second : none;
            if (! writeIds (a.sources) || ! writeIds (a.modifications))
                return false;
        }
        if (! writeBlock (stream, audioBlockTag, audioBlockVersion, block))
            return false;
    }
    if (! kinds.empty())
    {
        juce::MemoryOutputStream block;
        if (! writeKinds (block, kinds) || ! writeBlock (stream, kindBlockTag, kindBlockVersion, block))
            return false;
    }
    if (! edits.empty())
    {
        juce::MemoryOutputStream block;
        if (! writeHandEdits (block, edits) || ! writeBlock (stream, handBlockTag, handBlockVersion, block))
            return false;
    }
    return stream.writeInt (endOfBlocksTag);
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

    struct Entry
    {
        std::string id;
        quorble::Settings settings;
        TrackAudio audio;
        bool hasSettings = true;
    };
    int count = 0;
    in.readInt (count);
    std::vector<Entry> entries;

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
        entries.push_back ({ id, s, {}, true });
    }

    // Tagged blocks after the settings (an archive of the released version
    // ends with them): the audio IDs, the hand edits, then the end tag. An
    // archive that ends before its end tag is cut.
    juce::MemoryBlock rest;
    if (in.ok && stream.getNumBytesRemaining() > 0)
    {
        rest.setSize ((size_t) stream.getNumBytesRemaining());
        in.readBytes (rest.getData(), (int) rest.getSize());
    }
    HandEdits edits;
    std::map<std::string, StoredKind> kinds;
    const auto readIds = [] (ArchiveReader& from, std::vector<std::string>& ids, bool namesOnly)
    {
        int n = 0;
        // Each ID takes a byte at least: a count beyond what is left is damage.
        if (! from.readInt (n) || n < 0 || n > from.stream.getNumBytesRemaining())
            return from.ok = false;
        for (int k = 0; k < n && from.ok; ++k)
        {
            std::string id;
            if (from.readString (id) && namesOnly && ! isStoredName (id))
                return from.ok = false;
            ids.push_back (std::move (id));
        }
        return from.ok;
    };
    const auto readBlocks = [&]
    {
        juce::MemoryInputStream restStream (rest, false);
        ArchiveReader blocks { restStream };
        while (restStream.getNumBytesRemaining() > 0)
        {
            int tag = 0, blockVersion = 0, length = 0;
            if (! blocks.readInt (tag))
                return false;
            if (tag == endOfBlocksTag)
                return true;
            if (! blocks.readInt (blockVersion) || ! blocks.readInt (length) || length < 0
                || length > restStream.getNumBytesRemaining())
                return false;
            juce::MemoryBlock bytes;
            bytes.setSize ((size_t) length);
            if (! blocks.readBytes (bytes.getData(), length))
                return false;
            juce::MemoryInputStream blockStream (bytes, false);
            ArchiveReader block { blockStream };
            if (tag == audioBlockTag && blockVersion == audioBlockVersion)
            {
                for (auto& e : entries)
                    if (! readIds (block, e.audio.sources, false) || ! readIds (block, e.audio.modifications, false))
                        return false;
            }
            else if (tag == handBlockTag && blockVersion == handBlockVersion)
            {
                if (! readHandEdits (block, edits))
                    return false;
            }
            else if (tag == kindBlockTag && blockVersion == kindBlockVersion)
            {
                if (! readKinds (block, kinds))
                    return false;
            }
            // A block this version does not know is passed over.
        }
        // No end tag: cut (an archive of the released version has no blocks).
        return rest.isEmpty();
    };
    // The builds between the blocks' coming and their lengths and end tag
    // wrote the audio IDs and the hand edits each after its tag and version
    // alone. Such an archive is read when its blocks are exactly those and
    // hold names where names are: an archive of the released version has no
    // blocks, so none of its can be read so, nor (with names of printable
    // characters, where a block's first bytes are a count) a cut one of this
    // version's. One cut between those blocks cannot be told from a whole one.
    const auto readUnmeasuredBlocks = [&]
    {
        juce::MemoryInputStream restStream (rest, false);
        ArchiveReader blocks { restStream };
        while (blocks.ok && restStream.getNumBytesRemaining() > 0)
        {
            int tag = 0, blockVersion = 0;
            if (! blocks.readInt (tag) || ! blocks.readInt (blockVersion) || blockVersion != 1)
                return false;
            if (tag == audioBlockTag)
            {
                for (auto& e : entries)
                    if (! readIds (blocks, e.audio.sources, true) || ! readIds (blocks, e.audio.modifications, true))
                        return false;
            }
            else if (tag != handBlockTag || ! readHandEdits (blocks, edits, true))
                return false;
        }
        return blocks.ok;
    };
    if (in.ok && ! readBlocks())
    {
        for (auto& e : entries)
            e.audio = {};
        edits.clear();
        kinds.clear();
        if (! readUnmeasuredBlocks())
            return false;
    }

    // A truncated archive must not leave half the settings restored.
    if (! in.ok || stream.failed())
        return false;
    for (auto& e : entries)
        if (const auto it = kinds.find (e.id); it != kinds.end())
        {
            e.settings.drum = it->second.drum;
            e.settings.drumChosen = it->second.chosen;
        }

    // A track whose knobs were never touched has no settings record, only
    // its hand edits: it is found as a track with settings is, by the audio
    // its edits are in or by its name, and takes the edits alone.
    for (const auto& [id, list] : edits)
        if (std::none_of (entries.begin(), entries.end(), [&id = id] (const Entry& e) { return e.id == id; }))
        {
            Entry e { id, {}, {}, false };
            for (const auto& edit : list)
                if (std::find (e.audio.sources.begin(), e.audio.sources.end(), edit.source) == e.audio.sources.end())
                    e.audio.sources.push_back (edit.source);
            entries.push_back (std::move (e));
        }

    // A host that gives the audio new IDs (an import into another project)
    // says which archived source is which: hand edits follow their audio.
    if (filter != nullptr)
        for (auto& [id, list] : edits)
            for (auto& e : list)
                if (auto* source = filter->getAudioSourceToRestoreStateWithID<juce::ARAAudioSource> (e.source.c_str()))
                    e.source = source->getPersistentID();

    // Which tracks take which settings. A host that restores only a part of
    // an archive (an imported track, a document stored in slices) says which
    // of the archived audio it restores, and as which of its own (it may give
    // it IDs of its own): a track playing that audio takes the settings of
    // the track that played it, whatever either is called. An entry whose
    // audio is not restored is taken by its name: when the named track's own
    // audio is restored, or, with the document's own data, when no track has
    // the name now (settings kept for the document as a whole). Without a
    // filter everything is restored.
    const auto trackIds = currentTrackIds();
    auto* document = getDocument<juce::ARADocument>();
    std::map<std::string, quorble::Settings> restored, byAudio;
    HandEdits editsFor, editsByAudio;
    for (const auto& e : entries)
    {
        std::vector<const juce::ARAAudioSource*> sources;
        std::vector<const juce::ARAAudioModification*> modifications;
        if (filter != nullptr)
        {
            for (const auto& id : e.audio.sources)
                if (auto* source = filter->getAudioSourceToRestoreStateWithID<juce::ARAAudioSource> (id.c_str()))
                    sources.push_back (source);
            for (const auto& id : e.audio.modifications)
                if (auto* modification = filter->getAudioModificationToRestoreStateWithID<juce::ARAAudioModification> (id.c_str()))
                    modifications.push_back (modification);
        }
        const auto targets = tracksPlaying (sources, modifications, trackIds);
        for (const auto& target : targets)
        {
            if (e.hasSettings)
                byAudio[target] = e.settings;
            // The hand edits go with the settings, to the track found.
            if (const auto it = edits.find (e.id); it != edits.end())
                editsByAudio[target] = it->second;
        }
        if (! targets.empty())
            continue;

        bool take = filter == nullptr || (filter->shouldRestoreDocumentData() && namesNoTrack (e.id, trackIds));
        for (auto* source : document->getAudioSources())
            for (auto* modification : source->getAudioModifications())
                for (auto* region : modification->getPlaybackRegions())
                {
                    const auto it = trackIds.find (region->getRegionSequence());
                    if (take || it == trackIds.end() || it->second != e.id)
                        continue;
                    take = filter->getAudioSourceToRestoreStateWithID (source->getPersistentID().c_str()) == source
                        || filter->getAudioModificationToRestoreStateWithID (modification->getPersistentID().c_str()) == modification;
                }
        if (take)
        {
            if (e.hasSettings)
                restored[e.id] = e.settings;
            if (const auto it = edits.find (e.id); it != edits.end())
                editsFor[e.id] = it->second;
        }
    }
    // A track found by its audio takes that track's settings over any
    // entry of its name.
    for (auto& [id, s] : byAudio)
        restored[id] = s;
    for (auto& [id, list] : editsByAudio)
        editsFor[id] = std::move (list);
    // Only the hand edits of the tracks restored.
    edits = std::move (editsFor);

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
