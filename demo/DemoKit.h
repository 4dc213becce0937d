#pragma once

#include "analysis/Settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorble::demo
{
/** What the drummer strikes. */
enum class Instrument : int32_t
{
    kick,
    snare,
    tom1,
    tom2,
    floorTom,
    hiHat,
    openHiHat,
    crash,
    ride
};

/** "kick", "snare", "tom 1", "tom 2", "floor tom", "hi-hat", "open hi-hat", "crash" or "ride". */
const char* instrumentName (Instrument instrument);

/** True for the instruments a close mic is put on (kick, snare, toms). */
bool isDrum (Instrument instrument);

/** One close mic's recording. */
struct DemoTrack
{
    std::string name;          // "Kick In", "Snare Top", "Snare Bottom", "Tom 1", "Tom 2", "Floor Tom"
    Drum drum = Drum::snare;   // the kind the track's name stands for
    Instrument owns = Instrument::snare;
    float pitchHz = 0.0f;      // the fundamental its drum is tuned to
    std::vector<float> samples;
};

/** One stroke of the performance. */
struct DemoHit
{
    double seconds = 0.0;      // when the stick meets the head; the own mic hears it 0.3 ms later
    long long sample = 0;      // the same, in samples (rounded)
    Instrument instrument = Instrument::kick;
    float velocity = 1.0f;     // linear amplitude, 1 = the loudest stroke
    bool ghost = false;        // a soft snare stroke between the accents
    bool grace = false;        // the soft first stroke of a flam
    std::vector<int> tracks;   // indices of the tracks that own it (both snare mics for a snare)
};

/** A rendered performance: one mono track per close mic, every drum and
    cymbal heard by every mic at its own level and delay, and the true hits
    in time order. */
struct DemoTake
{
    double sampleRate = 48000.0;
    std::vector<DemoTrack> tracks;
    std::vector<DemoHit> hits;
};

/** A synthetic multi-mic drum kit playing a rock groove at 100 bpm: 8th-note
    hi-hats (a ride in every other 4-bar phrase), kick and snare with ghost
    notes and flams, a tom fill at the end of every phrase, a lone tom stroke
    in the second and third bar of each, and crashes on the phrase starts. Deterministic for a given seed at any
    sample rate. */
class DemoKit
{
public:
    /** Renders `seconds` of the performance at `sampleRate`. `bleedDb` raises
        (or lowers) what every mic hears of the other instruments. */
    static DemoTake render (double sampleRate, int seed, double seconds, double bleedDb = 0.0);

    /** One stroke as its own close mic hears it (the top mic for the snare),
        for `seconds`, starting at sample 0. */
    static std::vector<float> strike (Instrument instrument, float velocity, double sampleRate, int seed,
                                      double seconds);

    /** The fundamental each tuned drum of the kit rings at, 0 for cymbals. */
    static float pitchOf (Instrument instrument);
};
} // namespace quorble::demo
