/*
 * Makes a drum recording from a seed, together with the list of strokes that went into it. A
 * rock-style groove is drawn first as hits with times and velocities. Each hit is then synthesised
 * once as three layers, and each microphone adds its own mix of those layers, delayed and scaled
 * according to a table, onto a track that already holds faint hiss. A single stroke can also be
 * made alone, without groove, hiss or bleed. Results repeat for the same arguments because random
 * numbers come from local generators, so the order and number of draws are part of the result.
 */
#include "demo/DemoKit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorble::demo
{
namespace
{
constexpr double pi = 3.14159265358979323846;
// Sizes the placement columns and the track table, so a new microphone needs an entry in each of
// them and in the enum below.
constexpr int micCount = 6;
constexpr int instrumentCount = 9;

// The values serve as indices: into the columns of the placement table, and into the tracks in the
// order render() adds them. Reordering them means reordering both.
enum Mic { kickIn, snareTop, snareBottom, tom1Mic, tom2Mic, floorMic };

/** A small, fast generator whose sequence is the same on every platform
    (the standard distributions are not). */
class Random
{
public:
    explicit Random (uint64_t seed) : state (seed) {}

    // Steps the state by an odd constant, then scrambles a copy of it, so the scrambling never
    // feeds back into the state. It relies on unsigned wrap-around, and a seed of zero works like
    // any other.
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Dropping 11 of the 64 bits leaves 53, which a double holds exactly. Dividing by 2^53 gives a
    // value from 0 up to, but not including, 1.
    double uniform() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
    double between (double a, double b) { return a + (b - a) * uniform(); }
    // Uses up one draw whatever p is. A p of 0 is never true and a p of 1 always is, because
    // uniform() stays below 1.
    bool chance (double p) { return uniform() < p; }
    float noise() { return (float) (2.0 * uniform() - 1.0); }

    // Turns two uniform draws into one normally distributed value with mean 0 and deviation 1. The
    // first draw has its own statement, which fixes the order of the two.
    double gaussian()
    {
        // uniform() can return exactly 0, whose logarithm is minus infinity; the tiny floor keeps
        // the result finite.
        const double u = std::max (uniform(), 1e-300);
        return std::sqrt (-2.0 * std::log (u)) * std::cos (2.0 * pi * uniform());
    }

private:
    uint64_t state;
};

/** Second-order cookbook filters for shaping noise. */
struct Filter
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;

    // Works out the coefficients of a high-pass or low-pass at fc, already divided by a0 so that
    // process() needs no division. The filter comes back with empty memory, so each stroke needs a
    // new one.
    static Filter make (bool high, double fc, double sampleRate, double q = 0.7071)
    {
        // Keeps the cutoff below half the sample rate. At 22050 Hz, the crash's 12000 Hz low-pass
        // is lowered to 9922.5 Hz.
        fc = std::min (fc, 0.45 * sampleRate);
        const double w = 2.0 * pi * fc / sampleRate, cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        Filter f;
        f.b0 = (high ? (1.0 + cw) / 2.0 : (1.0 - cw) / 2.0) / a0;
        f.b1 = (high ? -(1.0 + cw) : 1.0 - cw) / a0;
        f.b2 = f.b0;
        f.a1 = -2.0 * cw / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }

    // Two memory cells carry the filter from sample to sample. z1 has to be updated before z2,
    // because it needs the previous sample's z2.
    float process (float v)
    {
        const double y = b0 * v + z1;
        z1 = b1 * v - a1 * y + z2;
        z2 = b2 * v - a2 * y;
        return (float) y;
    }
};

/** A stroke as three layers, mixed differently by each mic: the drum's tone
    (or the cymbal's body), its rattle or wash (snare wires, cymbal noise),
    and the stick's click. */
struct Layers
{
    std::vector<float> body, ring, click;

    explicit Layers (size_t n) : body (n, 0.0f), ring (n, 0.0f), click (n, 0.0f) {}
};

/** exp(−t / tau) sample by sample, without calling exp for each. */
struct Decay
{
    // The value next() will hand out; it starts at 1, so the first sample is at full level. With
    // tau 0.15 s at 48000 Hz, it has fallen to about 0.37 after 7200 samples.
    double value = 1.0, factor;

    Decay (double tau, double sampleRate) : factor (std::exp (-1.0 / (tau * sampleRate))) {}
    double next() { const double v = value; value *= factor; return v; }
};

/** A sine of fixed frequency by rotating a phasor. */
struct Sine
{
    // c and s are the rotation for one sample; x and y are the current point on the unit circle.
    // Starting at (1, 0) makes the first output 0, so the sine begins without a step.
    double c, s, x = 1.0, y = 0.0;

    Sine (double hz, double sampleRate) : c (std::cos (2.0 * pi * hz / sampleRate)), s (std::sin (2.0 * pi * hz / sampleRate)) {}
    double next()
    {
        const double v = y;
        // The new x is held aside because the next line still needs the old one; overwriting x
        // first would spoil the rotation.
        const double nx = x * c - y * s;
        y = x * s + y * c;
        x = nx;
        return v;
    }
};

/** The partials of a cymbal: inharmonic square waves that a high-pass turns
    into a metallic wash. */
struct Metal
{
    // Both are counted in cycles, not radians: a phase runs from 0 to 1 and an increment is the
    // part of a cycle covered in one sample.
    std::array<double, 6> phase {}, increment {};

    Metal (const std::array<double, 6>& freqs, double sampleRate)
    {
        for (size_t i = 0; i < 6; ++i)
            increment[i] = freqs[i] / sampleRate;
    }

    float next()
    {
        float sum = 0.0f;
        for (size_t i = 0; i < 6; ++i)
        {
            sum += phase[i] < 0.5 ? 1.0f : -1.0f;
            phase[i] += increment[i];
            // One subtraction is enough to wrap the phase as long as each partial's frequency is
            // below the sample rate.
            if (phase[i] >= 1.0)
                phase[i] -= 1.0;
        }
        return sum / 6.0f;
    }
};

// A half cosine from 0 at t = 0, through 0.5 at half the rise, to 1 from then on. It keeps a layer
// from starting with a jump.
float attackShape (double t, double rise)
{
    return t < rise ? (float) (0.5 - 0.5 * std::cos (pi * t / rise)) : 1.0f;
}

// Builds the body and click of a drum and leaves the ring layer silent, which the snare fills in
// afterwards. The pitch starts at f0 * (1 + glide) and sinks towards f0: an untuned kick of 58 Hz
// with glide 1.6 starts near 151 Hz. overtone holds a frequency ratio and a level relative to the
// fundamental.
Layers tunedDrum (double f0, double glide, double glideTime, double decay, const std::array<double, 2>& overtone,
                  double bodyGain, double clickGain, double clickDecay, double clickHighPass,
                  float velocity, double sampleRate, Random& random, double seconds)
{
    Layers l ((size_t) (seconds * sampleRate));
    auto clickFilter = Filter::make (true, clickHighPass, sampleRate);
    Decay bend (glideTime, sampleRate), ring (decay, sampleRate), overRing (0.4 * decay, sampleRate),
          click (clickDecay, sampleRate);
    double phase = 0.0, overPhase = 0.0;
    // The click grows faster than the body, which follows velocity directly: at velocity 0.5 the
    // body is at half level but the click at about 0.41.
    const double hardness = std::pow (velocity, 1.3f); // harder strokes sound brighter
    for (size_t i = 0; i < l.body.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        const double f = f0 * (1.0 + glide * bend.next());
        // The phase is summed step by step because the frequency changes with each sample;
        // computing sin (2 pi f t) from the current f would give a wrong pitch during the glide.
        phase += 2.0 * pi * f / sampleRate;
        overPhase += 2.0 * pi * f * overtone[0] / sampleRate;
        const double tone = std::sin (phase) * ring.next() + overtone[1] * std::sin (overPhase) * overRing.next();
        l.body[i] = (float) (velocity * bodyGain * attackShape (t, 0.0004) * tone);
        l.click[i] = (float) (hardness * clickGain * click.next()) * clickFilter.process (random.noise());
    }
    return l;
}

// Makes one stroke, with a length fixed by the instrument and not by the caller. The three layers
// always have equal length, which lets callers add them up with one index.
Layers synthesise (Instrument instrument, float velocity, double sampleRate, Random& random)
{
    // Detunes each stroke slightly, with a deviation of 0.3 %. The draw happens before the switch,
    // so cymbals use it up too although they ignore it; moving it would change the noise they get.
    const double tune = 1.0 + 0.003 * random.gaussian();
    switch (instrument)
    {
        case Instrument::kick:
            return tunedDrum (DemoKit::pitchOf (instrument) * tune, 1.6, 0.012, 0.15, { 2.3, 0.0 },
                              0.85, 0.5, 0.0025, 1200.0, velocity, sampleRate, random, 1.1);

        case Instrument::tom1:
            return tunedDrum (DemoKit::pitchOf (instrument) * tune, 0.10, 0.05, 0.30, { 1.52, 0.25 },
                              0.8, 0.3, 0.0015, 1000.0, velocity, sampleRate, random, 1.7);
        case Instrument::tom2:
            return tunedDrum (DemoKit::pitchOf (instrument) * tune, 0.10, 0.05, 0.38, { 1.52, 0.25 },
                              0.8, 0.3, 0.0015, 1000.0, velocity, sampleRate, random, 2.1);
        case Instrument::floorTom:
            return tunedDrum (DemoKit::pitchOf (instrument) * tune, 0.10, 0.05, 0.50, { 1.52, 0.25 },
                              0.8, 0.3, 0.0015, 900.0, velocity, sampleRate, random, 2.7);

        case Instrument::snare:
        {
            auto l = tunedDrum (DemoKit::pitchOf (instrument) * tune, 0.06, 0.008, 0.07, { 1.59, 0.5 },
                                0.55, 0.5, 0.001, 500.0, velocity, sampleRate, random, 0.9);
            auto high = Filter::make (true, 1800.0, sampleRate), low = Filter::make (false, 9000.0, sampleRate);
            Decay rise (0.0015, sampleRate), fall (0.12, sampleRate);
            // Like the click, the wires grow faster than the body, so quiet strokes rattle less in
            // proportion.
            const double wires = 0.4 * std::pow (velocity, 1.2f);
            for (auto& v : l.ring)
                v = (float) (wires * (1.0 - rise.next()) * fall.next()) * low.process (high.process (random.noise()));
            return l;
        }

        case Instrument::hiHat:
        case Instrument::openHiHat:
        {
            const bool open = instrument == Instrument::openHiHat;
            Layers l ((size_t) ((open ? 2.0 : 0.35) * sampleRate));
            // Two equal high-passes in a row fall off twice as steeply as one, leaving little of
            // the square waves' low partials.
            auto high = Filter::make (true, 6500.0, sampleRate), high2 = Filter::make (true, 6500.0, sampleRate);
            Metal metal ({ 317.0, 465.0, 541.0, 693.0, 815.0, 1031.0 }, sampleRate);
            Decay fall (open ? 0.4 : 0.03, sampleRate);
            for (size_t i = 0; i < l.ring.size(); ++i)
            {
                // The envelope rises over 0.5 ms and then decays; tau is 0.4 s open and 0.03 s
                // closed, so both have nearly died away where their buffers end.
                const double env = attackShape ((double) i / sampleRate, 0.0005) * fall.next();
                const float raw = 0.5f * metal.next() + 0.5f * random.noise();
                l.ring[i] = (float) (0.35 * velocity * env) * high2.process (high.process (raw));
            }
            return l;
        }

        case Instrument::crash:
        {
            Layers l ((size_t) (4.5 * sampleRate));
            auto high = Filter::make (true, 450.0, sampleRate), low = Filter::make (false, 12000.0, sampleRate);
            Metal metal ({ 283.0, 419.0, 587.0, 743.0, 911.0, 1187.0 }, sampleRate);
            Decay burst (0.12, sampleRate), wash (1.3, sampleRate);
            for (size_t i = 0; i < l.ring.size(); ++i)
            {
                // The two decays add up to 1 at the start. After half a second the burst gives
                // under 0.01 and the wash still about 0.31, so a bright hit turns into a long
                // tail.
                const double env = attackShape ((double) i / sampleRate, 0.0015) * (0.55 * burst.next() + 0.45 * wash.next());
                const float raw = 0.4f * metal.next() + 0.6f * random.noise();
                l.ring[i] = (float) (0.45 * velocity * env) * low.process (high.process (raw));
            }
            return l;
        }

        case Instrument::ride:
        {
            Layers l ((size_t) (3.5 * sampleRate));
            auto high = Filter::make (true, 700.0, sampleRate), clickHigh = Filter::make (true, 3000.0, sampleRate);
            Metal metal ({ 331.0, 497.0, 613.0, 787.0, 1009.0, 1297.0 }, sampleRate);
            Sine bell1 (610.0, sampleRate), bell2 (1290.0, sampleRate), bell3 (2150.0, sampleRate);
            Decay wash (1.2, sampleRate), bell (0.9, sampleRate), click (0.002, sampleRate);
            for (size_t i = 0; i < l.ring.size(); ++i)
            {
                // Shared by the wash and the bell. The click does without it, since its 2 ms decay
                // would lose much of its start to a 1 ms rise.
                const double att = attackShape ((double) i / sampleRate, 0.001);
                const float raw = 0.5f * metal.next() + 0.5f * random.noise();
                l.ring[i] = (float) (0.18 * velocity * att * wash.next()) * high.process (raw);
                l.body[i] = (float) (0.08 * velocity * att * bell.next()
                                     * (bell1.next() + 0.6 * bell2.next() + 0.4 * bell3.next()));
                l.click[i] = (float) (0.15 * velocity * click.next()) * clickHigh.process (random.noise());
            }
            return l;
        }
    }
    return Layers (0);
}

/** How loud (dB) and how late (ms) each mic hears each instrument, from the
    kit's layout: the kick mic sits inside the drum, the snare mics above and
    below the snare, the crash above the first tom and the ride above the
    floor tom. */
struct Placement
{
    std::array<double, micCount> db, ms;
};

// Rows are picked by the instrument's numeric value and columns by Mic, so the rows must follow
// the order of the Instrument enum. Each close microphone hears its own drum after 0.3 ms, except
// the lower snare one at 0.7 ms.
const std::array<Placement, instrumentCount>& placements()
{
    //                      Kick In  Sn Top  Sn Bot  Tom 1   Tom 2   Floor
    static const std::array<Placement, instrumentCount> table { {
        { {   0.0, -24.0, -26.0, -22.0, -22.0, -20.0 }, { 0.3, 2.6, 2.4, 2.9, 3.2, 2.8 } }, // kick
        { { -28.0,   0.0,  -4.0, -12.0, -15.0, -16.0 }, { 2.2, 0.3, 0.7, 1.4, 2.0, 1.9 } }, // snare
        { { -30.0, -14.0, -22.0,   0.0, -12.0, -20.0 }, { 2.0, 1.4, 1.8, 0.3, 1.2, 2.8 } }, // tom 1
        { { -30.0, -17.0, -24.0, -12.0,   0.0, -16.0 }, { 2.2, 2.0, 2.3, 1.2, 0.3, 2.2 } }, // tom 2
        { { -28.0, -18.0, -24.0, -20.0, -16.0,   0.0 }, { 2.6, 2.0, 2.2, 2.8, 2.2, 0.3 } }, // floor tom
        { { -40.0, -12.0, -22.0, -18.0, -22.0, -24.0 }, { 3.0, 1.0, 1.5, 2.0, 2.6, 3.5 } }, // hi-hat
        { { -40.0, -12.0, -22.0, -18.0, -22.0, -24.0 }, { 3.0, 1.0, 1.5, 2.0, 2.6, 3.5 } }, // open hi-hat
        { { -36.0, -16.0, -28.0, -10.0, -14.0, -20.0 }, { 3.5, 2.4, 2.8, 1.6, 2.2, 3.5 } }, // crash
        { { -36.0, -20.0, -30.0, -20.0, -16.0, -10.0 }, { 3.5, 3.0, 3.2, 3.0, 2.5, 1.6 } }, // ride
    } };
    return table;
}

/** The layer mix of a mic: its own drum close up, anything else from a
    distance, where the stick's click carries less; under the snare the
    wires dominate and the tone arrives inverted. */
std::array<float, 3> layerMix (Instrument instrument, int mic)
{
    if (instrument == Instrument::snare && mic == snareBottom)
        return { -0.35f, 2.2f, 0.2f };
    // The lower snare microphone is handled above, so only the upper one counts here. Cymbals
    // match nothing and get the halved click everywhere.
    const bool own = (instrument == Instrument::kick && mic == kickIn)
                  || (instrument == Instrument::snare && mic == snareTop)
                  || (instrument == Instrument::tom1 && mic == tom1Mic)
                  || (instrument == Instrument::tom2 && mic == tom2Mic)
                  || (instrument == Instrument::floorTom && mic == floorMic);
    return { 1.0f, 1.0f, own ? 1.0f : 0.5f };
}

// The microphones for which a hit is the wanted sound. Cymbals have none, so render() treats them
// as bleed on every track.
std::vector<int> ownersOf (Instrument instrument)
{
    switch (instrument)
    {
        case Instrument::kick:     return { kickIn };
        case Instrument::snare:    return { snareTop, snareBottom };
        case Instrument::tom1:     return { tom1Mic };
        case Instrument::tom2:     return { tom2Mic };
        case Instrument::floorTom: return { floorMic };
        default:                   return {};
    }
}

// Walks through the bars in sixteenths and adds strokes by fixed rules and chance. Bars come in
// phrases of four: odd-numbered phrases, counting from 0, use the ride in place of the hi-hat, and
// the last bar of a phrase ends in a fill. Bar 5, for example, is phrase 1, position 1: ride, with
// a lone tom.
std::vector<DemoHit> perform (double seconds, Random& random)
{
    // 100 beats a minute, four sixteenths to the beat: 0.15 s each, so a bar lasts 2.4 s.
    constexpr double sixteenth = 60.0 / 100.0 / 4.0;
    constexpr double start = 0.5;
    std::vector<DemoHit> hits;

    auto add = [&] (double t, Instrument instrument, double velocity, bool ghost = false, bool grace = false) {
        // Moves the stroke off the grid by at most 5 ms either way.
        t += std::clamp (0.002 * random.gaussian(), -0.005, 0.005);
        // Strokes in the last 50 ms are dropped, as little of them would be heard. A dropped
        // stroke has used its timing draw but not its velocity draw.
        if (t < 0.0 || t > seconds - 0.05)
            return;
        DemoHit h;
        h.seconds = t;
        h.instrument = instrument;
        h.velocity = (float) std::clamp (velocity * (1.0 + 0.04 * random.gaussian()), 0.01, 1.0);
        h.ghost = ghost;
        h.grace = grace;
        h.tracks = ownersOf (instrument);
        hits.push_back (h);
    };

    for (int bar = 0;; ++bar)
    {
        // Computed from the bar number instead of added up, so rounding errors do not build up
        // over a long take.
        const double barStart = start + bar * 16 * sixteenth;
        if (barStart >= seconds)
            break;
        const int phrase = bar / 4, inPhrase = bar % 4;
        const bool ride = phrase % 2 == 1;
        const bool fill = inPhrase == 3;
        const bool loneTom = inPhrase == 1 || inPhrase == 2;

        for (int slot = 0; slot < 16; ++slot)
        {
            const double t = barStart + slot * sixteenth;
            const bool inFill = fill && slot >= 8;

            // The crash takes the place of the hi-hat or ride on the first beat of a phrase, but
            // not at the very start of the take.
            if (slot == 0 && inPhrase == 0 && bar > 0)
                add (t, Instrument::crash, random.between (0.75, 0.9));
            else if (! inFill && slot % 2 == 0)
            {
                if (ride)
                    add (t, Instrument::ride, slot % 4 == 0 ? random.between (0.6, 0.7) : random.between (0.45, 0.55));
                else if (slot == 14 && random.chance (0.3))
                    add (t, Instrument::openHiHat, random.between (0.55, 0.7));
                else
                    add (t, Instrument::hiHat, slot % 4 == 0 ? random.between (0.65, 0.8) : random.between (0.4, 0.55));
            }

            // Slots 0 and 8 always have a kick, and so does slot 12 of a fill. Outside the fill,
            // slots 6 and 10 get one 45 % of the time and slot 3 gets one 15 % of the time.
            if (slot == 0 || slot == 8 || (inFill && slot == 12)
                || (! inFill && ((slot == 6 || slot == 10) ? random.chance (0.45) : slot == 3 && random.chance (0.15))))
                add (t, Instrument::kick, random.between (0.85, 1.0));

            if (inFill)
            {
                static constexpr Instrument fillOrder[8] = { Instrument::tom1, Instrument::tom1, Instrument::tom2,
                                                             Instrument::tom2, Instrument::floorTom, Instrument::floorTom,
                                                             Instrument::floorTom, Instrument::snare };
                // inFill means slot is 8 to 15, so the index stays within 0 to 7. The continue
                // then skips the backbeat, which is why slot 12 of a fill is a floor tom and not a
                // snare.
                add (t, fillOrder[slot - 8], random.between (0.7, 0.95));
                continue;
            }

            // At most one of three cases applies to a slot: the backbeat, a lone tom, or a quiet
            // ghost stroke. In lone-tom bars slot 15 gets no ghost, which leaves the tom room to
            // ring.
            if (slot == 4 || slot == 12)
            {
                // The grace stroke comes 18 to 32 ms early. Both strokes are shifted by up to 5 ms
                // on their own, so it still lands at least 8 ms before the main one.
                if (random.chance (0.2))
                    add (t - random.between (0.018, 0.032), Instrument::snare, random.between (0.18, 0.3), false, true);
                add (t, Instrument::snare, random.between (0.8, 1.0));
            }
            else if (loneTom && slot == 14)
            {
                static constexpr Instrument lone[3] = { Instrument::floorTom, Instrument::tom1, Instrument::tom2 };
                add (t, lone[bar % 3], random.between (0.75, 0.95));
            }
            else if ((slot == 2 || slot == 7 || slot == 9 || slot == 11 || slot == 15)
                     && ! (loneTom && slot >= 13) && random.chance (0.3))
                add (t, Instrument::snare, random.between (0.04, 0.1), true);
        }
    }

    // Strokes are not added in time order: a grace stroke is added after its slot's cymbal but
    // sounds before it, and the timing shifts can swap others. Equal times keep the order in which
    // they were added.
    std::stable_sort (hits.begin(), hits.end(), [] (const DemoHit& a, const DemoHit& b) { return a.seconds < b.seconds; });
    return hits;
}
} // namespace

