#include "analysis/FinishTrack.h"

#include "analysis/CleanPlan.h"
#include "analysis/HandEdits.h"

#include <algorithm>
#include <cmath>

namespace quorble
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** The bleed's level in the drum's band: the median of the slow band
    envelope (every 8th step) where no kept hit rings, from a quarter of a
    second before it to `ring` seconds after. 0 when the drum is silent for
    less than a second in all: there is no telling the bleed then. */
float bleedLevel (const std::vector<Hit>& hits, const std::vector<float>& band, int32_t step, double stepsPerSecond,
                  double ring)
{
    const auto n = (long long) band.size();
    std::vector<char> ringing ((size_t) n, 0);
    for (const auto& hit : hits)
    {
        if (hit.verdict != kept)
            continue;
        const long long m = hit.sample / step;
        const long long to = std::min (n, m + (long long) (ring * stepsPerSecond));
        for (long long i = std::max (0LL, m - (long long) (0.25 * stepsPerSecond)); i < to; ++i)
            ringing[(size_t) i] = 1;
    }
    std::vector<float> quiet;
    for (long long i = 0; i < n; i += 8)
        if (! ringing[(size_t) i])
            quiet.push_back (band[(size_t) i]);
    if ((double) quiet.size() * 8.0 < stepsPerSecond)
        return 0.0f;
    auto middle = quiet.begin() + (long) quiet.size() / 2;
    std::nth_element (quiet.begin(), middle, quiet.end());
    return *middle;
}
}

float floorGainOf (const Settings& settings)
{
    // Settings come from stored state too, so any float may arrive here: the
    // gate never boosts (a negative or unreadable depth leaves it open).
    return settings.depthDb >= 0.0f ? std::pow (10.0f, -settings.depthDb / 20.0f) : 1.0f;
}

void finishTrack (const TrackIn& in, TrackOut& out, const detail::Signals& signals, const std::function<bool()>& cancel)
{
    const double r = signals.sampleRate / signals.step;
    // The slow band envelope is the one kept after detection (see analyse).
    const long long n = (long long) signals.bandSlow.size();
    // A tail longer than the track is as long as the track: the sample
    // counts below stay in range whatever float a stored state holds.
    const float floor = floorGainOf (in.settings);
    const double tail = in.settings.tailMs > 0.0f
                            ? std::min (in.settings.tailMs * 0.001, (double) n / r + 1.0)
                            : 0.0;
    // Fully open 2 ms before the hit: its place is where its stroke rises out
    // of what the mic heard before (a step of the envelope at most after its
    // first sound), and every millisecond open before it lets the mic's noise
    // floor and hum through where the drum is silent (a quarter period more,
    // 5 ms at 50 Hz, left a kick's noise 26 dB under the mic's where it is
    // silent in a song with a break).
    const double lead = 0.002;

    out.step = signals.step;
    out.levelDb = signals.levelDb;
    out.floorGain = floor;
    out.gain.assign ((size_t) n, floor);
    out.keptCount = (int32_t) std::count_if (out.hits.begin(), out.hits.end(),
                                             [] (const Hit& h) { return h.verdict == kept; });

    const long long peakSteps = (long long) (0.025 * r);
    const float bleed = bleedLevel (out.hits, signals.bandSlow, signals.step, r, std::max (tail, drumRingSeconds));
    const long long rampStart = (long long) ((lead + 0.0015) * r);
    const long long openBefore = (long long) (lead * r);
    const long long holdSteps = (long long) ((tail + 0.05) * r);
    auto& gain = out.gain;

    // The bleed rule holds the gate open no lower than 50 dB under the
    // track's loudest hit: the drum's ring that far down still counts (at
    // 40 dB the corpus groove's kick lost 6 dB of SDR against its clean stem,
    // the snare top 3 dB), while the bleed of a quiet mic may be lower
    // still. A snare bottom's gate stops at 40 dB: the kick it faces puts
    // its bleed there in bursts between the snare's hits, which the bleed's
    // level (a median) does not see, and at 50 dB its gate let that bleed
    // through (-23 dB where the snare is silent with 12 dB more bleed).
    float loudest = 0.0f;
    for (const auto& hit : out.hits)
        if (hit.verdict == kept)
            for (long long i = std::max (0LL, hit.sample / signals.step); i < std::min (hit.sample / signals.step + peakSteps, n); ++i)
                loudest = std::max (loudest, signals.bandSlow[(size_t) i]);
    const float lowest = std::max (loudest * (in.settings.drum == Drum::snareBottom ? 0.01f : 0.00316f), 1e-12f);

    for (const auto& hit : out.hits)
    {
        if (hit.verdict != kept)
            continue;

        const long long m = hit.sample / signals.step;
        const bool byHand = detail::keptByHand (hit);
        float peak = 1e-9f;
        for (long long i = std::max (0LL, m); i < std::min (m + peakSteps, n); ++i)
            peak = std::max (peak, signals.bandSlow[(size_t) i]);

        const long long a = std::max (0LL, m - rampStart);
        const long long o = std::max (0LL, m - openBefore);
        for (long long i = a; i < std::min (o, n); ++i)
        {
            const double rise = 0.5 - 0.5 * std::cos (pi * (double) (i - a) / (double) (o - a));
            gain[(size_t) i] = std::max (gain[(size_t) i], (float) (floor + rise * (1.0 - floor)));
        }

        // Open until the drum has decayed by 26 dB, closed at 50 dB, linear in
        // dB between; but open still while the drum rings 6 dB above the
        // bleed in its band (and above the lowest level), closing as it comes
        // down to it: a loud tom rings above the bleed long after it has lost
        // 26 dB. Down at the bleed it is closed, however little it dropped
        // (past its first 25 ms, which pass whole): a quiet mic's noise floor
        // and hum lie less than 50 dB under its drum, and what rings under
        // them is not heard above them; a hit kept or added by hand is the
        // user's, heard whatever the bleed, and closes by its drop. Past the
        // tail time it closes within 80 ms whatever the drum does.
        const long long e = std::min (m + holdSteps, n);
        float env = peak;
        for (long long j = o; j < e; ++j)
        {
            if (j > m + peakSteps)
                env = std::min (env, signals.bandSlow[(size_t) j]);
            const float drop = 20.0f * std::log10 (peak / std::max (env, 1e-9f));
            float y = std::clamp ((drop - 26.0f) / 24.0f, 0.0f, 1.0f);
            if (bleed > 0.0f)
            {
                const auto closing = [env] (float level)
                { return std::clamp (1.0f - 20.0f * std::log10 (std::max (env, 1e-9f) / level) / 6.0f, 0.0f, 1.0f); };
                const float atBleed = closing (bleed);
                y = std::min (y, std::max (atBleed, closing (lowest)));
                if (j > m + peakSteps && ! byHand)
                    y = std::max (y, atBleed);
            }
            const double t = (double) (j - m) / r;
            if (t > tail)
                y = std::max (y, (float) std::min (1.0, (t - tail) / 0.08));
            gain[(size_t) j] = std::max (gain[(size_t) j], std::pow (floor, y));
        }
    }

    if (cancel && cancel())
        return;

    std::vector<long long> keptSamples;
    for (const auto& hit : out.hits)
        if (hit.verdict == kept)
            keptSamples.push_back (hit.sample);

    TrackSamples samples (in);
    out.plan = makeCleanPlan (samples, in.sampleRate, keptSamples,
                              (long long) (tail * in.sampleRate),
                              in.settings.cleanPercent, in.settings.drum, cancel);
}
} // namespace quorble
