#include "analysis/Analyse.h"

#include "analysis/CrossTrack.h"
#include "analysis/Detect.h"
#include "analysis/FinishTrack.h"
#include "analysis/Measure.h"
#include "analysis/PitchFrom.h"
#include "analysis/ThreadFft.h"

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
                  const std::function<void (size_t)>& finished)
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
        for (const auto& t : tracks)
            decimated.push_back (detail::decimate (t));

    // A second pass only when an estimated pitch moved a track's bands.
    for (int pass = 0; pass < 2; ++pass)
    {
        std::vector<std::vector<detail::Candidate>> candidates (count);
        for (size_t i = 0; i < count; ++i)
        {
            if (cancelled())
                return outs;
            const auto& t = tracks[i];
            signals[i] = detail::measure (t.samples, t.count, t.sampleRate, frequencies[i]);
            candidates[i] = detail::detect (signals[i], frequencies[i]);
            releaseDetectionEnvelopes (signals[i]);
        }
        if (cancelled())
            return outs;

        for (size_t i = 0; i < count; ++i)
            detail::levelHits (candidates[i], frequencies[i], tracks[i].settings.sensitivityDb, outs[i]);

        if (count >= 2)
            detail::markLouderElsewhere (tracks, decimated, frequencies, outs);

        if (pass > 0)
            break;

        bool moved = false;
        for (size_t i = 0; i < count; ++i)
        {
            const auto& t = tracks[i];
            if (t.settings.focusHz > 0.0f)
                continue;
            const auto estimate = detail::pitchFrom (t.samples, t.count, t.sampleRate,
                                                     detail::pitchPositions (outs[i].hits),
                                                     detail::pitchRange (t.settings.drum));
            if (estimate && *estimate > 0.0f && std::abs (*estimate - frequencies[i]) > 3.0f)
            {
                frequencies[i] = *estimate;
                moved = true;
            }
        }
        if (! moved)
            break;
    }

    decimated.clear();

    for (size_t i = 0; i < count; ++i)
        detail::markForeignShapes (tracks[i], outs[i]);

    for (size_t h : detail::takeSnareHits (tracks, outs, frequencies))
    {
        signals[h] = detail::measure (tracks[h].samples, tracks[h].count, tracks[h].sampleRate, frequencies[h]);
        releaseDetectionEnvelopes (signals[h]);
    }

    for (size_t i = 0; i < count; ++i)
    {
        if (cancelled())
            break;
        finishTrack (tracks[i], outs[i], signals[i], frequencies[i], cancel);
        // Finishing one track reads only its own samples and signals.
        signals[i] = {};
        if (finished)
            finished (i);
    }

    return outs;
}
} // namespace quorble
