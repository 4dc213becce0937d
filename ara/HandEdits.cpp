// Each track's hand edits of its hits: kept with the track's settings,
// placed in the audio its clips play, and handed to the analysis as places
// on the track's time line.
#include "ara/QuorbleDocumentController.h"
#include "analysis/HandEdits.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>

namespace quorbleara
{
namespace
{
std::string persistentIdOf (const QuorbleAudioSource* source)
{
    return source != nullptr ? source->getPersistentID() : std::string();
}
} // namespace

std::vector<QuorbleDocumentController::HandEdit> QuorbleDocumentController::getHandEdits (const std::string& id) const
{
    const auto now = currentId (id);
    const juce::ScopedLock lock (settingsLock);
    const auto it = handEdits.find (now);
    return it != handEdits.end() ? it->second : std::vector<HandEdit> {};
}

QuorbleDocumentController::HandEdits QuorbleDocumentController::allHandEdits() const
{
    const juce::ScopedLock lock (settingsLock);
    return handEdits;
}

void QuorbleDocumentController::setHandEdits (const std::string& id, std::vector<HandEdit> edits)
{
    if (id.empty())
        return;
    const auto now = currentId (id);
    {
        const juce::ScopedLock lock (settingsLock);
        if (edits.empty())
            handEdits.erase (now);
        else
            handEdits[now] = std::move (edits);
    }
    // A changed edit is a changed setting of its track: the scheduler
    // finishes that track again, as after a Tail change.
    handRevision.fetch_add (1);
    settingsRevision.fetch_add (1);
}

bool QuorbleDocumentController::editHitAt (const std::string& id, double seconds, quorble::HandAction action)
{
    std::vector<QuorbleAudioSource*> snapshot;
    {
        const juce::ScopedLock lock (sourcesLock);
        snapshot.assign (sources.begin(), sources.end());
    }
    const auto now = currentId (id);
    const auto pieces = buildPieces (snapshot, playbackRates());
    const auto piece = std::find_if (pieces.begin(), pieces.end(), [&] (const Piece& p) { return p.id == now; });
    // A track that is not a drum has no hits to keep or refuse.
    if (piece == pieces.end() || ! quorble::isDrum (getSettings (now, guessDrum (piece->name)).drum))
        return false;

    // The clip heard there (of clips that overlap, the first), and the
    // sample of its take there, counted at the take's own rate.
    const long long t = std::llround (seconds * piece->sampleRate);
    const Layer* heard = nullptr;
    for (const auto& s : piece->segments)
        if (t >= s.first && t < s.end)
            for (const auto& l : s.layers)
                if (heard == nullptr && l.source != nullptr && t < l.contentEnd)
                    heard = &l;
    if (heard == nullptr)
        return false;

    const double toTake = heard->sourceRate / piece->sampleRate;
    HandEdit edit { persistentIdOf (heard->source), std::llround ((double) (t + heard->shift) * toTake), action };
    auto edits = getHandEdits (now);
    // The edit of that hit, if any: one within 10 ms, or an added hit that
    // snapped there from up to 20 ms away.
    const double rate = heard->source->getSampleRate();
    const long long near = std::llround (quorble::detail::handMatchSeconds * rate);
    const long long snapped = std::llround (quorble::detail::handSnapSeconds * rate);
    edits.erase (std::remove_if (edits.begin(), edits.end(), [&] (const HandEdit& e)
    {
        return e.source == edit.source && std::llabs (e.sample - edit.sample) <= (e.action == quorble::handAdd ? snapped : near);
    }), edits.end());
    if (action != quorble::handNone)
        edits.push_back (std::move (edit));
    setHandEdits (now, std::move (edits));
    return true;
}

std::vector<quorble::HandMark> QuorbleDocumentController::handMarksOf (const Piece& piece, const std::vector<HandEdit>& edits)
{
    std::vector<quorble::HandMark> marks;
    for (const auto& e : edits)
        for (const auto& s : piece.segments)
            for (const auto& l : s.layers)
            {
                if (l.source == nullptr || e.source != persistentIdOf (l.source))
                    continue;
                // The take's own sample, counted at the track's rate.
                const long long t = std::llround ((double) e.sample * piece.sampleRate / l.sourceRate) - l.shift;
                if (t >= s.first && t < std::min (s.end, l.contentEnd))
                    marks.push_back ({ t, e.action });
            }
    // In time order; of two at one place, the later edit is applied last.
    std::stable_sort (marks.begin(), marks.end(), [] (const quorble::HandMark& a, const quorble::HandMark& b) { return a.sample < b.sample; });
    return marks;
}

uint64_t QuorbleDocumentController::handHashOf (const std::vector<HandEdit>& edits)
{
    uint64_t h = 0x6a09e667f3bcc909ull;
    const auto mix = [&h] (uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    for (const auto& e : edits)
    {
        mix (std::hash<std::string>() (e.source));
        mix ((uint64_t) e.sample);
        mix ((uint64_t) e.action);
    }
    return edits.empty() ? 0 : h;
}
} // namespace quorbleara
