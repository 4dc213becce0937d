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
bool keptByHand (const Hit& h)
{
    return h.hand == handKeep || h.hand == handAdd;
}

namespace
{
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

std::vector<PlacedMark> placeHandEdits (const std::vector<HandMark>& marks, const Signals& signals)
{
    const double r = signals.sampleRate / std::max (1, signals.step);
    const long long peakWindow = (long long) (0.03 * r);
    std::vector<PlacedMark> placed;
    placed.reserve (marks.size());
    for (const auto& mark : marks)
    {
        PlacedMark p { mark, std::max (0LL, onsetNear (signals, mark.sample)), -180.0f };
        const long long k = p.onset / std::max (1, signals.step);
        float peak = 0.0f;
        for (long long j = k; j < std::min ((long long) signals.band.size(), k + peakWindow); ++j)
            peak = std::max (peak, signals.band[(size_t) j]);
        p.levelDb = 20.0f * std::log10 (peak + 1e-9f);
        placed.push_back (p);
    }
    return placed;
}

void applyPlacedEdits (const std::vector<PlacedMark>& placed, TrackOut& out)
{
    forgetHandEdits (out);
    const long long match = std::llround (handMatchSeconds * out.sampleRate);

    for (const auto& p : placed)
    {
        const auto action = p.mark.action;
        // An added hit is where its stroke begins; a keep or refusal names
        // the hit at its place.
        if (const long i = nearestHit (out.hits, action == handAdd ? p.onset : p.mark.sample, match); i >= 0)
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

        // Added, or kept where the analysis no longer finds the hit: the
        // user's own, at its onset.
        Hit h;
        h.sample = p.onset;
        h.levelDb = p.levelDb;
        h.relDb = h.levelDb - out.refDb;
        h.found = foundNothing;
        decide (h, handAdd);
        out.hits.insert (std::upper_bound (out.hits.begin(), out.hits.end(), h.sample,
                                           [] (long long s, const Hit& x) { return s < x.sample; }),
                         h);
    }
}

void applyHandEdits (const std::vector<HandMark>& marks, const Signals& signals, TrackOut& out)
{
    applyPlacedEdits (placeHandEdits (marks, signals), out);
}

std::vector<double> keptByHandSeconds (const TrackIn& track, const TrackOut& out, const std::vector<PlacedMark>& placed)
{
    std::vector<double> seconds;
    if (placed.empty())
        return seconds;
    TrackOut edited;
    edited.sampleRate = out.sampleRate;
    edited.refDb = out.refDb;
    edited.hits = out.hits;
    applyPlacedEdits (placed, edited);
    for (const auto& h : edited.hits)
        if (keptByHand (h))
            seconds.push_back ((double) h.sample / track.sampleRate + track.startSeconds);
    return seconds;
}
} // namespace quorble::detail
