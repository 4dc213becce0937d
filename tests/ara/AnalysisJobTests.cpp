// The analysis job end to end through the scripted host, on the synthetic
// multi-mic kit, and its stretch finding on made level rows.
#include "support/TestHelpers.h"
#include "ara/AnalysisJob.h"
#include "analysis/ThreadFft.h"
#include "demo/DemoKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace testing_support;
using Controller = quorbleara::QuorbleDocumentController;

namespace
{
// Checks the analysis job from three sides: through a whole document on the scripted host, by
// building a job by hand and running it directly, and through its static stretch finder and the
// piece builder it is fed from. In the document tests a synthetic take becomes host tracks, the
// controller analyses them, and the published results are held against what the take is known to
// contain. Tests that change settings write them under the settings lock and then raise the
// revision. Tests that run a job themselves read its outcome from the controller's pending
// results, under the pending lock.
juce::AudioBuffer<float> bufferOf (const std::vector<float>& samples)
{
    juce::AudioBuffer<float> b (1, (int) samples.size());
    b.copyFrom (0, 0, samples.data(), (int) samples.size());
    return b;
}

// A document already filled with the synthetic kit. The take stays at hand, so a test can compare
// what the analysis found with the hits that were really rendered.
struct KitDocument : Document
{
    quorble::demo::DemoTake take;
    // Runs parallel to take.tracks: index i means the same drum in both. The tests also use it as
    // the lane index, since each track is added with i as its order.
    std::vector<arahost::ScriptedHost::Track> tracks;

    explicit KitDocument (double seconds = 12.0)
    {
        take = quorble::demo::DemoKit::render (44100.0, 7, seconds);
        for (size_t i = 0; i < take.tracks.size(); ++i)
            tracks.push_back (host.addTrack (take.tracks[i].name, bufferOf (take.tracks[i].samples), take.sampleRate, (int) i));
    }

    std::shared_ptr<const quorbleara::Results> analyse (int timeoutMs = 60000)
    {
        // Hands over the results that are current at the moment of the call, so the wait is for
        // something newer. A second analyse() in one test is therefore about the second analysis,
        // not the first one's results again.
        return nextResult (controller.currentResults(), timeoutMs);
    }
};

std::vector<float> activeRow (long length, std::vector<std::pair<long, long>> activeRanges)
{
    // Starts with every step quiet at -60 and lifts the given ranges to -10. Ranges are half open:
    // { 1000, 1020 } makes the 20 steps 1000 to 1019 active. A range must lie inside the row, as
    // nothing is clipped here.
    std::vector<float> row ((size_t) length, -60.0f);
    for (auto [a, b] : activeRanges)
        for (long k = a; k < b; ++k)
            row[(size_t) k] = -10.0f;
    return row;
}
} // namespace

