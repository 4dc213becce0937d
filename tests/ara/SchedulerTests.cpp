// The scheduler: level jobs, their values and retries, the decision between
// full analysis and re-finish, and publication.
#include "support/TestHelpers.h"
#include "ara/LevelsJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace testing_support;
using Controller = quorbleara::QuorbleDocumentController;

namespace
{
// Takes its own shared reference under the lock, so the values stay valid for the caller even if
// the source's pointer is replaced afterwards. Null means nothing has been measured yet.
std::shared_ptr<const quorbleara::Levels> levelsOf (arahost::HostAudioSource* s)
{
    auto* q = plugIn (s);
    const juce::SpinLock::ScopedLockType lock (q->levelsLock);
    return q->levels;
}

// Drives the scheduler by hand while the message thread runs, and returns false if no levels have
// appeared after 10 seconds.
bool waitForLevels (Document& doc, arahost::HostAudioSource* s)
{
    return arahost::ScriptedHost::runMessageThreadUntil ([&] { doc.tick(); return levelsOf (s) != nullptr; }, 10000);
}

/** Records the jobs the scheduler starts instead of running them. */
struct JobSpy
{
    struct Started
    {
        int generation;
        bool refinish;
        size_t pieces;
    };
    std::vector<Started> started;

    explicit JobSpy (Controller& c)
    {
        // The hook captures this spy by address, so a copy or a moved spy would not receive the
        // calls.
        c.makeAnalysisJob = [this] (std::vector<Controller::Piece> pieces, std::map<std::string, quorble::Settings>,
                                    Controller::Readers, int g, std::shared_ptr<const quorbleara::Results> previous)
            -> juce::ThreadPoolJob*
        {
            // A re-finish is recognised by the earlier results passed in for reuse; a full
            // analysis gets null.
            started.push_back ({ g, previous != nullptr, pieces.size() });
            // No job is made, so no result ever arrives by itself. Tests that need one pass it in
            // with hand().
            return nullptr;
        };
    }
};

std::shared_ptr<quorbleara::Results> resultWithLane (const std::string& id, const quorble::Settings& s)
{
    auto r = std::make_shared<quorbleara::Results>();
    r->display.lanes.resize (1);
    r->display.lanes[0].id = id;
    r->display.lanes[0].settings = s;
    return r;
}

// Stands in for a finishing job. Result and generation are set under one lock, so a tick cannot
// pair a new result with an old generation.
void hand (Controller& c, std::shared_ptr<const quorbleara::Results> r, int generation)
{
    const juce::ScopedLock lock (c.pendingLock);
    c.pending = std::move (r);
    c.pendingGeneration = generation;
}
} // namespace

TEST (LevelsJob, KnownSignalsMeasureAsExpected)
{
    Document doc;
    clearLog();

    auto square = juce::AudioBuffer<float> (1, 44100);
    // The sign flips every 50 samples, but each square is 1, so every step measures 0 dB wherever
    // its borders fall.
    for (int i = 0; i < 44100; ++i)
        square.setSample (0, i, (i / 50) % 2 == 0 ? 1.0f : -1.0f);
    // The channels cancel in the mono mix: 0.7 - 0.7 = 0, which gives the floor value. Averaging
    // the channels' own squares would give about -3.1 dB instead.
    auto opposite = juce::AudioBuffer<float> (2, 4410);
    for (int i = 0; i < 4410; ++i)
    {
        opposite.setSample (0, i, 0.7f);
        opposite.setSample (1, i, -0.7f);
    }

    auto* sq = doc.host.addTrack ("Square", square, 44100.0, 0).source;
    auto* quiet = doc.host.addTrack ("Quiet", silence (1, 44100), 44100.0, 1).source;
    // 1000 samples at 48 kHz make steps of 480, 480 and 40 samples, so the short remainder counts
    // as a third value.
    auto* short48 = doc.host.addTrack ("Short", silence (1, 1000), 48000.0, 2).source;
    auto* stereo = doc.host.addTrack ("Stereo", opposite, 44100.0, 3).source;
    ASSERT_TRUE (doc.measureAll());

    const auto l = levelsOf (sq);
    // A step is 10 ms: 44100 / 100 = 441 samples, and one second holds 100 of them.
    EXPECT_EQ (l->step, 441);
    ASSERT_EQ (l->db.size(), 100u);
    EXPECT_NEAR (l->db[50], 0.0f, 1e-4);
    // Silence does not reach minus infinity: the 1e-10 added to the mean square gives 10 * log10
    // (1e-10) = -100.
    for (auto v : levelsOf (quiet)->db)
        EXPECT_NEAR (v, -100.0f, 1e-4);
    EXPECT_EQ (levelsOf (short48)->step, 480);
    EXPECT_EQ (levelsOf (short48)->db.size(), 3u);
    for (auto v : levelsOf (stereo)->db)
        EXPECT_NEAR (v, -100.0f, 1e-4);

    // 100 steps are one second, or 0.017 minutes, which prints as 0.0.
    EXPECT_TRUE (readLog().contains ("finished measuring: 100 steps (0.0 minutes)"));
    EXPECT_TRUE (readLog().contains ("measuring 'Square.wav', 44100 Hz, 1 ch, 44100 samples, access on"));
    EXPECT_EQ (quorbleara::Levels::stepFor (100.0), 1);
}

