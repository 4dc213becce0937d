#pragma once

// The records that carry the hit analysis from the drum tracks' audio to the
// published result. Plain values with the standard copy and move; none has
// behaviour of its own.

#include "analysis/Settings.h"
#include "analysis/TrackSamples.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorble
{
/** Hit verdicts, shared by analysis, display marks and the editor. */
enum Verdict : int32_t
{
    kept = 0,
    tooQuiet = 1,
    louderElsewhere = 2,
    notThisDrum = 3
};

/** What a hand edit does to the hit at its place. */
enum HandAction : int32_t
{
    handNone = 0,
    handKeep = 1,   // kept whatever the analysis says
    handRefuse = 2, // refused whatever the analysis says
    handAdd = 3     // a hit the analysis missed
};

/** A hit's `found` when the analysis found none there (added by hand). */
constexpr int32_t foundNothing = -1;

/** A hand edit at a place of one track's buffer. */
struct HandMark
{
    long long sample = 0;   // position in the track's buffer
    HandAction action = handKeep;
};

/** A stretch of the time line to analyse, in seconds. */
struct Span
{
    double start = 0.0;
    double end = 0.0;
};

/** One track's input to the analysis of one span or stretch. */
struct TrackIn
{
    std::string id;
    Settings settings;
    const float* samples = nullptr; // mono, not owned
    long long count = 0;
    double sampleRate = 48000.0;
    double startSeconds = 0.0;      // time-line second of the first sample
    std::vector<HandMark> hand;     // the user's edits of this track's hits, applied over what is found
    /** A snare bottom's snare top, whose kept hits it takes (by id); empty,
        or not among the tracks analysed, and it finds its own. */
    std::string snareTop;
    ReadSamples read;               // where `samples` is null: reads them as a step needs them
};

/** One hit of a track. */
struct Hit
{
    long long sample = 0;   // position in the track's buffer
    float levelDb = 0.0f;
    float relDb = 0.0f;
    float otherDb = -100.0f;
    float shapeDist = 0.0f;
    int32_t verdict = kept;
    int32_t hand = handNone;        // the hand edit that decided the verdict, if any
    int32_t found = kept;           // the analysis' own verdict (foundNothing: added by hand)
};

/** Spectral gains that playback applies while the gate is open. */
struct CleanPlan
{
    static constexpr int numBins = 1025;

    int32_t bandCount = 0;
    std::vector<int32_t> bandEdges;
    std::vector<float> bandCentres;
    std::vector<float> gains;   // frameCount x bandCount, frame-major
    long long frameCount = 0;
};

/** One track's result for one stretch. */
struct TrackOut
{
    std::string id;
    double sampleRate = 48000.0;
    float pitchHz = 0.0f;
    float refDb = -100.0f;
    std::vector<Hit> hits;
    int32_t step = 12;
    std::vector<float> gain;
    std::vector<float> levelDb;
    float floorGain = 0.01f;
    int32_t keptCount = 0;
    CleanPlan plan;
};

/** The TrackOut of every track of one analysis, in track order. */
using Analysis = std::vector<TrackOut>;

/** One drum mic as the editor shows it. */
struct DisplayLane
{
    struct Mark
    {
        double seconds = 0.0;
        int32_t kind = kept;
        int32_t hand = handNone;
        int32_t found = kept;   // what the analysis said, for a mark decided by hand
    };

    const void* key = nullptr;
    std::string id;
    std::string name;
    Settings settings = defaultSettings (Drum::snare);
    float pitchHz = 0.0f;
    float refDb = -100.0f;
    double startSeconds = 0.0;
    std::vector<float> levels;
    std::vector<float> gateDb;
    std::vector<Mark> marks;
    int32_t hitCount = 0;
    int32_t louderCount = 0;
    int32_t quietCount = 0;
    int32_t shapeCount = 0;
    int32_t handCount = 0;  // marks decided by hand
    bool kindGuessed = false;  // the name says no kind and the kind is still the guess
    /** Not a drum (settings.drum is none) because the name says what it is
        ("overhead"); empty when the user set it so. */
    std::string notDrum;
    /** A snare bottom with no snare top to follow: gated on its own hits. */
    bool noSnareTop = false;
    bool hasLevels = false;
    juce::String message;
    /** The track's clips on the time line (start and end, seconds), in the
        order they are heard over each other. */
    std::vector<std::pair<double, double>> clips;
};

/** The editor's picture of a published analysis. */
struct DisplayData
{
    std::vector<DisplayLane> lanes;
    double lengthSeconds = 0.0;
    int32_t pieceCount = 0;
    int32_t levelLaneCount = 0;
};

namespace detail
{
/** The measurement of one track (see measure). */
struct Signals
{
    int32_t step = 12;
    double sampleRate = 48000.0;
    std::vector<float> band;
    std::vector<float> below;
    std::vector<float> whole;
    std::vector<float> bandSlow;
    std::vector<float> levelDb;
};

/** An onset found by the detector. */
struct Candidate
{
    long long detectStep = 0;
    long long sample = 0;
    float peak = 0.0f;
};

/** A track prepared for the cross-track test. */
struct Decimated
{
    double rate = 0.0;
    std::vector<float> samples;
    int32_t factor = 1;
};
} // namespace detail
} // namespace quorble

namespace quorbleara
{
/** The published result: immutable once handed to the controller. */
struct Results
{
    struct Stretch
    {
        long long start = 0;    // first sample of the stretch on the time line, at the lane's rate
        long long count = 0;
        quorble::TrackOut out;
    };

    struct Lane
    {
        const void* key = nullptr;     // the track (region sequence)
        const void* source = nullptr;  // the audio source of its longest region
        double sampleRate = 0.0;       // the rate its stretches count in
        std::vector<Stretch> stretches;
        uint64_t handHash = 0;         // which of the track's hand edits its hits carry
        /** Some stretch of the track was left out: its audio could not be read. */
        bool unread = false;
        /** The analysis heard the track wherever it plays: where none of its
            stretches is, nothing of its drum is played. */
        bool heardWhole = false;
        /** The gate's gain where none of the stretches is: the floor its
            Depth sets for a track heard whole (as in a stretch without a
            kept hit), else 1 (untouched: what was not heard is not known to
            be bleed). */
        float restGain = 1.0f;
        /** Not a drum: never analysed and never gated (no stretches); its
            audio plays as it comes. */
        bool notADrum = false;
    };

    std::vector<Lane> lanes;
    quorble::DisplayData display;

    /** Tells results apart for as long as the process lives (addresses of
        freed results come back): every result made has its own, and a copy
        made to be changed takes a new one before it is handed over. */
    uint64_t serial = nextSerial();
    /** Some track was left out of some stretch because its audio could not
        be read (its lane says which); the analysis is tried again, and a
        result made from this one stays incomplete until a full analysis
        reads every track whole. */
    bool incomplete = false;
    /** A re-finish applied new hand edits to a track that other tracks are
        judged against: their bleed decisions wait for a full analysis. */
    bool bleedUnsettled = false;

    /** A serial no result has had yet. Any thread. */
    static uint64_t nextSerial()
    {
        static std::atomic<uint64_t> last { 0 };
        return last.fetch_add (1) + 1;
    }
};
} // namespace quorbleara