// Covers the plain case: default settings, every track readable, one result. Lane i is expected to
// be track i of the take throughout.
TEST (AnalysisJob, PublishesTheKitWithLanesMarksAndLog)
{
    KitDocument doc;
    // Emptied before the analysis, so the lines looked for below can only come from after this
    // point.
    clearLog();
    const auto r = doc.analyse();
    ASSERT_NE (r, nullptr);
    // Has to stop the test on a mismatch, because the loop below indexes the lanes by the take's
    // track count.
    ASSERT_EQ (r->display.lanes.size(), doc.take.tracks.size());
    EXPECT_EQ (r->display.pieceCount, (int) doc.take.tracks.size());
    EXPECT_EQ (r->display.levelLaneCount, (int) doc.take.tracks.size());
    EXPECT_NEAR (r->display.lengthSeconds, 12.0, 0.01);

    const auto log = readLog();
    // The kit plays through the whole take, so it makes a single stretch. The same count is
    // asserted for each lane further down.
    EXPECT_TRUE (log.contains ("analysing 1 stretches where the drums are played"));

    for (size_t i = 0; i < doc.take.tracks.size(); ++i)
    {
        const auto& t = doc.take.tracks[i];
        const auto& lane = r->display.lanes[i];
        EXPECT_EQ (lane.id, t.name);
        EXPECT_EQ (lane.name, t.name);
        EXPECT_EQ (lane.key, plugIn (doc.tracks[i].sequence));
        // Nothing was stored for these tracks, so each lane must carry the defaults of the drum
        // guessed from its name.
        EXPECT_EQ (lane.settings, quorble::defaultSettings (quorbleara::guessDrum (t.name)));
        EXPECT_TRUE (lane.hasLevels);
        // The gate curve is laid over the levels step by step, so both need the same length.
        EXPECT_EQ (lane.levels.size(), lane.gateDb.size());
        EXPECT_TRUE (log.contains ("track '" + juce::String (t.name) + "': " + juce::String (lane.hitCount) + " hits, pitch "))
            << t.name;
        EXPECT_GT (lane.hitCount, 0) << t.name;
        ASSERT_EQ (r->lanes[i].stretches.size(), 1u);

        // Every kept mark lies at a true hit that this track owns.
        for (const auto& mark : lane.marks)
        {
            if (mark.kind != quorble::kept)
                continue;
            // Being close in time is not enough: the hit must also list track i. A kept mark at
            // another drum's hit, picked up here as bleed, fails even when its time is exact to
            // the sample. The tolerance is 25 ms either way.
            const bool atOwnHit = std::any_of (doc.take.hits.begin(), doc.take.hits.end(), [&] (const auto& h)
            {
                return std::find (h.tracks.begin(), h.tracks.end(), (int) i) != h.tracks.end()
                    && std::abs (h.seconds - mark.seconds) < 0.025;
            });
            EXPECT_TRUE (atOwnHit) << t.name << " kept a hit at " << mark.seconds;
        }
    }
}

// Tells the two kinds of rerun apart. New tail and depth must leave the found hits alone and only
// shape the gain anew, while a new sensitivity may change which hits are found.
TEST (AnalysisJob, TailRefinishesAndSensitivityAnalysesAgain)
{
    KitDocument doc (8.0);
    const auto first = doc.analyse();
    ASSERT_NE (first, nullptr);

    // This is a copy. Changing it does nothing to the controller until it is written back under
    // the lock.
    auto s = doc.controller.getSettings ("Kick In", quorble::Drum::kick);
    s.tailMs = 80.0f;
    s.depthDb = 20.0f;
    {
        const juce::ScopedLock lock (doc.controller.settingsLock);
        doc.controller.settings["Kick In"] = s;
    }
    // Raised only after the new settings are in place, so whoever sees the new number also finds
    // the new values behind the lock.
    doc.controller.settingsRevision.fetch_add (1);
    const auto refinished = doc.analyse();
    ASSERT_NE (refinished, first);
    ASSERT_NE (refinished, nullptr);

    const auto& before = first->lanes[0].stretches[0].out;
    const auto& after = refinished->lanes[0].stretches[0].out;
    // Stops on a mismatch, since the loop reads both lists by the same index.
    ASSERT_EQ (before.hits.size(), after.hits.size());
    for (size_t h = 0; h < before.hits.size(); ++h)
        EXPECT_EQ (before.hits[h].sample, after.hits[h].sample);
    // Without this the test would also pass if the new tail and depth were ignored, as the same
    // hits are expected either way.
    EXPECT_NE (before.gain, after.gain);
    EXPECT_EQ (refinished->display.lanes[0].settings.tailMs, 80.0f);
    // The rest gain is the depth as a factor, 10^(-depth / 20): 40 dB gives 0.01, and the 20 dB
    // set above gives 0.1.
    EXPECT_FLOAT_EQ (first->lanes[0].restGain, 0.01f);
    EXPECT_FLOAT_EQ (refinished->lanes[0].restGain, 0.1f) << "where no drum plays, at the new Depth";
    EXPECT_EQ (first->lanes[1].stretches[0].out.gain, refinished->lanes[1].stretches[0].out.gain) << "other lanes untouched";

    s.sensitivityDb = 6.0f;
    {
        const juce::ScopedLock lock (doc.controller.settingsLock);
        doc.controller.settings["Kick In"] = s;
    }
    doc.controller.settingsRevision.fetch_add (1);
    const auto full = doc.analyse();
    ASSERT_NE (full, nullptr);
    // A sensitivity of 6 dB may drop hits but must not add any. Equal counts are allowed, as the
    // kit may hold no hit near the limit.
    EXPECT_LE (full->display.lanes[0].hitCount, first->display.lanes[0].hitCount);
    EXPECT_EQ (full->display.lanes[0].settings.sensitivityDb, 6.0f);
}

