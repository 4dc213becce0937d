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

namespace
{
/** Levels at or below this hold nothing but digital silence (the overview
    of a stretch of zeros reads -100 dB). */
constexpr float digitalSilenceDb = -99.0f;

/** Whether a source's overview says it is digitally silent from `before`
    to `after` seconds around its sample `at`; false while it has none. */
bool silentAround (QuorbleAudioSource& source, long long at, double before, double after)
{
    std::shared_ptr<const Levels> levels;
    {
        const juce::SpinLock::ScopedLockType lock (source.levelsLock);
        levels = source.levels;
    }
    if (levels == nullptr || levels->db.empty())
        return false;
    const auto n = (long long) levels->db.size();
    const long long first = (at - std::llround (before * levels->sampleRate)) / levels->step;
    const long long last = (at + std::llround (after * levels->sampleRate)) / levels->step;
    for (long long k = std::max (0LL, first); k <= std::min (n - 1, last); ++k)
        if (levels->db[(size_t) k] > digitalSilenceDb)
            return false;
    return true;
}

/** How far from where it was put an edit may decide the hit it names: a
    keep or refusal takes the nearest hit within 10 ms; an added hit (or a
    keep that found none) goes to the strongest onset within 20 ms, up to
    2 ms into its rise, and may take the place of a found hit 10 ms beyond. */
double reachOf (int32_t hand)
{
    using namespace quorble::detail;
    return hand == quorble::handAdd ? handSnapSeconds + 0.002 + handMatchSeconds : handMatchSeconds;
}

/** Whether an edit's action can have given a mark decided so. */
bool gives (quorble::HandAction action, int32_t hand)
{
    return action == hand || (hand == quorble::handAdd && action == quorble::handKeep);
}

/** A hit the track shows, in the samples of the take edited. */
struct Shown
{
    long long sample;
    int32_t hand;
};

/** The edit (index in `edits`) that decides the hit at `at`, a sample of
    the take `source` at its `rate`: the hit shown nearest within 10 ms is
    the one pointed at, and when it was decided by hand, the edit that gives
    it is the nearest to it of the take's edits that can have given it from
    where they were put. With no hand-decided hit shown there (a first edit
    of that hit, beside another hit decided by hand perhaps; or no result
    yet), only an edit put at that very sample. -1: none. */
long editDeciding (const std::vector<quorble::HandEdit>& edits, const std::string& source, long long at, double rate,
                   const std::vector<Shown>& shown)
{
    const Shown* pointed = nullptr;
    long long nearest = std::llround (quorble::detail::handMatchSeconds * rate) + 1;
    for (const auto& s : shown)
        if (std::llabs (s.sample - at) < nearest)
        {
            nearest = std::llabs (s.sample - at);
            pointed = &s;
        }
    if (pointed != nullptr && pointed->hand == quorble::handNone)
        pointed = nullptr;

    long best = -1;
    long long distance = pointed != nullptr ? std::llround (reachOf (pointed->hand) * rate) + 1 : 1;
    for (size_t i = 0; i < edits.size(); ++i)
    {
        const auto& e = edits[i];
        if (e.source != source || (pointed != nullptr && ! gives (e.action, pointed->hand)))
            continue;
        const long long d = std::llabs (e.sample - (pointed != nullptr ? pointed->sample : at));
        if (d < distance)
        {
            distance = d;
            best = (long) i;
        }
    }
    return best;
}
} // namespace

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
    const Segment* segment = nullptr;
    const Layer* heard = nullptr;
    for (const auto& s : piece->segments)
        if (t >= s.first && t < s.end)
            for (const auto& l : s.layers)
                if (heard == nullptr && l.source != nullptr && t < l.contentEnd)
                {
                    heard = &l;
                    segment = &s;
                }
    if (heard == nullptr)
        return false;

    const double toTake = heard->sourceRate / piece->sampleRate;
    const auto inTake = [&] (long long timeLine) { return std::llround ((double) (timeLine + heard->shift) * toTake); };
    HandEdit edit { persistentIdOf (heard->source), inTake (t), action };
    const double rate = heard->source->getSampleRate();

    // Where the track's audio is digitally silent for as far as an edit
    // reaches, it would decide nothing that is heard: no edit is made
    // there (taking one back still is).
    if (action != quorble::handNone)
    {
        // An added hit snaps up to 22 ms either way and is measured over the
        // 30 ms after its onset.
        const double before = quorble::detail::handSnapSeconds + 0.002, after = before + 0.03;
        bool silent = true;
        for (const auto& l : segment->layers)
            if (l.source != nullptr && t < l.contentEnd)
                silent = silent && silentAround (*l.source, std::llround ((double) (t + l.shift) * l.sourceRate / piece->sampleRate),
                                                 before, after);
        if (silent)
            return false;
    }

    // The hits the track shows now in this clip, for which edit decides the
    // one at `seconds`.
    std::vector<Shown> shown;
    if (const auto results = currentResults())
        for (const auto& lane : results->display.lanes)
            if (lane.key == piece->key)
                for (const auto& m : lane.marks)
                {
                    const long long at = std::llround (m.seconds * piece->sampleRate);
                    if (at >= segment->first && at < segment->end)
                        shown.push_back ({ inTake (at), m.hand });
                }

    auto edits = getHandEdits (now);
    const long decided = editDeciding (edits, edit.source, edit.sample, rate, shown);
    if (action == quorble::handNone)
    {
        // Back to what was found: nothing to do where no edit decides the hit.
        if (decided < 0)
            return false;
        edits.erase (edits.begin() + decided);
    }
    else
    {
        if (decided >= 0 && edits[(size_t) decided] == edit)
            return true;
        if (decided >= 0)
            edits.erase (edits.begin() + decided);
        edits.push_back (std::move (edit));
    }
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