TEST (LevelsJob, EveryValueIsItsStepsMeanSquareSummedInOrder)
{
    // Noise of varying loudness over several chunks, with a step split
    // between two of them and a short last step: every value must be exactly
    // the definition's, a double sum of the mono mix's squares in sample order.
    const int length = 3 * Controller::LevelsJob::chunkSize + 1234;
    // The fixed seed gives the same noise on every run, so a mismatch can be reproduced.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    auto mono = juce::AudioBuffer<float> (1, length);
    auto three = juce::AudioBuffer<float> (3, length);
    for (int i = 0; i < length; ++i)
    {
        // Runs through seven levels from 0.05 to 0.95, changing every 3000 samples. As 3000 is no
        // multiple of 441, changes also fall inside steps.
        const float loudness = 0.05f + 0.9f * (float) ((i / 3000) % 7) / 6.0f;
        mono.setSample (0, i, loudness * value (random));
        for (int c = 0; c < 3; ++c)
            three.setSample (c, i, loudness * value (random));
    }

    Document doc;
    auto* m = doc.host.addTrack ("Mono", mono, 44100.0, 0).source;
    auto* t = doc.host.addTrack ("Three", three, 44100.0, 1).source;
    ASSERT_TRUE (doc.measureAll());

    const auto expected = [] (const juce::AudioBuffer<float>& b)
    {
        std::vector<float> db;
        double acc = 0.0;
        int k = 0;
        for (int i = 0; i < length; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < b.getNumChannels(); ++c)
                sum += b.getSample (c, i);
            // The mix is summed and divided in float and only then widened to double for squaring.
            // The comparison below is exact, so another order or precision could change the last
            // bits and fail it.
            const float x = sum / (float) b.getNumChannels();
            acc += (double) x * (double) x;
            // The last step closes at the end of the audio and is divided by k, the samples it
            // really holds, not by 441.
            if (++k == 441 || i == length - 1)
            {
                db.push_back ((float) (10.0 * std::log10 (acc / k + 1e-10)));
                acc = 0.0;
                k = 0;
            }
        }
        return db;
    };
    EXPECT_EQ (levelsOf (m)->db, expected (mono));
    EXPECT_EQ (levelsOf (t)->db, expected (three));
}

TEST (LevelsJob, NotDuringOrSoonAfterAnEdit)
{
    Document doc;
    auto* s = doc.host.addTrack ("Kick", silence (1, 4410), 44100.0, 0).source;

    doc.tick (10); // the track was just added: its edit ended moments ago
    // Leaves time for a wrongly started job to deliver its levels before the check for null.
    arahost::ScriptedHost::runMessageThread (100);
    EXPECT_EQ (levelsOf (s), nullptr);

    doc.host.beginEditing();
    // With the quiet time already long past, only the open edit bracket can be what holds the job
    // back.
    doc.quietSinceLongAgo();
    doc.tick (10);
    doc.host.endEditing();
    EXPECT_TRUE (plugIn (s)->changed.load()) << "no job starts inside a bracket";

    doc.quietSinceLongAgo();
    // Five ticks of 100 ms make up the 500 ms; the other 100 allow for the measuring itself, since
    // waitForLevels keeps ticking until the levels are there.
    const int before = doc.controller.ticks;
    ASSERT_TRUE (waitForLevels (doc, s));
    EXPECT_LE (doc.controller.ticks - before, 5 + 100) << "started on the first 500 ms tick";
}