TEST (AnalysisJob, FailedReadDropsOnlyThatTrack)
{
    KitDocument doc (6.0);
    // Measured while every source can still be read. The failure set next then meets the
    // analysis's own reading, not the measuring of levels.
    ASSERT_TRUE (doc.measureAll());
    doc.host.setReadFailure (doc.tracks[1].source, true);
    clearLog();
    const auto r = doc.analyse();
    ASSERT_NE (r, nullptr);
    EXPECT_TRUE (readLog().contains ("could not read 'Snare Top' for a stretch"));
    EXPECT_TRUE (r->lanes[1].stretches.empty());
    EXPECT_FALSE (r->lanes[0].stretches.empty());
    // What was not heard is not known to be bleed: that track plays
    // untouched where it has no stretch, the others rest at their Depth.
    EXPECT_EQ (r->lanes[1].restGain, 1.0f);
    EXPECT_FLOAT_EQ (r->lanes[0].restGain, 0.01f);
}

// A job overtaken by a change in the document must end without leaving its results behind, and
// without clearing the flag that says an analysis is going on.
TEST (AnalysisJob, ObsoleteJobsPublishNothing)
{
    KitDocument doc (6.0);
    ASSERT_TRUE (doc.measureAll());
    doc.tick(); // starts a full analysis
    ASSERT_TRUE (doc.controller.analysing.load());
    // Noted while the job is under way, to recognise its results later by their generation.
    const int jobGeneration = doc.controller.generation.load();

    doc.host.removeSource (doc.tracks.back().source);
    // Waits by running the message thread, so the controller's own work goes on meanwhile. An
    // empty pool means that the overtaken job has ended.
    ASSERT_TRUE (arahost::ScriptedHost::runMessageThreadUntil ([&] { return doc.controller.analysisPool->getNumJobs() == 0; }, 60000));
    {
        const juce::ScopedLock lock (doc.controller.pendingLock);
        // Two outcomes are fine: nothing is pending, or what is pending carries another
        // generation. Only results stamped with the overtaken job's number would be wrong.
        EXPECT_TRUE (doc.controller.pending == nullptr || doc.controller.pendingGeneration != jobGeneration);
    }
    // Nor does it say the analysis is over: the result out there is outdated
    // until the next job's.
    EXPECT_TRUE (doc.controller.analysing.load());

    const auto r = doc.analyse();
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->display.lanes.size(), doc.take.tracks.size() - 1);
}

// Tears the document down right after a tick has started a job. There is nothing to compare
// afterwards: a crash or a hang in the teardown is what would fail here.
TEST (AnalysisJob, DestroyingTheControllerDuringAJobIsSafe)
{
    // Held by pointer so that the test picks the moment of destruction, instead of leaving it to
    // the end of the scope.
    auto doc = std::make_unique<KitDocument> (6.0);
    ASSERT_TRUE (doc->measureAll());
    doc->tick();
    doc.reset();
    SUCCEED();
}

