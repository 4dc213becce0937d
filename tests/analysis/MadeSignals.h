#pragma once

// Signals made in the tests: drum-like strokes of known pitch, level and
// onset, and envelopes drawn by hand for the detector.

#include "analysis/Records.h"

#include <cmath>
#include <vector>

namespace quorbletest
{
constexpr double pi = 3.14159265358979323846;

/** A stroke: a sine of `hz` from `seconds` on, rising within 0.3 ms and
    decaying with time constant `decay`. */
struct Stroke
{
    double seconds = 0.0;
    double hz = 100.0;
    double amplitude = 0.5;
    double decay = 0.15;
};

inline std::vector<float> strokes (double sampleRate, double length, const std::vector<Stroke>& list)
{
    std::vector<float> x ((size_t) (length * sampleRate), 0.0f);
    for (const auto& s : list)
    {
        const long long first = std::llround (s.seconds * sampleRate);
        for (long long i = std::max (0LL, first); i < (long long) x.size(); ++i)
        {
            const double t = (double) (i - first) / sampleRate;
            if (t > 12.0 * s.decay)
                break;
            const double rise = t < 0.0003 ? 0.5 - 0.5 * std::cos (pi * t / 0.0003) : 1.0;
            x[(size_t) i] += (float) (s.amplitude * rise * std::exp (-t / s.decay) * std::sin (2.0 * pi * s.hz * t));
        }
    }
    return x;
}

inline quorble::TrackIn trackOf (const std::vector<float>& x, quorble::Drum drum, double sampleRate,
                                 double startSeconds = 0.0, const char* id = "track")
{
    quorble::TrackIn t;
    t.id = id;
    t.settings = quorble::defaultSettings (drum);
    t.samples = x.data();
    t.count = (long long) x.size();
    t.sampleRate = sampleRate;
    t.startSeconds = startSeconds;
    return t;
}

/** A burst in hand-made envelopes: from `step` on, the band, the band below
    and the whole signal jump to their amplitudes and decay over `decaySteps`. */
struct Burst
{
    long long step = 0;
    float band = 0.5f;
    float below = 0.0f;
    float whole = 0.5f;
    double decaySteps = 400.0;
};

/** Envelopes at 48 kHz (4000 steps per second) with a faint floor; the slow
    band envelope follows the band with the measurement's rise and fall. */
inline quorble::detail::Signals envelopes (long long steps, const std::vector<Burst>& bursts)
{
    quorble::detail::Signals s;
    s.step = 12;
    s.sampleRate = 48000.0;
    s.band.assign ((size_t) steps, 1e-5f);
    s.below.assign ((size_t) steps, 1e-5f);
    s.whole.assign ((size_t) steps, 2e-5f);
    for (const auto& b : bursts)
        for (long long k = std::max (0LL, b.step); k < steps; ++k)
        {
            const float e = (float) std::exp (-(double) (k - b.step) / b.decaySteps);
            s.band[(size_t) k] = std::max (s.band[(size_t) k], b.band * e);
            s.below[(size_t) k] = std::max (s.below[(size_t) k], b.below * e);
            s.whole[(size_t) k] = std::max (s.whole[(size_t) k], b.whole * e);
        }
    s.bandSlow.resize ((size_t) steps);
    double slow = 0.0;
    for (size_t k = 0; k < (size_t) steps; ++k)
    {
        const double v = s.band[k];
        slow += (v > slow ? 1.0 - std::exp (-1.0 / 16.0) : 1.0 - std::exp (-1.0 / 120.0)) * (v - slow);
        s.bandSlow[k] = (float) slow;
    }
    return s;
}
/** The hand-edit tests' kit, 8 s: a kick's strokes, and a floor tom's,
    seven loud ones and one too faint for the detector at 4.2 s; the user
    takes the tom's stroke at 2.9 s for bleed. */
inline std::vector<Stroke> handEditKickStrokes()
{
    std::vector<Stroke> kicks;
    for (double at : { 0.9, 1.7, 2.5, 3.6, 4.6, 5.3, 6.2, 6.6 })
        kicks.push_back ({ at, 60.0, 0.8, 0.1 });
    return kicks;
}

inline std::vector<Stroke> handEditTomStrokes()
{
    std::vector<Stroke> toms;
    for (double at : { 0.5, 1.3, 2.1, 2.9, 5.0, 5.6, 7.0 })
        toms.push_back ({ at, 100.0, 0.5, 0.1 });
    toms.push_back ({ 4.2, 100.0, 0.00005, 0.1 });
    return toms;
}

/** A kick mic that hears the floor tom beside it as loud as the tom's own
    mic does (2 ms later), and a tom mic that hears the kick faintly: judged
    by their loudness in the two mics alone, the kick would keep the tom's
    strokes. One tom stroke (at 2.0 s) is played with a kick. 9.5 s of each. */
struct KickBesideFloorTomMics
{
    std::vector<Stroke> kicks, toms;
    std::vector<float> kickMic, tomMic;

    explicit KickBesideFloorTomMics (double sampleRate)
    {
        for (int i = 0; i < 12; ++i)
            kicks.push_back ({ 0.5 + 0.75 * i, 60.0, 0.8, 0.1 });
        for (double at : { 1.625, 3.125, 4.625, 6.125, 7.625 })
            toms.push_back ({ at, 80.0, 0.5, 0.25 });
        toms.push_back ({ 2.0, 80.0, 0.2, 0.25 }); // with a kick
        const auto heard = [] (std::vector<Stroke> list, double gain)
        {
            for (auto& s : list)
            {
                s.amplitude *= gain;
                s.seconds += 0.002;
            }
            return list;
        };
        auto k = kicks, t = toms;
        for (const auto& s : heard (toms, 1.0))
            k.push_back (s);
        for (const auto& s : heard (kicks, 0.1))
            t.push_back (s);
        kickMic = strokes (sampleRate, 9.5, k);
        tomMic = strokes (sampleRate, 9.5, t);
    }
};
} // namespace quorbletest