const char* instrumentName (Instrument instrument)
{
    switch (instrument)
    {
        case Instrument::kick:      return "kick";
        case Instrument::snare:     return "snare";
        case Instrument::tom1:      return "tom 1";
        case Instrument::tom2:      return "tom 2";
        case Instrument::floorTom:  return "floor tom";
        case Instrument::hiHat:     return "hi-hat";
        case Instrument::openHiHat: return "open hi-hat";
        case Instrument::crash:     return "crash";
        case Instrument::ride:      return "ride";
    }
    return "kick";
}

// True for exactly the instruments that ownersOf() gives a microphone; keep the two in step.
bool isDrum (Instrument instrument)
{
    return instrument == Instrument::kick || instrument == Instrument::snare || instrument == Instrument::tom1
        || instrument == Instrument::tom2 || instrument == Instrument::floorTom;
}

// The nominal pitch in Hz, or 0 for cymbals. It both tunes the synthesis and is reported as the
// track's pitchHz, so the two cannot drift apart; single strokes still vary slightly around it.
float DemoKit::pitchOf (Instrument instrument)
{
    switch (instrument)
    {
        case Instrument::kick:     return 58.0f;
        case Instrument::snare:    return 196.0f;
        case Instrument::tom1:     return 147.0f;
        case Instrument::tom2:     return 110.0f;
        case Instrument::floorTom: return 82.0f;
        default:                   return 0.0f;
    }
}