TEST (AnalysisJob, BothModesLetTheirThreadsTransformsGoBeforeTheyEnd)
{
    // A worker thread may end with the plug-in; transforms it still held
    // would be torn down after it was reported finished.
    KitDocument doc (6.0);
    // Needed as the previous results: a job given these re-finishes them, a job given null
    // analyses in full.
    const auto first = doc.analyse();
    ASSERT_NE (first, nullptr);

    std::vector<quorbleara::QuorbleAudioSource*> snapshot (doc.controller.sources.begin(), doc.controller.sources.end());
    std::map<std::string, quorble::Settings> settings;
    for (const auto& lane : first->display.lanes)
        settings[lane.id] = lane.settings;
    settings["Snare Top"].cleanPercent = 10.0f; // a re-finish remakes that clean plan

    for (const bool refinish : { false, true })
    {
        // Pieces and readers are made anew for each mode, so the second job starts with nothing
        // the first one used.
        Controller::AnalysisJob job (&doc.controller, Controller::buildPieces (snapshot), settings, Controller::makeReaders (snapshot),
                                     doc.controller.generation.load(), refinish ? first : nullptr);
        // Starts at -1, a count that cannot occur, so a worker that never got as far as asking
        // would not pass as 0.
        int held = -1;
        // Asked on the worker itself, after the job returns and before the thread ends, because
        // the count belongs to the calling thread. The join makes the value readable here.
        std::thread worker ([&] { job.runJob(); held = quorble::detail::threadFftCount(); });
        worker.join();
        EXPECT_EQ (held, 0) << (refinish ? "re-finish" : "full");
    }
}

// Runs jobs by hand on the test's own thread, so the results are pending as soon as runJob()
// returns.
TEST (AnalysisJob, PiecesWithoutLevelsAndShortTracks)
{
    Document doc;
    doc.host.addTrack ("Kick In", bufferOf (quorble::demo::DemoKit::render (44100.0, 1, 5.0).tracks[0].samples), 44100.0, 0);
    // Lasts 0.4 s, or 17640 samples, and is moved to 2.0 s. It can thus share at most 2.0 to 2.4 s
    // with any stretch of the five second kick.
    auto shortTrack = doc.host.addTrack ("Tom 1", sine (100.0, 44100.0, (int) (0.4 * 44100)), 44100.0, 1);
    doc.host.moveRegion (shortTrack.region, 2.0);
    ASSERT_TRUE (doc.measureAll());
    // The tick that saw the last levels may have started an analysis of its
    // own; it must not publish over the jobs below.
    ASSERT_TRUE (arahost::ScriptedHost::runMessageThreadUntil ([&] { return doc.controller.analysisPool->getNumJobs() == 0; }, 60000));

    std::vector<quorbleara::QuorbleAudioSource*> snapshot (doc.controller.sources.begin(), doc.controller.sources.end());
    auto pieces = Controller::buildPieces (snapshot);
    ASSERT_EQ (pieces.size(), 2u);

    // With levels: the short track overlaps the stretch by less than 0.5 s.
    {
        // The empty settings map leaves the job to fall back on each drum's defaults, which is
        // where the kick's rest gain of 0.01 below comes from.
        Controller::AnalysisJob job (&doc.controller, pieces, {}, Controller::makeReaders (snapshot), doc.controller.generation.load(), nullptr);
        job.runJob();
        const juce::ScopedLock lock (doc.controller.pendingLock);
        ASSERT_NE (doc.controller.pending, nullptr);
        EXPECT_FALSE (doc.controller.pending->lanes[0].stretches.empty());
        EXPECT_TRUE (doc.controller.pending->lanes[1].stretches.empty());
        // The short track was not heard there: it stays untouched.
        EXPECT_FLOAT_EQ (doc.controller.pending->lanes[0].restGain, 0.01f);
        EXPECT_EQ (doc.controller.pending->lanes[1].restGain, 1.0f);
    }

    // Without levels: lanes with settings and names, no levels, no stretches.
    for (auto& p : pieces)
        for (auto& region : p.regions)
            region.levels = nullptr;
    // No readers are passed either: without levels no stretch is found, so there is no audio to
    // read.
    Controller::AnalysisJob job (&doc.controller, pieces, {}, {}, doc.controller.generation.load(), nullptr);
    job.runJob();
    // Kept until the end of the test, because r refers straight into the pending results.
    const juce::ScopedLock lock (doc.controller.pendingLock);
    const auto& r = *doc.controller.pending;
    ASSERT_EQ (r.display.lanes.size(), 2u);
    EXPECT_EQ (r.display.levelLaneCount, 0);
    EXPECT_FALSE (r.display.lanes[0].hasLevels);
    EXPECT_EQ (r.display.lanes[0].settings.drum, quorble::Drum::kick);
    EXPECT_EQ (r.display.lanes[1].name, "Tom 1");
    EXPECT_TRUE (r.lanes[0].stretches.empty());
    EXPECT_EQ (r.lanes[0].restGain, 1.0f);
    // 0 dB is the gate fully open, the display's counterpart of the rest gain of 1.
    for (auto g : r.display.lanes[0].gateDb)
        ASSERT_EQ (g, 0.0f);
}

