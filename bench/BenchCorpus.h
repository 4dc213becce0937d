#pragma once

#include "analysis/Records.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** The real drum corpus, looked for in order: the folder given on the command
    line, $HUSHLING_CORPUS, ../shared/corpus from the working folder, and
    shared/corpus beside the repository of this program (build/bench/...).
    An empty File when none of them holds groove/mix. */
juce::File findCorpus (const juce::String& given = {});

/** A multitrack read into memory: one mono buffer per track. */
struct Take
{
    juce::String what;
    std::vector<std::string> names;
    std::vector<std::vector<float>> samples;
    double rate = 48000.0;

    /** One TrackIn per track, with the default settings of the drum its name tells. */
    std::vector<quorble::TrackIn> tracks() const;
    double trackSeconds() const;
};

/** The corpus's seven tracks, in kit order. */
extern const char* const corpusTracks[7];

/** One track of a case folder (mix/<name>.flac, or the clean stem in
    clean/<name>.flac) with its sample rate; false when it cannot be read. */
bool readCorpusTrack (const juce::File& folder, const char* name, juce::AudioBuffer<float>& buffer, double& rate,
                      const char* subfolder = "mix");

/** The corpus's seven tracks of a case folder, mixed to mono, in kit order;
    false when none could be read. */
bool readCase (const juce::File& folder, Take& take);

/** One row of a case's truth.csv. */
struct TrueHit
{
    double seconds = 0.0;
    std::string instrument, owners;

    bool ownedBy (const std::string& track) const;
};

std::vector<TrueHit> readTruth (const juce::File& file);

/** One track's kept hits scored against the hits it owns (one to one, the
    nearest first, within 25 ms), and why each miss and each false hit
    happened. */
struct HitScore
{
    int owned = 0, kept = 0, found = 0;
    int verdicts[4] {};           // every hit of the track, by verdict
    // Missed own hits, by the verdict of the nearest hit within 25 ms that no
    // other own hit took: louder elsewhere, too quiet, not this drum's sound,
    // or none at all (the detector found nothing there).
    int missedLouder = 0, missedQuiet = 0, missedShape = 0, missedNone = 0;
    // Kept hits with no own hit: by the instrument of the nearest hit played
    // within 30 ms, "own" for a second hit on one of the track's own, or
    // "ring" when nothing was played that near.
    std::vector<std::pair<std::string, int>> falseFrom;
    // The same one by one: each missed own hit's time with the index of its
    // nearest hit (-1 for none), and each false kept hit's index with what
    // was played nearest.
    std::vector<std::pair<double, long>> missed;
    std::vector<std::pair<size_t, std::string>> falseHits;

    double precision() const { return kept == 0 ? (owned == 0 ? 1.0 : 0.0) : (double) found / kept; }
    double recall() const { return owned == 0 ? 1.0 : (double) found / owned; }
    double f() const;
};

HitScore scoreHits (const std::string& track, const quorble::TrackOut& out, double rate,
                    const std::vector<TrueHit>& truth);

/** Prints a track's score on one line in `key=value` form (for the report
    script), then a readable line of the causes when there are any. */
void printHitScore (const juce::String& what, const std::string& track, const quorble::TrackOut& out,
                    const HitScore& score);

/** Prints every missed own hit and every false kept hit of a track, one a line. */
void listHitScore (const quorble::TrackOut& out, double rate, const HitScore& score);
