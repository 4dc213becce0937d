// Pieces: one per host track, the bridge between the host's regions and the
// analysis. Also the analysis readers.
#include "ara/QuorbleDocumentController.h"
#include "ara/TrackName.h"

#include <algorithm>

namespace quorbleara
{
namespace
{
std::string nonEmpty (const char* s)
{
    return s != nullptr ? std::string (s) : std::string();
}
} // namespace

std::vector<QuorbleDocumentController::Piece> QuorbleDocumentController::buildPieces (const std::vector<QuorbleAudioSource*>& snapshot)
{
    std::vector<Piece> pieces;

    for (auto* source : snapshot)
    {
        for (auto* modification : source->getAudioModifications())
        {
            for (auto* region : modification->getPlaybackRegions())
            {
                Piece p;
                auto* sequence = region->getRegionSequence();
                p.key = sequence;

                auto raw = sequence != nullptr ? nonEmpty (sequence->getName()) : std::string();
                if (raw.empty())
                    raw = nonEmpty (region->getName());
                if (raw.empty())
                {
                    const auto sourceName = nonEmpty (source->getName());
                    if (! sourceName.empty())
                        raw = juce::File (juce::String::fromUTF8 (sourceName.c_str())).getFileNameWithoutExtension().toStdString();
                }

                p.name = cleanTrackName (raw);
                p.order = sequence != nullptr ? sequence->getOrderIndex() : 0;
                p.id = trackKey (p.name, p.order);
                p.start = region->getStartInPlaybackTime();
                p.duration = region->getDurationInPlaybackTime();
                p.sourceStart = region->getStartInAudioModificationTime();
                {
                    const juce::SpinLock::ScopedLockType lock (source->levelsLock);
                    p.levels = source->levels;
                }
                p.source = source;
                p.sampleRate = source->getSampleRate();
                p.channels = source->getChannelCount();

                // A track with several regions is represented by its longest.
                auto existing = std::find_if (pieces.begin(), pieces.end(), [&p] (const Piece& q) { return q.key == p.key; });
                if (existing == pieces.end())
                    pieces.push_back (std::move (p));
                else if (p.duration > existing->duration)
                    *existing = std::move (p);
            }
        }
    }

    std::sort (pieces.begin(), pieces.end(), [] (const Piece& a, const Piece& b) { return a.order < b.order; });
    return pieces;
}

QuorbleDocumentController::Readers QuorbleDocumentController::makeReaders (const std::vector<QuorbleAudioSource*>& snapshot)
{
    Readers readers;
    for (auto* source : snapshot)
        if (source->isSampleAccessEnabled())
            readers[source] = std::make_unique<SourceReader> (source);
    return readers;
}
} // namespace quorbleara
