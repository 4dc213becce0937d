#include "analysis/HandEdits.h"

#include <algorithm>
#include <cmath>

namespace quorble
{
const char* handActionName (HandAction action)
{
    switch (action)
    {
        case handKeep:   return "keep";
        case handRefuse: return "refuse";
        case handAdd:    return "add";
        case handNone:
        default:         return "";
    }
}

HandAction handActionNamed (const std::string& name)
{
    for (auto a : { handKeep, handRefuse, handAdd })
        if (name == handActionName (a))
            return a;
    return handNone;
}
} // namespace quorble

namespace quorble::detail
{
namespace
{
bool keptByHand (const Hit& h)
{
    return h.hand == handKeep || h.hand == handAdd;
}

/** The index of the hit nearest `sample` within `within` samples, or -1. */
long nearestHit (const std::vector<Hit>& hits, long long sample, long long within)
{
    long best = -1;
    long long distance = within + 1;
    for (size_t i = 0; i < hits.size(); ++i)
    {
        const long long d = std::llabs (hits[i].sample - sample);
        if (d < distance)
        {
            distance = d;
            best = (long) i;
        }
    }
    return best;
}

void decide (Hit& h, HandAction action)
{
    h.hand = action;
    h.verdict = action == handRefuse ? notThisDrum : kept;
}
} // namespace

long long onsetNear (const Signals& s, long long sample)
{
    const auto& whole = s.whole;
    const long long n = (long long) whole.size();
    if (n == 0 || s.step <= 0)
        return sample;

    const double r = s.sampleRate / s.step;
    const long long k0 = sample / s.step;
    const long long window = (long long) (handSnapSeconds * r);
    // As the detector tells a stroke from a ring: the whole signal over its
    // first 2 ms against the 20 ms before (about a period of a kick, so a
    // ring's own ripple is inside).
    const long long attack = std::max (1LL, (long long) (0.002 * r));
    const long long before = std::max (1LL, (long long) (0.02 * r));
    const auto loudest = [&] (long long from, long long to) // [from, to)
    {
        float m = 0.0f;
        for (long long i = std::max (0LL, from); i < std::min (to, n); ++i)
            m = std::max (m, whole[(size_t) i]);
        return m;
    };

    // The largest rise, among those of 6 dB or more: the loudest stroke near
    // the place given, not the first ripple.
    long long best = -1;
    float bestRise = 0.0f, bestPeak = 0.0f;
    for (long long k = std::max (1LL, k0 - window); k <= std::min (n - 1, k0 + window); ++k)
    {
        const float after = loudest (k, k + attack);
        const float earlier = loudest (k - before, k);
        if (after > 2.0f * earlier && after - earlier > bestRise)
        {
            bestRise = after - earlier;
            bestPeak = after;
            best = k;
        }
    }
    if (best < 0)
        return sample;

    // The onset: where the signal first reaches a quarter of that attack.
    long long p = best;
    while (p < std::min (n - 1, best + attack) && whole[(size_t) p] < 0.25f * bestPeak)
        ++p;
    return p * s.step;
}

void forgetHandEdits (TrackOut& out)
{
    out.hits.erase (std::remove_if (out.hits.begin(), out.hits.end(), [] (const Hit& h) { return h.hand != handNone && h.found == foundNothing; }),
                    out.hits.end());
    for (auto& h : out.hits)
        if (h.hand != handNone)
        {
            h.verdict = h.found;
            h.hand = handNone;
        }
}

void applyHandEdits (const std::vector<HandMark>& marks, const Signals& signals, TrackOut& out)
{
    forgetHandEdits (out);
    if (marks.empty())
        return;

    const long long match = std::llround (handMatchSeconds * signals.sampleRate);
    const double r = signals.sampleRate / std::max (1, signals.step);
    const long long peakWindow = (long long) (0.03 * r);

    for (const auto& mark : marks)
    {
        auto action = mark.action;
        long long at = mark.sample;
        if (action == handAdd)
            at = onsetNear (signals, at);

        if (const long i = nearestHit (out.hits, at, match); i >= 0)
        {
            auto& h = out.hits[(size_t) i];
            if (h.hand == handNone)
                h.found = h.verdict;
            // A hit added by hand and kept again is still an added one.
            decide (h, h.found == foundNothing && action == handKeep ? handAdd : action);
            continue;
        }
        if (action == handRefuse)
            continue; // nothing there to refuse
        if (action == handKeep)
            at = onsetNear (signals, at); // a kept hit the analysis no longer finds is the user's own

        // Measured as detection measures a candidate: the loudest fast band
        // envelope in the 30 ms from the onset.
        Hit h;
        h.sample = std::max (0LL, at);
        const long long k = h.sample / std::max (1, signals.step);
        float peak = 0.0f;
        for (long long j = k; j < std::min ((long long) signals.band.size(), k + peakWindow); ++j)
            peak = std::max (peak, signals.band[(size_t) j]);
        h.levelDb = 20.0f * std::log10 (peak + 1e-9f);
        h.relDb = h.levelDb - out.refDb;
        h.found = foundNothing;
        decide (h, handAdd);
        out.hits.insert (std::upper_bound (out.hits.begin(), out.hits.end(), h.sample,
                                           [] (long long s, const Hit& x) { return s < x.sample; }),
                         h);
    }
}

void holdHandVerdicts (TrackOut& out)
{
    for (auto& h : out.hits)
        if (keptByHand (h) && h.verdict != kept)
        {
            if (h.found == kept)
                h.found = h.verdict;
            h.verdict = kept;
        }
}

bool anyKeptByHand (const TrackOut& out)
{
    return std::any_of (out.hits.begin(), out.hits.end(), keptByHand);
}

std::vector<double> keptByHandSeconds (const TrackIn& track, const TrackOut& out)
{
    std::vector<double> seconds;
    for (const auto& h : out.hits)
        if (keptByHand (h))
            seconds.push_back ((double) h.sample / track.sampleRate + track.startSeconds);
    return seconds;
}
} // namespace quorble::detail