TEST (LevelsJob, FailedReadRearmsAndDestroyedSourceGetsNothing)
{
    Document doc;
    auto track = doc.host.addTrack ("Kick", silence (1, 44100), 44100.0, 0);
    auto* q = plugIn (track.source);
    clearLog();
    doc.host.setReadFailure (track.source, true);
    doc.quietSinceLongAgo();
    doc.tick (5);
    // The flag falls when the job ends, on failure too, so the state checked below is final.
    ASSERT_TRUE (arahost::ScriptedHost::runMessageThreadUntil ([&] { return ! q->measuring->load(); }, 5000));
    EXPECT_TRUE (q->changed.load());
    EXPECT_EQ (levelsOf (track.source), nullptr);
    EXPECT_TRUE (readLog().contains ("reading the audio failed at sample 0; will retry"));

    // Nothing is edited here, so the second attempt can only come from the changed flag that the
    // failed job left set.
    doc.host.setReadFailure (track.source, false);
    EXPECT_TRUE (waitForLevels (doc, track.source));

    // A job whose source is destroyed before it attaches drops its result.
    auto other = doc.host.addTrack ("Snare", silence (1, 44100), 44100.0, 1);
    auto* gone = plugIn (other.source);
    // Filled in and run by hand on this thread, so that the removal falls exactly between setting
    // up the job and running it.
    Controller::LevelsJob job;
    job.controller = &doc.controller;
    job.source = gone;
    job.reader = gone->forJobs;
    job.sampleCount = 44100;
    job.sampleRate = 44100.0;
    job.channels = 1;
    job.measuring = gone->measuring;
    gone->measuring->store (true);
    // From here on gone must not be dereferenced, which is why the flag is checked through the
    // job's own member.
    doc.host.removeSource (other.source);
    job.runJob();
    EXPECT_EQ (job.measuring, nullptr) << "the flag is released in every case";
}

TEST (Scheduler, DecisionsBetweenFullAndRefinish)
{
    Document doc;
    JobSpy spy (doc.controller);
    doc.host.addTrack ("Kick In", silence (1, 4410), 44100.0, 0);
    ASSERT_TRUE (doc.measureAll());
    doc.tick();
    ASSERT_EQ (spy.started.size(), 1u);
    EXPECT_FALSE (spy.started[0].refinish);
    EXPECT_EQ (spy.started[0].pieces, 1u);
    EXPECT_EQ (doc.controller.trackCount.load(), 1);
    EXPECT_EQ (doc.controller.measuredTrackCount.load(), 1);

    auto s = quorble::defaultSettings (quorble::Drum::kick);
    // Handing over the result under the started job's generation gets it published, and a
    // re-finish needs such a result to build on.
    hand (doc.controller, resultWithLane ("Kick In", s), spy.started[0].generation);
    doc.tick();
    ASSERT_NE (doc.controller.tryGetResults(), nullptr);
    EXPECT_FALSE (doc.controller.fullAnalysisPending);

    // Each edit starts again from s, the settings in the published lane, so a case differs from
    // that lane in one setting and edits do not pile up. The revision is raised under the same
    // lock as the settings it announces.
    auto change = [&] (auto edit)
    {
        auto t = s;
        edit (t);
        const juce::ScopedLock lock (doc.controller.settingsLock);
        doc.controller.settings["Kick In"] = t;
        doc.controller.settingsRevision.fetch_add (1);
    };

    // Tail, depth and clean can reuse the earlier analysis; sensitivity, drum and pitch need a new
    // one.
    struct Case { const char* what; std::function<void (quorble::Settings&)> edit; bool refinish; };
    const Case cases[] = {
        { "tail", [] (auto& t) { t.tailMs = 123; }, true },
        { "depth", [] (auto& t) { t.depthDb = 12; }, true },
        { "clean", [] (auto& t) { t.cleanPercent = 5; }, true },
        { "sensitivity", [] (auto& t) { t.sensitivityDb = 30; }, false },
        { "drum", [] (auto& t) { t.drum = quorble::Drum::tom; }, false },
        { "pitch", [] (auto& t) { t.focusHz = 60; }, false },
    };
    for (const auto& c : cases)
    {
        spy.started.clear();
        // The spy delivers no result that would end a pending full analysis, so the flag is
        // cleared by hand. Left set, it would turn a re-finish case into a full one, as the end of
        // this test shows.
        doc.controller.fullAnalysisPending = false;
        change (c.edit);
        change (c.edit); // two changes within one tick start one job
        // The second tick shows that a change already acted on does not start another job.
        doc.tick (2);
        ASSERT_EQ (spy.started.size(), 1u) << c.what;
        EXPECT_EQ (spy.started[0].refinish, c.refinish) << c.what;
    }

    // A tail change while a full analysis has not been picked up: full again.
    spy.started.clear();
    doc.controller.fullAnalysisPending = true;
    change ([] (auto& t) { t.tailMs = 999; });
    doc.tick();
    ASSERT_EQ (spy.started.size(), 1u);
    EXPECT_FALSE (spy.started[0].refinish);
}

