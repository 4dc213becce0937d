// Pieces: one per host track with every region it plays, the bridge between
// the host's regions and the analysis. Also the analysis readers.
#include "ara/QuorbleDocumentController.h"
#include "ara/TrackName.h"

#include <algorithm>
#include <cmath>

namespace quorbleara
{
namespace
{
long long nearestSample (double seconds, double rate)
{
    // Halves go up on both sides of zero (-2.5 becomes -2, 2.5 becomes 3), so rounding does not
    // change direction for positions before the time line's start.
    return (long long) std::floor (seconds * rate + 0.5);
}

} // namespace

// Groups the regions of the given sources by region sequence, the tracks in the order they are
// first met. A track's key is the address of its sequence.
std::vector<QuorbleDocumentController::TrackRegions> QuorbleDocumentController::tracksOf (const std::vector<QuorbleAudioSource*>& snapshot)
{
    std::vector<TrackRegions> tracks;
    // Finds a track or appends an empty one. The reference it returns holds only until the next
    // append, so it is used up before the next call.
    const auto trackOf = [&tracks] (const void* key) -> TrackRegions&
    {
        for (auto& t : tracks)
            if (t.key == key)
                return t;
        tracks.push_back ({ key, {} });
        return tracks.back();
    };

    // The host's own order of a track's regions where it has one: the order
    // they joined their region sequence.
    for (auto* source : snapshot)
        for (auto* modification : source->getAudioModifications())
            for (auto* region : modification->getPlaybackRegions())
            {
                auto* sequence = region->getRegionSequence();
                auto& track = trackOf (sequence);
                // Regions without a sequence all share the null key and so form one track, filled
                // one region at a time.
                if (sequence == nullptr)
                {
                    track.regions.push_back (region);
                    continue;
                }
                // The first region met of a sequence brings in the whole sequence; without this
                // check each further region would add them all again.
                if (! track.regions.empty())
                    continue;
                for (auto* r : sequence->getPlaybackRegions())
                {
                    // Only regions of registered sources: one going away is
                    // not heard any more.
                    auto* s = r->getAudioModification()->getAudioSource();
                    if (std::find (snapshot.begin(), snapshot.end(), s) != snapshot.end())
                        track.regions.push_back (r);
                }
            }
    return tracks;
}

// Null only for an empty list, which buildPieces skips before it follows the result.
const juce::ARAPlaybackRegion* QuorbleDocumentController::namingRegion (const std::vector<juce::ARAPlaybackRegion*>& regions)
{
    // The longest region names a track; of equally long ones, the first.
    const juce::ARAPlaybackRegion* best = nullptr;
    for (auto* r : regions)
        if (best == nullptr || r->getDurationInPlaybackTime() > best->getDurationInPlaybackTime())
            best = r;
    return best;
}

// Turns regions in seconds into parts of the time line in samples at `rate`, in time order and
// without overlap. Regions at 0 to 4 s and 2 to 6 s at 48000 Hz cut it at 0, 96000, 192000 and
// 288000: the middle part has two layers, the outer ones one each. A gap between regions gives no
// segment.
std::vector<QuorbleDocumentController::Segment> QuorbleDocumentController::segmentsOf (const std::vector<Region>& regions, double rate)
{
    struct Placed
    {
        long long first, end;
        Layer layer;
    };
    std::vector<Placed> placed;
    std::vector<long long> cuts;
    for (const auto& r : regions)
    {
        Placed p;
        p.first = nearestSample (r.start, rate);
        // A negative duration counts as none, and a region that rounds to no samples is dropped
        // just below, so each placed region has at least one.
        p.end = std::max (p.first, nearestSample (std::max (r.start + r.duration, r.start), rate));
        if (p.end <= p.first)
            continue;
        // The source counted at the track's rate, whatever its own rate: the
        // analysis and the renderers read it through a converter then.
        const long long firstSource = nearestSample (r.sourceStart, rate);
        const long long sourceEnd = std::max (firstSource, nearestSample (r.sourceStart + r.sourceDuration, rate));
        // Added to a time-line sample, the shift gives the source's sample at the track's rate. A
        // region at 10 s that plays its source from 2 s, at 48000 Hz, has the shift 96000 - 480000
        // = -384000.
        p.layer.shift = firstSource - p.first;
        // The time-line sample where the source's content runs out, which need not be the region's
        // end. With 3 s of content in the example above it is 480000 - 96000 + 240000 = 624000, or
        // 13 s.
        p.layer.contentEnd = p.first - firstSource + sourceEnd;
        p.layer.source = r.source;
        p.layer.channels = r.source != nullptr ? r.source->getChannelCount() : 0;
        p.layer.sourceRate = r.source != nullptr ? r.source->getSampleRate() : rate;
        placed.push_back (p);
        cuts.push_back (p.first);
        cuts.push_back (p.end);
    }
    std::sort (cuts.begin(), cuts.end());
    // Regions that meet or start together give the same cut twice, which would make parts of no
    // length.
    cuts.erase (std::unique (cuts.begin(), cuts.end()), cuts.end());

    // Cut the time line wherever a region starts or ends; each part holds
    // every region heard there.
    std::vector<Segment> segments;
    // Written as i + 1 < size so that an empty list of cuts ends the loop at once, where size - 1
    // would wrap around.
    for (size_t i = 0; i + 1 < cuts.size(); ++i)
    {
        Segment s;
        s.first = cuts[i];
        s.end = cuts[i + 1];
        // Since every region border is a cut, a region covers a part wholly or not at all. Layers
        // keep the order of `regions`, so where clips overlap the first layer is the one that
        // starts earliest.
        for (const auto& p : placed)
            if (p.first <= s.first && s.end <= p.end)
                s.layers.push_back (p.layer);
        if (! s.layers.empty())
            segments.push_back (std::move (s));
    }
    return segments;
}

bool QuorbleDocumentController::Piece::hasLevels() const
{
    // One measured region is enough; the others may still be waiting for their overview.
    return std::any_of (regions.begin(), regions.end(), [] (const Region& r) { return r.levels != nullptr; });
}

// Builds one piece per track that has regions: identity, rate and channels come from the naming
// region, the span and segments from all its regions. Ids are made distinct only once all pieces
// exist, and the result is in the host's track order.
std::vector<QuorbleDocumentController::Piece> QuorbleDocumentController::buildPieces (const std::vector<QuorbleAudioSource*>& snapshot,
                                                                                  const TrackRates& rates)
{
    std::vector<Piece> pieces;

    for (const auto& track : tracksOf (snapshot))
    {
        if (track.regions.empty())
            continue;

        Piece p;
        p.key = track.key;
        const auto* naming = namingRegion (track.regions);
        std::tie (p.id, p.name) = trackIdentity (*naming);
        auto* sequence = naming->getRegionSequence();
        p.order = sequence != nullptr ? sequence->getOrderIndex() : 0;

        auto* main = static_cast<QuorbleAudioSource*> (naming->getAudioModification()->getAudioSource());
        p.source = main;
        const auto played = rates.find (p.key);
        // The rate of a prepared renderer that plays this track comes first; without one, the
        // naming region's source gives its own. All sample positions in the segments are counted
        // at this rate.
        p.sampleRate = played != rates.end() ? played->second : main->getSampleRate();
        p.channels = main->getChannelCount();

        // In order of their start (of two that start together, as the host
        // lists them).
        std::vector<const juce::ARAPlaybackRegion*> ordered (track.regions.begin(), track.regions.end());
        std::stable_sort (ordered.begin(), ordered.end(), [] (const juce::ARAPlaybackRegion* a, const juce::ARAPlaybackRegion* b)
        {
            return a->getStartInPlaybackTime() < b->getStartInPlaybackTime();
        });

        double end = 0.0;
        p.start = ordered.front()->getStartInPlaybackTime();
        for (const auto* region : ordered)
        {
            Region r;
            r.start = region->getStartInPlaybackTime();
            r.duration = region->getDurationInPlaybackTime();
            r.sourceStart = region->getStartInAudioModificationTime();
            r.sourceDuration = region->getDurationInAudioModificationTime();
            r.source = static_cast<QuorbleAudioSource*> (region->getAudioModification()->getAudioSource());
            {
                const juce::SpinLock::ScopedLockType lock (r.source->levelsLock);
                // Only the pointer is copied under the lock. The levels job attaches a new
                // overview instead of changing the old one, so this region keeps a consistent one
                // while the source moves on.
                r.levels = r.source->levels;
            }
            p.start = std::min (p.start, r.start);
            // The region that starts last need not end last: with 0 to 10 s and 2 to 5 s the end
            // is 10 s.
            end = std::max (end, r.start + r.duration);
            p.regions.push_back (std::move (r));
        }
        p.duration = end - p.start;
        p.segments = segmentsOf (p.regions, p.sampleRate);
        // One region whose source is not left out keeps the track readable.
        p.unreadable = std::all_of (p.regions.begin(), p.regions.end(), [] (const Region& r) { return r.source->leftOut; });
        pieces.push_back (std::move (p));
    }

    std::map<const void*, std::string> ids;
    for (const auto& p : pieces)
        ids[p.key] = p.id;
    // Two tracks can come out of trackIdentity with the same id, so all ids are settled together,
    // by track key, and then written back.
    ids = distinctIds (ids);
    for (auto& p : pieces)
        p.id = ids[p.key];

    std::sort (pieces.begin(), pieces.end(), [] (const Piece& a, const Piece& b) { return a.order < b.order; });
    return pieces;
}

// Hands out each source's shared job reader, not a new one. A source without sample access gets no
// entry, so a lookup must allow for its absence.
QuorbleDocumentController::Readers QuorbleDocumentController::makeReaders (const std::vector<QuorbleAudioSource*>& snapshot)
{
    Readers readers;
    for (auto* source : snapshot)
        if (source->isSampleAccessEnabled())
            readers[source] = source->forJobs;
    return readers;
}
} // namespace quorbleara
