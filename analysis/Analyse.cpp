#include "analysis/Analyse.h"

#include "analysis/CrossTrack.h"
#include "analysis/Detect.h"
#include "analysis/FinishTrack.h"
#include "analysis/HandEdits.h"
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

/** Runs `body` for every track through `forEach`, the tracks `heavy` picks
    first and the longer before the shorter: the pool starts the pieces in
    the order given, so the longest are not left running alone at the end
    while the other threads wait. Only the order changes, never a result. */
void heaviestFirst (const ForEachTrack& forEach, const std::vector<TrackIn>& tracks, const std::function<bool (size_t)>& heavy,
                    const std::function<void (size_t)>& body)
{
    std::vector<size_t> order (tracks.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b)
    {
        const bool ha = heavy (a), hb = heavy (b);
        if (ha != hb)
            return ha;
        return tracks[a].count > tracks[b].count;
    });
    forEachTrack (forEach, order.size(), [&] (size_t j) { body (order[j]); });
}
} // namespace

Analysis analyse (const std::vector<TrackIn>& tracks, const std::function<bool()>& cancel,
                  const std::function<void (size_t)>& finished, const ForEachTrack& forEach,
                  const SampleLender& lender, const HitRules& rules)
{
    // Analyses run on worker threads that may end with the plug-in; the
    // transforms are made again on the next run, which costs little.
    const detail::ThreadFftRelease releaseTransforms;
    const auto cancelled = [&cancel] { return cancel && cancel(); };
    const size_t count = tracks.size();

    // One step of track i with its samples: as given, or read by the step
    // as it needs them, so that a long take's tracks are never held twice.
    const auto withSamples = [&] (size_t i, const std::function<void (const TrackIn&)>& step)
    {
        if (tracks[i].samples != nullptr || ! lender.read)
        {
            step (tracks[i]);
            return;
        }
        TrackIn t = tracks[i];
        t.read = [&lender, i] (long long start, long long count, float* into) { return lender.read (i, start, count, into); };
        step (t);
    };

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

    // A snare-bottom track takes its snare top's hits and working frequency
    // when the top is here (takeSnareHits, below): what it would find on its
    // own before that is never used, so it is not looked for.
    std::vector<char> looked (count, 0);
    for (size_t i = 0; i < count; ++i)
        looked[i] = detail::snareTopOf (tracks, i) < 0 ? 1 : 0;

    // A hand edit changes only what it names. Every step that learns from a
    // track's hits (its pitch, its usual sound, the bleed each drum puts in
    // the other mics, whether it was played at all) learns from the hits as
    // the analysis decides them, so that no edit moves a hit it does not
    // name; the edits are applied after those steps. Their one word to the
    // other tracks is that a stroke kept or added by hand was played, which
    // refuses the bleed it puts in the other mics and keeps nothing.
    std::vector<std::vector<detail::PlacedMark>> placed (count);
    std::vector<std::vector<char>> bleedOfKeptByHand (count);
    const auto findHits = [&] (size_t i, const TrackIn& t, detail::Decimator* alsoDecimate)
    {
        TrackSamples samples (t);
        signals[i] = detail::measure (samples, t.sampleRate, frequencies[i], alsoDecimate);
        const auto candidates = detail::detect (signals[i], frequencies[i], rules.louderOnsetRearms, rules.swellIsRing);
        detail::levelHits (candidates, frequencies[i], t.settings.sensitivityDb, outs[i]);
        placed[i] = detail::placeHandEdits (t.hand, signals[i]);
        releaseDetectionEnvelopes (signals[i]);
    };

    // 1. Every track prepared for the cross-track test, and its hits found
    //    with the working frequency of its drum kind.
    std::vector<detail::Decimated> decimated (count >= 2 ? count : 0);
    heaviestFirst (forEach, tracks, [&] (size_t i) { return looked[i] != 0; }, [&] (size_t i)
    {
        if (cancelled())
            return;
        withSamples (i, [&] (const TrackIn& t)
        {
            if (count >= 2 && looked[i])
            {
                // One pass over the samples measures and decimates.
                detail::Decimator decimator (t.sampleRate, t.count);
                findHits (i, t, &decimator);
                decimated[i] = decimator.take();
            }
            else if (count >= 2)
                decimated[i] = detail::decimate (t);
            else if (looked[i])
                findHits (i, t, nullptr);
        });
    });
    if (cancelled())
        return outs;
    // Every track's kept hits are read by the others' tests while those run
    // at once, so each test reads them from a copy taken before. Each test
    // also tells how far every hit stands above the others' bleed.
    std::vector<std::vector<float>> standOut (count);
    const auto markLouder = [&] (const std::vector<char>& which)
    {
        if (count < 2)
            return;
        std::vector<std::vector<double>> keptSeconds (count), byHand (count);
        for (size_t i = 0; i < count; ++i)
        {
            keptSeconds[i] = detail::keptSeconds (tracks[i], outs[i]);
            byHand[i] = detail::keptByHandSeconds (tracks[i], outs[i], placed[i]);
        }
        // A snare bottom not looked at has its top's strokes: the same drum,
        // which the other mics learn its bleed from.
        for (size_t i = 0; i < count; ++i)
            if (! looked[i])
                keptSeconds[i] = keptSeconds[(size_t) detail::snareTopOf (tracks, i)];
        heaviestFirst (forEach, tracks, [&] (size_t m) { return which[m] != 0; }, [&] (size_t m)
        {
            if (! which[m])
                return;
            detail::markLouderElsewhere (m, tracks, decimated, frequencies, outs[m], keptSeconds, rules.bleedAsHeard,
                                         &standOut[m], &byHand, &bleedOfKeptByHand[m]);
        });
    };
    // A drum nobody played keeps none of the bleed its mic hears, and has
    // no pitch to find from it.
    const auto refuseUnplayed = [&] (const std::vector<char>& which)
    {
        if (rules.unplayedKeepsNone && count >= 2)
            for (size_t m = 0; m < count; ++m)
                if (which[m])
                    detail::refuseUnplayed (standOut[m], outs[m]);
    };
    markLouder (looked);
    refuseUnplayed (looked);

    // 2. The pitch of every track set to Auto, from those hits. A track whose
    //    frequency moved finds its hits again at once: its measurement, hits
    //    and comparisons depend on its own frequency and on nothing else a
    //    pitch changes, so the other tracks would find nothing new.
    std::vector<char> moved (count, 0);
    heaviestFirst (forEach, tracks, [&] (size_t i) { return looked[i] && tracks[i].settings.focusHz <= 0.0f; }, [&] (size_t i)
    {
        if (! looked[i] || tracks[i].settings.focusHz > 0.0f || cancelled())
            return;
        withSamples (i, [&] (const TrackIn& t)
        {
            TrackSamples samples (t);
            const auto estimate = detail::pitchFrom (samples, t.sampleRate, detail::pitchPositions (outs[i].hits),
                                                     detail::pitchRange (t.settings.drum), detail::pitchPeakMargin (t.settings.drum));
            if (estimate && *estimate > 0.0f && std::abs (*estimate - frequencies[i]) > 3.0f)
            {
                frequencies[i] = *estimate;
                moved[i] = 1;
                findHits (i, t, nullptr);
            }
        });
    });
    if (cancelled())
        return outs;
    markLouder (moved);
    decimated.clear();
    refuseUnplayed (moved);

    // 3. Hits that do not sound like the track's drum; then the user's
    //    word over what was decided.
    forEachTrack (forEach, count, [&] (size_t i)
    {
        const bool anyKept = std::any_of (outs[i].hits.begin(), outs[i].hits.end(), [] (const Hit& h) { return h.verdict == kept; });
        if (anyKept && ! cancelled())
            withSamples (i, [&] (const TrackIn& t) { detail::markForeignShapes (t, outs[i]); });
        auto& hits = outs[i].hits;
        if (bleedOfKeptByHand[i].size() == hits.size())
            for (size_t h = 0; h < hits.size(); ++h)
                if (bleedOfKeptByHand[i][h] && hits[h].verdict == kept)
                    hits[h].verdict = louderElsewhere;
        detail::applyPlacedEdits (placed[i], outs[i]);
    });

    // 4. The snare bottom takes its top's hits; every track is finished.
    std::vector<char> remeasure (count, 0);
    for (size_t h : detail::takeSnareHits (tracks, outs, frequencies))
        remeasure[h] = 1;
    heaviestFirst (forEach, tracks, [&] (size_t i) { return remeasure[i] != 0; }, [&] (size_t i)
    {
        if (cancelled())
            return;
        withSamples (i, [&] (const TrackIn& t)
        {
            if (remeasure[i])
            {
                // The snare's hits it took, then its own hand edits over them.
                TrackSamples samples (t);
                signals[i] = detail::measure (samples, t.sampleRate, frequencies[i]);
                detail::applyHandEdits (t.hand, signals[i], outs[i]);
                releaseDetectionEnvelopes (signals[i]);
            }
            finishTrack (t, outs[i], signals[i], cancel);
        });
        // Finishing one track reads only its own samples and signals.
        signals[i] = {};
        if (finished)
            finished (i);
    });

    return outs;
}
} // namespace quorble