// Pins the shortest run from both sides, 19 steps against 20. A step is 10 ms and the margin 1.5 s
// each way, so steps 1000 to 1020, or 10.00 to 10.20 s, give a span from 8.5 to 11.70 s.
TEST (FindSpans, RunsNeedTwentyActiveSteps)
{
    using Job = Controller::AnalysisJob;
    EXPECT_TRUE (Job::findSpans ({ activeRow (2000, { { 1000, 1019 } }) }).empty());
    const auto spans = Job::findSpans ({ activeRow (2000, { { 1000, 1020 } }) });
    ASSERT_EQ (spans.size(), 1u);
    EXPECT_NEAR (spans[0].start, 8.5, 1e-9);
    EXPECT_NEAR (spans[0].end, 11.70, 1e-9);
}

TEST (FindSpans, GapsMarginsAndMerging)
{
    using Job = Controller::AnalysisJob;
    // 20 active steps, a gap, 20 active steps; the gap size decides.
    auto twoBursts = [] (long gapBetweenLastAndFirst)
    {
        // Counted from the last active step, 1019, to the next one. A value of 300 therefore puts
        // the second burst at 1319, with 299 quiet steps between them.
        const long b = 1019 + gapBetweenLastAndFirst;
        return Job::findSpans ({ activeRow (4000, { { 1000, 1020 }, { b, b + 20 } }) });
    };
    EXPECT_EQ (twoBursts (300).size(), 1u);
    // Here the first run ends at 10.20 s and the second starts at 13.20 s. With 1.5 s added to
    // each, both margins reach 11.70 s, so the spans become one. At 302 the second starts at 13.21
    // s and its margin at 11.71 s, which leaves 10 ms between them.
    EXPECT_EQ (twoBursts (301).size(), 1u) << "two runs whose margins meet";
    EXPECT_EQ (twoBursts (302).size(), 2u);
}

TEST (FindSpans, LongSpansAreCutAtMost240Seconds)
{
    using Job = Controller::AnalysisJob;
    // Quiet for the first 70 s (the floor), then bursts of playing over a
    // background below the activity threshold, with one silent half second.
    std::vector<float> row (60000, -45.0f);
    for (long k = 0; k < 7000; ++k)
        row[(size_t) k] = -60.0f;
    for (long k = 7000; k < 60000; ++k)
        if (k % 100 < 30)
            row[(size_t) k] = -10.0f;
    for (long k = 28000; k < 28050; ++k)
        row[(size_t) k] = -60.0f;
    const auto spans = Job::findSpans ({ row });
    // One run from 68.5 to 600 s lasts 531.5 s, which cannot be covered by fewer than three spans
    // of at most 240 s.
    ASSERT_GE (spans.size(), 3u);
    for (const auto& s : spans)
        EXPECT_LE (s.end - s.start, 240.0 + 1e-6);
    // Playing starts at step 7000, or 70.0 s, less the margin of 1.5 s.
    EXPECT_NEAR (spans[0].start, 68.5, 1e-6);
    // The cut could fall as late as 308.5 s. The silent steps 28000 to 28050 are 280.0 to 280.5 s,
    // and the cut goes in their middle.
    EXPECT_NEAR (spans[0].end, 280.25, 1e-6) << "cut in the quietest half second";
    // The last burst ends at 599.3 s, so its margin would reach 600.8 s. It is held to the end of
    // the row.
    EXPECT_NEAR (spans.back().end, 600.0, 1e-6);
}