// One stroke as its own microphone mixes it, with no placement gain, delay or hiss; the snare and
// the cymbals use the upper snare microphone. The result is always as long as asked for: a longer
// stroke is cut, a shorter one is followed by silence.
std::vector<float> DemoKit::strike (Instrument instrument, float velocity, double sampleRate, int seed, double seconds)
{
    // Going through uint32_t maps a negative seed to a 32-bit value, so -1 becomes 4294967295,
    // before the multiplication spreads nearby seeds apart.
    Random random ((uint64_t) (uint32_t) seed * 0x2545F4914F6CDD1Dull + 1);
    const auto layers = synthesise (instrument, velocity, sampleRate, random);
    const int mic = instrument == Instrument::kick ? kickIn
                  : instrument == Instrument::tom1 ? tom1Mic
                  : instrument == Instrument::tom2 ? tom2Mic
                  : instrument == Instrument::floorTom ? floorMic
                  : snareTop;
    const auto mix = layerMix (instrument, mic);
    std::vector<float> out ((size_t) std::max (0.0, seconds * sampleRate), 0.0f);
    for (size_t i = 0; i < std::min (out.size(), layers.body.size()); ++i)
        out[i] = mix[0] * layers.body[i] + mix[1] * layers.ring[i] + mix[2] * layers.click[i];
    return out;
}

