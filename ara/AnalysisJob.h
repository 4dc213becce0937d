#pragma once

#include "analysis/ForEachTrack.h"
#include "ara/QuorbleDocumentController.h"
#include "ara/WorkerPool.h"

#include <functional>

namespace quorbleara
{
/** Turns the audio of all drum tracks into one Results in the background and
    hands it to the controller. Full mode finds the stretches where the drums
    are played and analyses them; re-finish mode (a previous result given)
    keeps the hits and only redoes the gate and clean plan of the tracks whose
    tail, depth or clean settings changed. */
class QuorbleDocumentController::AnalysisJob : public juce::ThreadPoolJob
{
public:
    AnalysisJob (QuorbleDocumentController* controller, std::vector<Piece> pieces,
                 std::map<std::string, quorble::Settings> settings, Readers readers, int generation,
                 std::shared_ptr<const Results> previous);

    JobStatus runJob() override;

    /** Reads count samples of the track's time line from sample `first` (at
        the track's rate), mixed to mono, into `out`: each part the sum of the
        regions heard there, silence where none is. False when a read failed.
        Any thread: each source's reader reads for one thread at a time. */
    bool readTrack (const Piece& piece, long long first, long long count, float* out);

    /** Analyses one span of the time line for all tracks at once, the
        per-track work spread through `forEach`; `tops` is snareTops of the
        results. */
    void analyseSpan (const quorble::Span& span, Results& results, const std::vector<int>& tops, const std::function<bool()>& cancel,
                      const quorble::ForEachTrack& forEach = {});

    /** Grid of the display: 10 ms steps, at most four hours. */
    static constexpr double gridStep = 0.01;
    static constexpr unsigned long maxGridSteps = 1440000;

    /** The spans where the drums are played, from the level rows (-200 dB where
        there is no audio); exposed for tests. */
    static std::vector<quorble::Span> findSpans (const std::vector<std::vector<float>>& rows, std::vector<float>* excessOut = nullptr);

    QuorbleDocumentController* controller;
    std::vector<Piece> pieces;
    std::map<std::string, quorble::Settings> settings;
    Readers readers;
    int generation;
    std::shared_ptr<const Results> previous;
    /** Each track's hand edits, by its key: where on its time line, and
        which list of them (taken from the controller when the job is made). */
    std::map<const void*, std::vector<quorble::HandMark>> handMarks;
    std::map<const void*, uint64_t> handHashes;

    /** How many threads share the per-track work, the job's own among them:
        a pool of the job's own, made when it starts and gone when it ends.
        One job runs at a time, so this many is all the analysis ever takes. */
    int threads = WorkerPool::cpus();

private:
    bool cancelled() const;
    void runRefinish (const std::function<bool()>& cancel, const quorble::ForEachTrack& forEach);
    void runFull (const std::function<bool()>& cancel, const quorble::ForEachTrack& forEach);
    void publish (std::shared_ptr<Results> r);
    /** A track's hand edits in [first, first + count) of its time line,
        counted from `first`. */
    std::vector<quorble::HandMark> handMarksIn (const void* key, long long first, long long count) const;
    /** Sets the gate where none of a lane's stretches is (Results::Lane's
        restGain), and the display's gate there, from the track's settings. */
    static void restLane (Results::Lane& lane, quorble::DisplayLane& display);
    /** Per piece, the piece whose hits it takes as a snare bottom (by the
        settings its display lane has), or -1. */
    std::vector<int> snareTops (const Results& results) const;
    /** Gives a display lane the marks and counts of its stretches' hits. */
    static void markLane (quorble::DisplayLane& display, const Results::Lane& lane);
    /** Reads count samples of a region's source into out, mixed to mono,
        counting its samples at the track's rate. */
    bool readSource (const Layer& layer, double trackRate, long long sourceStart, long long count, float* out);
    const Piece* pieceOf (const void* key) const;
};

/** Refreshes a display lane's gate array (dB per 10 ms step) over the grid
    steps a stretch covers (its samples count on the time line). */
void refreshGateArray (std::vector<float>& gateDb, const quorble::TrackOut& out, double sampleRate,
                       long long stretchStart, long long stretchCount);
} // namespace quorbleara