TEST (Scheduler, MovingARegionAnalysesAgainAndDropsTheRunningJob)
{
    Document doc;
    JobSpy spy (doc.controller);
    auto track = doc.host.addTrack ("Kick In", silence (1, 4410), 44100.0, 0);
    ASSERT_TRUE (doc.measureAll());
    doc.tick();
    ASSERT_EQ (spy.started.size(), 1u);
    const int first = spy.started[0].generation;

    // A move leaves the audio as it was, so one tick is enough to start the new job, with no
    // second measureAll().
    doc.host.moveRegion (track.region, 1.0);
    doc.tick();
    ASSERT_EQ (spy.started.size(), 2u);
    EXPECT_FALSE (spy.started[1].refinish);
    EXPECT_NE (doc.controller.generation.load(), first);

    // The old job's result arrives late: never picked up.
    hand (doc.controller, resultWithLane ("Kick In", {}), first);
    doc.tick();
    EXPECT_EQ (doc.controller.tryGetResults(), nullptr);
}

TEST (Scheduler, RemovingTheLastMeasuredTrackPublishesNull)
{
    Document doc;
    JobSpy spy (doc.controller);
    auto track = doc.host.addTrack ("Kick In", silence (1, 4410), 44100.0, 0);
    ASSERT_TRUE (doc.measureAll());
    doc.tick();
    hand (doc.controller, resultWithLane ("Kick In", {}), doc.controller.generation.load());
    doc.tick();
    // Makes sure something was published, as the null expected after the removal would otherwise
    // prove nothing.
    ASSERT_NE (doc.controller.tryGetResults(), nullptr);

    doc.host.removeSource (track.source);
    doc.tick();
    EXPECT_EQ (doc.controller.tryGetResults(), nullptr);
    EXPECT_EQ (doc.controller.trackCount.load(), 0);
}

TEST (Scheduler, ReplacedResultStaysAliveForAboutASecond)
{
    Document doc;
    // A weak pointer watches the result without keeping it alive.
    std::weak_ptr<const quorbleara::Results> old;
    {
        // r ends with this block, so afterwards the test itself holds no reference that could
        // delay the release.
        auto r = resultWithLane ("A", {});
        old = r;
        doc.controller.setResults (r);
    }
    doc.controller.setResults (resultWithLane ("B", {}));
    const auto replaced = juce::Time::getMillisecondCounter();

    doc.tick();
    EXPECT_FALSE (old.expired());
    // The unsigned difference stays right even if the millisecond counter wraps. The 3000 ms cap
    // ends the loop if the result is never freed, and the upper bound below then fails.
    while (! old.expired() && juce::Time::getMillisecondCounter() - replaced < 3000)
    {
        juce::Thread::sleep (10);
        doc.tick();
    }
    const auto aliveFor = juce::Time::getMillisecondCounter() - replaced;
    EXPECT_GE (aliveFor, 1000u);
    EXPECT_LE (aliveFor, 1600u) << "freed on the first tick after a second (slack for a busy machine)";
}