// Two sources on three tracks must give three pieces: one per track, sorted by the track's order
// and not by when it was made.
TEST (Pieces, NamesOrderAndEveryRegion)
{
    Document doc;
    doc.host.beginEditing();
    auto* kickSource = doc.host.addSource ("Kick In.wav", silence (1, 44100 * 40), 44100.0);
    auto* kickMod = doc.host.addModification (kickSource);
    auto* unnamed = doc.host.addSequence ("", 2, false);
    doc.host.addRegion (kickMod, unnamed, 0, 10, 0, 10);
    // Start and length, not start and end: 30 s from 20 s on ends at 50 s, the piece duration
    // expected below.
    doc.host.addRegion (kickMod, unnamed, 20, 30, 0, 30);

    auto* other = doc.host.addSource ("", silence (1, 44100 * 30), 44100.0);
    auto* otherMod = doc.host.addModification (other);
    auto* blank = doc.host.addSequence ("   ", 4);
    doc.host.addRegion (otherMod, blank, 0, 20, 0, 20, "Region Name");
    // The bracketed tag is not part of the track's identity, so the id below is the plain name.
    auto* tagged = doc.host.addSequence ("Snare Top [0A1B2C3D]", 0);
    doc.host.addRegion (otherMod, tagged, 0, 20, 0, 20);
    doc.host.addRegion (otherMod, tagged, 5, 20, 0, 20);
    doc.host.endEditing();

    std::vector<quorbleara::QuorbleAudioSource*> snapshot (doc.controller.sources.begin(), doc.controller.sources.end());
    const auto pieces = Controller::buildPieces (snapshot);
    ASSERT_EQ (pieces.size(), 3u);
    EXPECT_EQ (pieces[0].id, "Snare Top");
    EXPECT_EQ (pieces[0].start, 0.0);
    EXPECT_EQ (pieces[0].duration, 25.0);
    // Regions at 0 to 20 s and 5 to 25 s split the piece wherever the set of sounding regions
    // changes: 0 to 5, 5 to 20 and 20 to 25 s.
    ASSERT_EQ (pieces[0].segments.size(), 3u) << "both regions are heard where they overlap";
    EXPECT_EQ (pieces[0].segments[0].end, 5 * 44100);
    ASSERT_EQ (pieces[0].segments[1].layers.size(), 2u);
    // The shift leads from a position in the piece to one in the source: at 5 s the second region
    // plays its source from 0, hence minus five seconds of samples.
    EXPECT_EQ (pieces[0].segments[1].layers[1].shift, -5 * 44100);

    EXPECT_EQ (pieces[1].id, "Kick In") << "named by its source, as no region has a name";
    EXPECT_EQ (pieces[1].start, 0.0);
    EXPECT_EQ (pieces[1].duration, 50.0) << "from the first region's start to the last one's end";
    EXPECT_EQ (pieces[1].regions.size(), 2u);
    EXPECT_EQ (pieces[1].order, 2);
    EXPECT_EQ (pieces[2].name, "") << "a track name of blanks wins over the region's name, then cleans to nothing";
    // With no name left, the id is made from the track's order, 4, so the piece can still be told
    // from others.
    EXPECT_EQ (pieces[2].id, "track 4");
}