// Renders the whole take. bleedDb is added to the table's level wherever a microphone hears an
// instrument it does not own, so 0 keeps the table as it is and negative values give cleaner
// tracks.
DemoTake DemoKit::render (double sampleRate, int seed, double seconds, double bleedDb)
{
    DemoTake take;
    take.sampleRate = sampleRate;
    const size_t length = (size_t) std::max (0.0, std::ceil (seconds * sampleRate));

    struct TrackInfo { const char* name; Drum drum; Instrument owns; };
    // Must stay in the order of Mic, because the hits are later added to take.tracks by microphone
    // number.
    static constexpr TrackInfo infos[micCount] = {
        { "Kick In", Drum::kick, Instrument::kick },        { "Snare Top", Drum::snare, Instrument::snare },
        { "Snare Bottom", Drum::snareBottom, Instrument::snare }, { "Tom 1", Drum::tom, Instrument::tom1 },
        { "Tom 2", Drum::tom, Instrument::tom2 },           { "Floor Tom", Drum::tom, Instrument::floorTom },
    };

    // Every mic has its own faint hiss, so no track is ever digitally silent.
    Random hiss ((uint64_t) (uint32_t) seed ^ 0x5DEECE66Dull);
    for (const auto& info : infos)
    {
        DemoTrack t;
        t.name = info.name;
        t.drum = info.drum;
        t.owns = info.owns;
        t.pitchHz = pitchOf (info.owns);
        t.samples.resize (length);
        // Evenly distributed noise has an RMS of its peak divided by the square root of 3, here
        // about 9.8e-5. The tracks take their hiss one after another from one generator.
        for (auto& s : t.samples)
            s = 1.7e-4f * hiss.noise(); // about −80 dBFS RMS
        take.tracks.push_back (std::move (t));
    }

    // Apart from the hiss generator, and working in seconds, so the same seed and length give the
    // same strokes at any sample rate.
    Random groove ((uint64_t) (uint32_t) seed * 0x9E3779B97F4A7C15ull + 7);
    take.hits = perform (seconds, groove);

    for (size_t index = 0; index < take.hits.size(); ++index)
    {
        auto& hit = take.hits[index];
        // The moment of the stroke itself, before any microphone's delay, so the sound on a track
        // starts slightly later than this.
        hit.sample = std::llround (hit.seconds * sampleRate);

        // A generator for each hit keeps its sound independent of how many draws earlier hits
        // used. The index is the place in the sorted list, so an added hit changes the sound of
        // those after it.
        Random sound ((uint64_t) (uint32_t) seed * 0xD1B54A32D192ED03ull + index * 0x8CB92BA72F3D8DD7ull + 3);
        const auto layers = synthesise (hit.instrument, hit.velocity, sampleRate, sound);
        const auto& place = placements()[(size_t) hit.instrument];
        const auto owners = ownersOf (hit.instrument);

        // The mics share few layer mixes: each is summed once.
        std::vector<std::pair<std::array<float, 3>, std::vector<float>>> mixes;
        for (int mic = 0; mic < micCount; ++mic)
        {
            const auto mix = layerMix (hit.instrument, mic);
            // Comparing floats exactly works here because equal mixes come from the same
            // constants. A kick needs two sums for six microphones, a snare three and a cymbal
            // one.
            auto found = std::find_if (mixes.begin(), mixes.end(), [&] (const auto& m) { return m.first == mix; });
            if (found == mixes.end())
            {
                std::vector<float> sum (layers.body.size());
                for (size_t i = 0; i < sum.size(); ++i)
                    sum[i] = mix[0] * layers.body[i] + mix[1] * layers.ring[i] + mix[2] * layers.click[i];
                mixes.emplace_back (mix, std::move (sum));
                // Adding an entry may move the vector's storage, so the iterator has to be fetched
                // again.
                found = mixes.end() - 1;
            }

            const bool own = std::find (owners.begin(), owners.end(), mic) != owners.end();
            // From decibels to a factor: a kick in Snare Top is at -24 dB, about 0.063, and with a
            // bleedDb of -6 at -30 dB, about 0.032. The lower snare microphone owns the snare, so
            // its -4 dB is left alone.
            const float gain = (float) std::pow (10.0, (place.db[(size_t) mic] + (own ? 0.0 : bleedDb)) / 20.0);
            // The delay is rounded to whole samples: 2.6 ms at 48000 Hz is 124.8, so 125.
            const long long start = hit.sample + std::lround (place.ms[(size_t) mic] * 0.001 * sampleRate);
            const auto& sound = found->second;
            auto& out = take.tracks[(size_t) mic].samples;
            // Cuts a tail that would run past the end of the track. If the stroke starts beyond
            // the end, n is zero or negative and the loop does nothing.
            const long long n = std::min ((long long) sound.size(), (long long) length - start);
            for (long long i = 0; i < n; ++i)
                out[(size_t) (start + i)] += gain * sound[(size_t) i];
        }
    }

    return take;
}
} // namespace quorble::demo
