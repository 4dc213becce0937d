#include "ara/QuorbleDocumentController.h"
#include "ara/TrackName.h"
#include "shell/Log.h"

#include <algorithm>
#include <set>

namespace quorbleara
{
quorble::Settings QuorbleDocumentController::getSettings (const std::string& id, quorble::Drum guess) const
{
    const auto now = currentId (id);
    const juce::ScopedLock lock (settingsLock);
    const auto it = settings.find (now);
    return it != settings.end() ? it->second : quorble::defaultSettings (guess);
}

void QuorbleDocumentController::setSettings (const std::string& id, const quorble::Settings& s)
{
    if (id.empty())
        return;
    // An editor that still shows a renamed track under its old name sets
    // the track's settings, not those of a name nobody has any more.
    const auto now = currentId (id);
    {
        const juce::ScopedLock lock (settingsLock);
        settings.insert_or_assign (now, s);
    }
    // After the lock: the scheduler reads the revision without taking it.
    settingsRevision.fetch_add (1);
}

std::string QuorbleDocumentController::currentId (const std::string& id) const
{
    const auto former = formerIds.find (id);
    if (former == formerIds.end())
        return id;
    const auto now = trackIds.find (former->second);
    return now != trackIds.end() ? now->second : id;
}

void QuorbleDocumentController::setListen (bool on)
{
    if (listen.exchange (on) != on)
        notifyRegionsChanged();
}

std::pair<std::string, std::string> QuorbleDocumentController::trackIdentity (const juce::ARAPlaybackRegion& region)
{
    const auto text = [] (const char* s) { return s != nullptr ? std::string (s) : std::string(); };
    auto* sequence = region.getRegionSequence();

    auto raw = sequence != nullptr ? text (sequence->getName()) : std::string();
    if (raw.empty())
        raw = text (region.getName());
    if (raw.empty())
    {
        const auto sourceName = text (region.getAudioModification()->getAudioSource()->getName());
        if (! sourceName.empty())
            raw = juce::File (juce::String::fromUTF8 (sourceName.c_str())).getFileNameWithoutExtension().toStdString();
    }

    auto name = cleanTrackName (raw);
    auto id = trackKey (name, sequence != nullptr ? sequence->getOrderIndex() : 0);
    return { std::move (id), std::move (name) };
}

std::map<const void*, std::string> QuorbleDocumentController::distinctIds (const std::map<const void*, std::string>& ids)
{
    // The host's order index first; tracks of one index (or none) in the
    // order the host made them.
    const auto rank = [] (const void* key)
    {
        const auto* sequence = static_cast<const juce::ARARegionSequence*> (key);
        if (sequence == nullptr)
            return std::make_pair (0, -1);
        const auto& all = sequence->getDocument()->getRegionSequences();
        const auto at = std::find (all.begin(), all.end(), sequence);
        return std::make_pair ((int) sequence->getOrderIndex(), (int) std::distance (all.begin(), at));
    };
    std::vector<std::pair<std::pair<int, int>, const void*>> order;
    for (const auto& [key, id] : ids)
        order.emplace_back (rank (key), key);
    std::stable_sort (order.begin(), order.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<std::string> keys;
    for (const auto& entry : order)
        keys.push_back (ids.at (entry.second));
    keys = distinctTrackKeys (keys);

    std::map<const void*, std::string> distinct;
    for (size_t i = 0; i < order.size(); ++i)
        distinct[order[i].second] = keys[i];
    return distinct;
}

std::map<const void*, std::string> QuorbleDocumentController::currentTrackIds() const
{
    return distinctIds (trackIdsByName());
}

std::string QuorbleDocumentController::distinctIdOf (const void* key, const std::string& nameId) const
{
    const auto byName = trackIdsByName();
    const auto it = byName.find (key);
    if (it == byName.end() || it->second != nameId)
        return nameId;
    return distinctIds (byName).at (key);
}

std::map<const void*, std::string> QuorbleDocumentController::trackIdsByName() const
{
    std::vector<QuorbleAudioSource*> snapshot;
    {
        const juce::ScopedLock lock (sourcesLock);
        snapshot.assign (sources.begin(), sources.end());
    }
    std::map<const void*, std::string> ids;
    for (const auto& track : tracksOf (snapshot))
        if (! track.regions.empty())
            ids[track.key] = trackIdentity (*namingRegion (track.regions)).first;
    return ids;
}

void QuorbleDocumentController::willDestroyRegionSequence (juce::ARARegionSequence* sequence)
{
    // A track that goes is no rename of whatever the host makes next at its
    // address.
    trackIds.erase (sequence);
    sequenceNames.erase (sequence);
    nameIds.erase (sequence);
    for (auto it = formerIds.begin(); it != formerIds.end();)
        it = it->second == sequence ? formerIds.erase (it) : std::next (it);
}

void QuorbleDocumentController::followRenamedTracks()
{
    auto byName = trackIdsByName();
    auto now = distinctIds (byName);
    std::map<const void*, std::string> namesNow;
    for (const auto& [key, id] : now)
        if (auto* sequence = static_cast<const juce::ARARegionSequence*> (key))
            namesNow[key] = sequence->getName() != nullptr ? sequence->getName() : "";

    // Renamed: a track seen before whose own name changed, and with it its id.
    // (A track without a name of its own is named by its clips: its id may
    // change with them, which is no rename.) So is a track whose name gives
    // the id it gave, numbered anew because a track of its name came or went
    // ("Tom (2)" is "Tom" once the first "Tom" is gone). All moves are read
    // from the map as it was, so two tracks may swap their names.
    std::vector<std::pair<std::string, std::string>> moves;
    for (const auto& [key, id] : now)
        if (const auto before = trackIds.find (key); before != trackIds.end() && before->second != id
                                                     && (sequenceNames[key] != namesNow[key] || nameIds[key] == byName[key]))
            moves.emplace_back (before->second, id);
    trackIds = std::move (now);
    sequenceNames = std::move (namesNow);
    nameIds = std::move (byName);
    // A former name of a track that is gone names nothing any more (and its
    // key may come back as another track's).
    for (auto it = formerIds.begin(); it != formerIds.end();)
        it = trackIds.count (it->second) > 0 ? std::next (it) : formerIds.erase (it);
    if (moves.empty())
        return;

    // An id that a track kept through the edit keeps its own settings.
    std::set<std::string> kept;
    for (const auto& [key, id] : trackIds)
        if (std::none_of (moves.begin(), moves.end(), [&id = id] (const auto& m) { return m.second == id; }))
            kept.insert (id);

    {
        const juce::ScopedLock lock (settingsLock);
        std::map<std::string, quorble::Settings> moving;
        for (const auto& [from, to] : moves)
            if (const auto it = settings.find (from); it != settings.end() && kept.count (to) == 0)
                moving[to] = it->second;
        for (const auto& [from, to] : moves)
        {
            // An id that another track still has keeps its settings.
            const bool stillUsed = std::any_of (trackIds.begin(), trackIds.end(), [&name = from] (const auto& t) { return t.second == name; });
            if (! stillUsed)
                settings.erase (from);
        }
        for (auto& [to, s] : moving)
            settings[to] = s;

        // Its hand edits go with it, as its settings do.
        HandEdits movingEdits;
        for (const auto& [from, to] : moves)
            if (const auto it = handEdits.find (from); it != handEdits.end() && kept.count (to) == 0)
                movingEdits[to] = it->second;
        for (const auto& [from, to] : moves)
            if (std::none_of (trackIds.begin(), trackIds.end(), [&name = from] (const auto& t) { return t.second == name; }))
                handEdits.erase (from);
        for (auto& [to, e] : movingEdits)
            handEdits[to] = std::move (e);
    }

    for (const auto& [from, to] : moves)
    {
        quorblelog::write ("track '" + juce::String::fromUTF8 (from.c_str()) + "' is now '" + juce::String::fromUTF8 (to.c_str())
                           + "'; its settings follow it");
        for (const auto& [key, id] : trackIds)
            if (id == to)
                formerIds[from] = key;
        if (soloId == from)
            soloId = to;
    }
    // A name given back to a track is no longer a former one.
    for (const auto& [key, id] : trackIds)
        formerIds.erase (id);

    settingsRevision.fetch_add (1);
}

void QuorbleDocumentController::adoptSettings (const std::string& id, const quorble::Settings& s, std::vector<quorble::HandEdit> hand)
{
    {
        const juce::ScopedLock lock (settingsLock);
        // Settings from the document archive or from an editor win over an
        // instance's own copy, and so do the hand edits that came with them.
        if (! settings.emplace (id, s).second)
            return;
        if (! hand.empty() && handEdits.count (id) == 0)
        {
            handEdits[id] = std::move (hand);
            handRevision.fetch_add (1);
        }
    }
    quorblelog::write ("settings of '" + juce::String::fromUTF8 (id.c_str()) + "' brought back from the plug-in's own state");
    settingsRevision.fetch_add (1);
}

void QuorbleDocumentController::setSolo (const std::string& id)
{
    const void* key = nullptr;
    std::string newId;

    if (! id.empty())
    {
        const auto r = currentResults();
        if (r != nullptr)
        {
            for (const auto& lane : r->display.lanes)
            {
                if (lane.id == id)
                {
                    key = lane.key;
                    newId = id;
                    break;
                }
            }
        }
    }

    soloId = newId;
    if (soloLane.exchange (key) != key)
        notifyRegionsChanged();
}

void QuorbleDocumentController::forgetTrack (const std::string& id)
{
    if (id.empty())
        return;
    const auto now = currentId (id);
    bool hadHandEdits = false;
    {
        const juce::ScopedLock lock (settingsLock);
        settings.erase (now);
        hadHandEdits = handEdits.erase (now) > 0;
    }
    if (hadHandEdits)
        handRevision.fetch_add (1);
    // A solo on a track that is gone would silence every other track.
    if (soloId == now)
        setSolo ({});
    settingsRevision.fetch_add (1);
}
} // namespace quorbleara