namespace
{
/** Bit for bit: floats compare by their bits, so even a NaN or a -0 that
    moved would count as a difference. */
template <typename T>
bool sameBits (const std::vector<T>& a, const std::vector<T>& b)
{
    // Empty vectors are settled before memcmp, whose pointers must not be null even for zero
    // bytes. T must be a plain type without padding, as padding bytes would be compared too.
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (T)) == 0);
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }
// Has to exist beside the float version: without it a double would be narrowed silently, and
// differences finer than a float would be lost.
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

/** Every record of two results of two documents (whose track and source
    pointers differ, and are left out). */
void expectSameRecords (const quorbleara::Results& a, const quorbleara::Results& b)
{
    // A failed ASSERT leaves only this function, not the calling test. The size checks come first
    // because the loops index both sides together.
    ASSERT_EQ (a.lanes.size(), b.lanes.size());
    for (size_t i = 0; i < a.lanes.size(); ++i)
    {
        const auto& x = a.lanes[i];
        const auto& y = b.lanes[i];
        ASSERT_EQ (x.stretches.size(), y.stretches.size()) << "lane " << i;
        for (size_t s = 0; s < x.stretches.size(); ++s)
        {
            const auto& p = x.stretches[s];
            const auto& q = y.stretches[s];
            SCOPED_TRACE ("lane " + std::to_string (i) + ", stretch " + std::to_string (s));
            EXPECT_EQ (p.start, q.start);
            EXPECT_EQ (p.count, q.count);
            EXPECT_EQ (p.out.id, q.out.id);
            EXPECT_TRUE (sameBits (p.out.sampleRate, q.out.sampleRate));
            EXPECT_TRUE (sameBits (p.out.pitchHz, q.out.pitchHz));
            EXPECT_TRUE (sameBits (p.out.refDb, q.out.refDb));
            ASSERT_EQ (p.out.hits.size(), q.out.hits.size());
            for (size_t h = 0; h < p.out.hits.size(); ++h)
            {
                const auto& u = p.out.hits[h];
                const auto& v = q.out.hits[h];
                // Whole numbers and verdicts compare by value, levels by their bits. All are
                // joined in one check, so a failure names the hit but not the field.
                EXPECT_TRUE (u.sample == v.sample && u.verdict == v.verdict && sameBits (u.levelDb, v.levelDb)
                             && sameBits (u.relDb, v.relDb) && sameBits (u.otherDb, v.otherDb)
                             && sameBits (u.shapeDist, v.shapeDist))
                    << "hit " << h;
            }
            EXPECT_EQ (p.out.step, q.out.step);
            EXPECT_TRUE (sameBits (p.out.gain, q.out.gain));
            EXPECT_TRUE (sameBits (p.out.levelDb, q.out.levelDb));
            EXPECT_TRUE (sameBits (p.out.floorGain, q.out.floorGain));
            EXPECT_EQ (p.out.keptCount, q.out.keptCount);
            EXPECT_EQ (p.out.plan.bandCount, q.out.plan.bandCount);
            EXPECT_EQ (p.out.plan.bandEdges, q.out.plan.bandEdges);
            EXPECT_TRUE (sameBits (p.out.plan.bandCentres, q.out.plan.bandCentres));
            EXPECT_TRUE (sameBits (p.out.plan.gains, q.out.plan.gains));
            EXPECT_EQ (p.out.plan.frameCount, q.out.plan.frameCount);
        }
    }

    ASSERT_EQ (a.display.lanes.size(), b.display.lanes.size());
    EXPECT_TRUE (sameBits (a.display.lengthSeconds, b.display.lengthSeconds));
    EXPECT_EQ (a.display.pieceCount, b.display.pieceCount);
    EXPECT_EQ (a.display.levelLaneCount, b.display.levelLaneCount);
    for (size_t i = 0; i < a.display.lanes.size(); ++i)
    {
        const auto& x = a.display.lanes[i];
        const auto& y = b.display.lanes[i];
        SCOPED_TRACE ("display lane " + std::to_string (i));
        EXPECT_EQ (x.id, y.id);
        EXPECT_EQ (x.name, y.name);
        EXPECT_EQ (x.settings, y.settings);
        EXPECT_TRUE (sameBits (x.pitchHz, y.pitchHz));
        EXPECT_TRUE (sameBits (x.refDb, y.refDb));
        EXPECT_TRUE (sameBits (x.startSeconds, y.startSeconds));
        EXPECT_TRUE (sameBits (x.levels, y.levels));
        EXPECT_TRUE (sameBits (x.gateDb, y.gateDb));
        ASSERT_EQ (x.marks.size(), y.marks.size());
        for (size_t m = 0; m < x.marks.size(); ++m)
            EXPECT_TRUE (sameBits (x.marks[m].seconds, y.marks[m].seconds) && x.marks[m].kind == y.marks[m].kind) << "mark " << m;
        EXPECT_EQ (x.hitCount, y.hitCount);
        EXPECT_EQ (x.louderCount, y.louderCount);
        EXPECT_EQ (x.quietCount, y.quietCount);
        EXPECT_EQ (x.shapeCount, y.shapeCount);
        EXPECT_EQ (x.hasLevels, y.hasLevels);
        EXPECT_EQ (x.message, y.message);
    }
}
} // namespace

