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
    return (long long) std::floor (seconds * rate + 0.5);
}

bool sameRate (double a, double b)
{
    return std::abs (a - b) <= 0.5;
}
} // namespace

std::vector<QuorbleDocumentController::TrackRegions> QuorbleDocumentController::tracksOf (const std::vector<QuorbleAudioSource*>& snapshot)
{
    std::vector<TrackRegions> tracks;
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
                if (sequence == nullptr)
                {
                    track.regions.push_back (region);
                    continue;
                }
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

const juce::ARAPlaybackRegion* QuorbleDocumentController::namingRegion (const std::vector<juce::ARAPlaybackRegion*>& regions)
{
    // The longest region names a track; of equally long ones, the first.
    const juce::ARAPlaybackRegion* best = nullptr;
    for (auto* r : regions)
        if (best == nullptr || r->getDurationInPlaybackTime() > best->getDurationInPlaybackTime())
            best = r;
    return best;
}

std::vector<QuorbleDocumentController::Segment> QuorbleDocumentController::segmentsOf (const std::vector<Region>& regions, double rate)
{
    // Each region in turn, lowest priority first, takes its part of the time
    // line from whatever was there.
    std::vector<Segment> segments;
    for (const auto& r : regions)
    {
        Segment s;
        s.first = nearestSample (r.start, rate);
        s.end = std::max (s.first, nearestSample (std::max (r.start + r.duration, r.start), rate));
        if (s.end <= s.first)
            continue;

        if (r.source != nullptr && sameRate (r.source->getSampleRate(), rate))
        {
            const double sourceRate = r.source->getSampleRate();
            const long long firstSource = nearestSample (r.sourceStart, sourceRate);
            const long long sourceEnd = std::max (firstSource, nearestSample (r.sourceStart + r.sourceDuration, sourceRate));
            s.shift = firstSource - s.first;
            s.contentEnd = s.first - firstSource + sourceEnd;
            s.source = r.source;
            s.channels = r.source->getChannelCount();
        }
        else
        {
            s.contentEnd = s.first; // heard, but nothing of it can be analysed
        }

        std::vector<Segment> next;
        for (const auto& old : segments)
        {
            if (old.end <= s.first || old.first >= s.end)
            {
                next.push_back (old);
                continue;
            }
            if (old.first < s.first)
            {
                auto left = old;
                left.end = s.first;
                next.push_back (left);
            }
            if (old.end > s.end)
            {
                auto right = old;
                right.first = s.end;
                next.push_back (right);
            }
        }
        next.push_back (s);
        std::sort (next.begin(), next.end(), [] (const Segment& a, const Segment& b) { return a.first < b.first; });
        segments = std::move (next);
    }
    return segments;
}

bool QuorbleDocumentController::Piece::hasLevels() const
{
    return std::any_of (regions.begin(), regions.end(), [] (const Region& r) { return r.levels != nullptr; });
}

std::vector<QuorbleDocumentController::Piece> QuorbleDocumentController::buildPieces (const std::vector<QuorbleAudioSource*>& snapshot)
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
        p.sampleRate = main->getSampleRate();
        p.channels = main->getChannelCount();

        // Lowest priority first: a region that starts later is heard over
        // one that starts earlier; of two that start together, the one the
        // host lists later.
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
                r.levels = r.source->levels;
            }
            p.start = std::min (p.start, r.start);
            end = std::max (end, r.start + r.duration);
            p.regions.push_back (std::move (r));
        }
        p.duration = end - p.start;
        p.segments = segmentsOf (p.regions, p.sampleRate);
        pieces.push_back (std::move (p));
    }

    std::map<const void*, std::string> ids;
    for (const auto& p : pieces)
        ids[p.key] = p.id;
    ids = distinctIds (ids);
    for (auto& p : pieces)
        p.id = ids[p.key];

    std::sort (pieces.begin(), pieces.end(), [] (const Piece& a, const Piece& b) { return a.order < b.order; });
    return pieces;
}

QuorbleDocumentController::Readers QuorbleDocumentController::makeReaders (const std::vector<QuorbleAudioSource*>& snapshot)
{
    Readers readers;
    for (auto* source : snapshot)
        if (source->isSampleAccessEnabled())
            readers[source] = source->forJobs;
    return readers;
}
} // namespace quorbleara
