#include "analysis/Analyse.h"

#include "analysis/CrossTrack.h"
#include "analysis/Detect.h"
#include "analysis/FinishTrack.h"
#include "analysis/Measure.h"
#include "analysis/PitchFrom.h"
#include "analysis/ThreadFft.h"

#include <algorithm>
#include <cmath>

namespace quorble
{
namespace detail
{
float defaultHz (Drum drum)
{
    switch (drum)
    {
        case Drum::kick:        return 50.0f;
        case Drum::tom:         return 100.0f;
        case Drum::snare:
        case Drum::snareBottom:
        default:                return 220.0f;
    }
}
} // namespace detail

namespace
{
/** Finishing a track needs only the slow band envelope and the levels: the
    other envelopes go as soon as the hits are detected, so a long take does
    not hold four envelopes of every track at once. */
void releaseDetectionEnvelopes (detail::Signals& s)
{
    std::vector<float>().swap (s.band);
    std::vector<float>().swap (s.below);
    std::vector<float>().swap (s.whole);
}
} // namespace

Analysis analyse (const std::vector<TrackIn>& tracks, const std::function<bool()>& cancel,
                  const std::function<void (size_t)>& finished, const ForEachTrack& forEach)
{
    // Analyses run on worker threads that may end with the plug-in; the
    // transforms are made again on the next run, which costs little.
    const detail::ThreadFftRelease releaseTransforms;
    const auto cancelled = [&cancel] { return cancel && cancel(); };
    const size_t count = tracks.size();

    Analysis outs (count);
    std::vector<detail::Signals> signals (count);
    std::vector<float> frequencies (count);
    for (size_t i = 0; i < count; ++i)
    {
        outs[i].id = tracks[i].id;
        outs[i].sampleRate = tracks[i].sampleRate;
        const auto& s = tracks[i].settings;
        frequencies[i] = s.focusHz > 0.0f ? s.focusHz : detail::defaultHz (s.drum);
    }

    std::vector<detail::Decimated> decimated;
    if (count >= 2)
    {
        decimated.resize (count);
        forEachTrack (forEach, count, [&] (size_t i) { decimated[i] = detail::decimate (tracks[i]); });
    }

    // A snare-bottom track takes the snare's hits and working frequency when
    // there is a snare track (takeSnareHits, below): what it would find on its
    // own before that is never used, so it is not looked for.
    const bool snareLeads = std::any_of (tracks.begin(), tracks.end(), [] (const TrackIn& t) { return t.settings.drum == Drum::snare; });
    std::vector<size_t> todo;
    for (size_t i = 0; i < count; ++i)
        if (! (snareLeads && tracks[i].settings.drum == Drum::snareBottom))
            todo.push_back (i);

    // A second pass only when an estimated pitch moved a track's bands.
    for (int pass = 0; pass < 2; ++pass)
    {
        forEachTrack (forEach, todo.size(), [&] (size_t j)
        {
            if (cancelled())
                return;
            const size_t i = todo[j];
            const auto& t = tracks[i];
            signals[i] = detail::measure (t.samples, t.count, t.sampleRate, frequencies[i]);
            const auto candidates = detail::detect (signals[i], frequencies[i]);
            releaseDetectionEnvelopes (signals[i]);
            detail::levelHits (candidates, frequencies[i], t.settings.sensitivityDb, outs[i]);
        });
        if (cancelled())
            return outs;

        if (count >= 2)
            forEachTrack (forEach, todo.size(), [&] (size_t j)
            {
                detail::markLouderElsewhere (todo[j], tracks, decimated, frequencies, outs[todo[j]]);
            });

        if (pass > 0)
            break;

        std::vector<char> moved (count, 0);
        forEachTrack (forEach, todo.size(), [&] (size_t j)
        {
            const size_t i = todo[j];
            const auto& t = tracks[i];
            if (t.settings.focusHz > 0.0f || cancelled())
                return;
            const auto estimate = detail::pitchFrom (t.samples, t.count, t.sampleRate,
                                                     detail::pitchPositions (outs[i].hits),
                                                     detail::pitchRange (t.settings.drum));
            if (estimate && *estimate > 0.0f && std::abs (*estimate - frequencies[i]) > 3.0f)
            {
                frequencies[i] = *estimate;
                moved[i] = 1;
            }
        });
        if (cancelled())
            return outs;

        // A track's measurement, hits and comparisons depend on its own
        // frequency and on nothing else a pitch changes: only the tracks whose
        // frequency moved would find anything new in the second pass.
        todo.erase (std::remove_if (todo.begin(), todo.end(), [&moved] (size_t i) { return ! moved[i]; }), todo.end());
        if (todo.empty())
            break;
    }

    decimated.clear();

    forEachTrack (forEach, count, [&] (size_t i) { detail::markForeignShapes (tracks[i], outs[i]); });

    const auto remeasure = detail::takeSnareHits (tracks, outs, frequencies);
    forEachTrack (forEach, remeasure.size(), [&] (size_t j)
    {
        const size_t h = remeasure[j];
        signals[h] = detail::measure (tracks[h].samples, tracks[h].count, tracks[h].sampleRate, frequencies[h]);
        releaseDetectionEnvelopes (signals[h]);
    });

    forEachTrack (forEach, count, [&] (size_t i)
    {
        if (cancelled())
            return;
        finishTrack (tracks[i], outs[i], signals[i], frequencies[i], cancel);
        // Finishing one track reads only its own samples and signals.
        signals[i] = {};
        if (finished)
            finished (i);
    });

    return outs;
}
} // namespace quorble