// The pool only shares the per-track steps out: what it publishes, in full
// and in re-finish mode, is bit for bit what one thread publishes. Three
// threads on any machine, so the pieces really interleave in another order.
TEST (AnalysisJob, ThePoolPublishesEveryRecordOfOneThread)
{
    struct Run
    {
        // Shared pointers, because each run's document is gone by the time the results are
        // compared.
        std::shared_ptr<const quorbleara::Results> full, refinished;
    };
    const auto run = [] (int threads)
    {
        // Both runs render the same 20 s take, so the number of threads is the only thing that
        // differs between them.
        KitDocument doc (20.0);
        // Set before the first analysis, so the full job and the re-finish both come through here.
        // The reference to doc holds because the controller that keeps this function is part of
        // doc.
        doc.controller.makeAnalysisJob = [&doc, threads] (std::vector<Controller::Piece> pieces,
                                                          std::map<std::string, quorble::Settings> s,
                                                          Controller::Readers readers, int g,
                                                          std::shared_ptr<const quorbleara::Results> previous)
        {
            auto* job = new Controller::AnalysisJob (&doc.controller, std::move (pieces), std::move (s), std::move (readers),
                                                     g, std::move (previous));
            // Set before the job is handed over, as it must be known when the job starts to run.
            job->threads = threads;
            return job;
        };
        Run r;
        r.full = doc.analyse();
        // Tail, depth and clean of two tracks: those two are finished again.
        for (const char* id : { "Kick In", "Tom 2" })
        {
            auto s = doc.controller.getSettings (id, quorbleara::guessDrum (id));
            s.tailMs = 150.0f;
            s.depthDb = 20.0f;
            s.cleanPercent = 90.0f;
            const juce::ScopedLock lock (doc.controller.settingsLock);
            doc.controller.settings[id] = s;
        }
        // Raised once after both tracks are changed, so that a single re-finish takes in the two
        // of them.
        doc.controller.settingsRevision.fetch_add (1);
        r.refinished = doc.analyse();
        return r;
    };

    const auto one = run (1);
    const auto pool = run (3);
    ASSERT_TRUE (one.full != nullptr && one.refinished != nullptr && pool.full != nullptr && pool.refinished != nullptr);
    // Makes sure that the second result is a new one; otherwise the re-finished comparison would
    // only repeat the full one.
    ASSERT_NE (one.full, one.refinished);
    {
        SCOPED_TRACE ("full");
        expectSameRecords (*one.full, *pool.full);
    }
    {
        SCOPED_TRACE ("re-finished");
        expectSameRecords (*one.refinished, *pool.refinished);
    }
}
