#include "analysis/Detect.h"

#include <algorithm>
#include <cmath>

namespace quorble::detail
{
float percentile (std::vector<float> values, double fraction, float fallback)
{
    if (values.empty())
        return fallback;
    const size_t index = std::min (values.size() - 1, (size_t) ((double) values.size() * fraction));
    std::nth_element (values.begin(), values.begin() + (long) index, values.end());
    return values[index];
}

namespace
{
/** A baseline under the hits: it rises slowly and falls fast. */
struct Baseline
{
    double riseKeep, fallKeep, s = 0.0;

    Baseline (double riseSeconds, double fallSeconds, double stepsPerSecond)
        : riseKeep (std::exp (-1.0 / (riseSeconds * stepsPerSecond))),
          fallKeep (std::exp (-1.0 / (fallSeconds * stepsPerSecond)))
    {
    }

    void follow (double v) noexcept
    {
        const double keep = s < v ? riseKeep : fallKeep;
        s += (1.0 - keep) * (v - s);
    }
};

float largest (const std::vector<float>& v, long long from, long long to) // [from, to)
{
    float m = 0.0f;
    for (long long i = from; i < to; ++i)
        m = std::max (m, v[(size_t) i]);
    return m;
}
} // namespace

std::vector<Candidate> detect (const Signals& signals, float f, bool louderOnsetRearms, bool swellIsRing)
{
    std::vector<Candidate> found;

    const auto& band = signals.band;
    const auto& whole = signals.whole;
    const auto& below = signals.below;
    const auto& slow = signals.bandSlow;
    const long long n = (long long) band.size();
    const double r = signals.sampleRate / signals.step;

    // Re-arm after three periods of the drum, so that its own ringing never
    // counts as a new hit; at least 10 ms for high drums.
    const long long rearm = (long long) (std::max (0.01, 3.0 / std::max ((double) f, 30.0)) * r);
    const long long holdOff = (long long) (0.5 * r);
    const long long near = (long long) (0.1 * r);
    const long long jumpWindow = (long long) (0.025 * r);
    const long long lookAhead = (long long) (0.008 * r);
    const long long lookBack = (long long) (0.022 * r);
    const long long peakWindow = (long long) (0.03 * r);
    // A stroke lifts the slow band envelope within 25 ms of its onset over
    // its value 1 ms before; the whole signal is compared over its first
    // 2 ms with the 20 ms before (about a period of a kick, so the ring's
    // own ripple is inside).
    const long long strokeRise = (long long) (0.025 * r);
    const long long ringLook = (long long) (0.02 * r);
    const long long oneMs = (long long) (0.001 * r);
    const long long attack = (long long) (0.002 * r);
    const long long sameStroke = std::llround (0.01 * signals.sampleRate);
    // Levels count against the track's own: whatever the mic's gain, nothing
    // 60 dB under the loudest it hears is an onset (nor a jump of its whole
    // signal), and an onset stands 14 dB above the band's quieter moments.
    const double loudestBand = band.empty() ? 0.0 : (double) *std::max_element (band.begin(), band.end());
    const double loudestWhole = whole.empty() ? 0.0 : (double) *std::max_element (whole.begin(), whole.end());
    const double threshold = std::max (0.001 * loudestBand, 5.0 * (double) percentile (band, 0.3, 0.0f));

    Baseline bandBase (0.008, 0.001, r);
    Baseline wholeBase (0.025, 0.003, r);

    bool armed = true, hasOnset = false, sawJump = false;
    long long lastOnset = 0, lastJump = 0;
    double peak = 0.0;
    // What the detector saw of the onset that last held it off (its band up
    // to the look-ahead), unless that was a lower drum's; and whether it
    // was a candidate.
    bool levelHeld = false, afterCandidate = false;
    double heldLevel = 0.0;

    auto startHoldOff = [&] (long long k, double b) {
        hasOnset = true;
        armed = false;
        lastOnset = k;
        peak = b;
        levelHeld = afterCandidate = false;
    };

    for (long long k = 0; k < n; ++k)
    {
        const double b = band[(size_t) k];
        const double w = whole[(size_t) k];
        const double s = slow[(size_t) k];

        const long long lowest = std::max (0LL, k - lookBack);
        bandBase.follow (b);
        wholeBase.follow (w);

        if (w > 4.0 * wholeBase.s && w > 0.001 * loudestWhole)
        {
            sawJump = true;
            lastJump = k;
        }

        const long long d = k - lastOnset;
        if (! armed)
        {
            peak = std::max (peak, b);
            armed = (0.85 * peak > b) && (d > rearm);
        }

        const bool within = hasOnset && d < near;
        const double above = within ? 1.4 * s : 2.5 * bandBase.s;
        const bool jump = sawJump && k - lastJump < jumpWindow;
        const bool allowed = ! hasOnset || d >= holdOff || jump;
        const bool c1 = (b > 1.4 * bandBase.s) && (b > 1.6 * s);
        const bool fire = b > above || ((jump && ! within) ? b > 1.4 * bandBase.s : c1);

        // A much louder stroke with a whole-signal jump of its own, after the
        // last candidate's look-ahead: not that candidate ringing on.
        const bool louderOnset = louderOnsetRearms && levelHeld && (! armed || d <= rearm)
                              && jump && lastJump > lastOnset + lookAhead && b > 4.0 * heldLevel
                              && b > 1.4 * bandBase.s && b > threshold && k >= 41;
        if (! louderOnset && ! (armed && (! hasOnset || d > rearm) && b > threshold && fire && k >= 41 && (allowed || c1)))
            continue;

        // An onset that is louder in the band below belongs to a lower-pitched
        // drum; it still holds the detector off like one of our own.
        const long long ahead = std::min (k + lookAhead, n);
        const float inBand = largest (band, k, ahead);
        const float inBelow = largest (below, k, ahead);
        if (inBelow > 1.2f * inBand)
        {
            startHoldOff (k, b);
            continue;
        }

        // Onset: back from the loudest whole-signal value near the detection
        // to where the signal first exceeded a quarter of it (never back to
        // a candidate before it).
        const long long last = std::min ((long long) whole.size() - 1, k + lookAhead);
        const long long lb = louderOnset ? std::max (lowest, lastOnset + 1) : lowest;
        long long p = k;
        float loudest = 0.0f;
        for (long long i = lb; i <= last; ++i)
        {
            if (whole[(size_t) i] >= loudest)
            {
                loudest = whole[(size_t) i];
                p = i;
            }
        }
        while (p > lb && whole[(size_t) (p - 1)] > 0.25f * loudest)
            --p;
        // Traced back as far as it may go (to the candidate before it, or the
        // look-back) with the signal still above a quarter there, and that
        // candidate's onset within the look-back: that candidate's stroke,
        // not one of its own.
        const bool intoTheLast = ! found.empty() && afterCandidate && p == lb && p > 0
                              && whole[(size_t) (p - 1)] > 0.25f * loudest
                              && found.back().sample / signals.step >= p - lookBack;

        // In the ring of an earlier onset, a stroke lifts the slow band
        // envelope or brings a sharp attack to the whole signal: a swell of
        // the ring itself (beating between its modes) does neither. It is
        // no hit, yet it holds the detector off as one would.
        if (swellIsRing && hasOnset && ! louderOnset)
        {
            const double slowBefore = slow[(size_t) std::max (0LL, p - oneMs)];
            const double slowAfter = largest (slow, p, std::min (p + strokeRise, n));
            const double wholeBefore = largest (whole, std::max (0LL, p - ringLook), std::max (0LL, p - oneMs));
            const double wholeAfter = largest (whole, p, std::min (p + attack, n));
            if (slowAfter < 1.585 * slowBefore && wholeAfter < 2.0 * wholeBefore) // 4 dB, 6 dB
            {
                startHoldOff (k, b);
                levelHeld = true;
                heldLevel = largest (band, p, ahead);
                continue;
            }
        }

        Candidate c;
        c.detectStep = k;
        c.sample = p * signals.step;
        c.peak = largest (band, p, std::min (p + peakWindow, n));

        // Traced back to within 10 ms of the onset of the candidate before it
        // (the detector's shortest re-arm), or earlier (that one's onset may
        // lie after its own detection, up to the look-ahead), or into it: the
        // same stroke seen again, first by its weak start, then by its body;
        // no drum is struck twice that fast (a flam's grace note leads by
        // 15 ms and more). One hit, at the louder level; it holds the
        // detector off anew.
        if (! found.empty() && (c.sample < found.back().sample + sameStroke || intoTheLast))
        {
            auto& same = found.back();
            same.peak = std::max (same.peak, largest (band, same.sample / signals.step,
                                                      std::min (same.sample / signals.step + peakWindow, n)));
            startHoldOff (k, b);
            levelHeld = afterCandidate = true;
            heldLevel = std::max (heldLevel, (double) largest (band, p, ahead));
            continue;
        }

        // A weak candidate before a much louder one keeps only its own level,
        // never the louder one's.
        const double level = largest (band, p, ahead);
        if (louderOnsetRearms && afterCandidate && level > 4.0 * heldLevel
            && found.back().sample / signals.step + peakWindow > p)
        {
            auto& before = found.back();
            const long long from = before.sample / signals.step;
            before.peak = largest (band, from, std::min ({ from + peakWindow, p, n }));
        }
        found.push_back (c);
        startHoldOff (k, b);
        levelHeld = afterCandidate = true;
        heldLevel = level;
    }

    return found;
}

void levelHits (const std::vector<Candidate>& candidates, float f, float sensitivityDb, TrackOut& out)
{
    std::vector<float> levels;
    levels.reserve (candidates.size());
    for (const auto& c : candidates)
        levels.push_back (20.0f * std::log10 (c.peak + 1e-9f));

    const float reference = percentile (levels, 0.97, -100.0f);
    out.pitchHz = f;
    out.refDb = reference;
    out.hits.clear();
    out.hits.reserve (candidates.size());

    for (size_t i = 0; i < candidates.size(); ++i)
    {
        Hit h;
        h.sample = candidates[i].sample;
        h.levelDb = levels[i];
        h.relDb = levels[i] - reference;
        h.otherDb = -100.0f;
        h.shapeDist = 0.0f;
        h.verdict = h.relDb < -sensitivityDb ? tooQuiet : kept;
        out.hits.push_back (h);
    }
}
} // namespace quorble::detail
