// What a mixing engineer does to drum tracks in a DAW, each edit made through
// our host as a DAW makes it: split, move, comp, copy and overlap clips,
// rename tracks, and the host reading and writing while the plug-in works.
// Each edited document is compared with one that holds the same audio
// without the edit.
#include "support/TestHelpers.h"
#include "tool/ToolRun.h"
#include "host/ChannelLayout.h"
#include "demo/DemoKit.h"
#include "ara/ResamplingReader.h"
#include "editor/SummaryText.h"
#include "render/QuorblePlaybackRenderer.h"
#include "shell/PluginProcessor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace testing_support;
using Controller = quorbleara::QuorbleDocumentController;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> bufferOf (const std::vector<float>& samples, long long from = 0, long long count = -1)
{
    if (count < 0)
        count = (long long) samples.size() - from;
    juce::AudioBuffer<float> b (1, (int) count);
    b.clear();
    for (long long i = 0; i < count; ++i)
        if (from + i >= 0 && from + i < (long long) samples.size())
            b.setSample (0, (int) i, samples[(size_t) (from + i)]);
    return b;
}

/** A clip of a track: which of its takes it plays, where on the time line,
    and from where in the take (seconds). */
struct Clip
{
    int take = 0;
    double start = 0.0;
    double duration = 0.0;
    double takeStart = 0.0;
};

/** A track of the document: its takes (one audio source each) and clips. */
struct TrackPlan
{
    std::string name;
    std::vector<juce::AudioBuffer<float>> takes;
    std::vector<Clip> clips;
};

/** A drum document as a DAW holds it: one region sequence per track, its
    clips as playback regions, and one Hushling instance per track playing
    all of the track's regions, set to render offline. */
struct DawDocument : Document
{
    struct Track
    {
        std::unique_ptr<QuorbleProcessor> processor;
        arahost::HostRegionSequence* sequence = nullptr;
        std::vector<arahost::HostAudioSource*> sources;
        std::vector<arahost::HostPlaybackRegion*> regions;
    };
    std::vector<Track> tracks;
    double length = 0.0;
    double sessionRate = rate;

    /** The takes recorded at `takeRate`, played in a session at `session`. */
    explicit DawDocument (const std::vector<TrackPlan>& plans, double takeRate = rate, double session = rate)
        : sessionRate (session)
    {
        {
            arahost::ScriptedHost::EditScope edit (host);
            for (size_t i = 0; i < plans.size(); ++i)
            {
                const auto& plan = plans[i];
                Track t;
                t.sequence = host.addSequence (plan.name, (int) i);
                std::vector<arahost::HostAudioModification*> modifications;
                for (size_t k = 0; k < plan.takes.size(); ++k)
                {
                    t.sources.push_back (host.addSource (juce::String (plan.name) + " take " + juce::String ((int) k) + ".wav", plan.takes[k], takeRate, false));
                    modifications.push_back (host.addModification (t.sources.back()));
                }
                for (const auto& c : plan.clips)
                {
                    t.regions.push_back (host.addRegion (modifications[(size_t) c.take], t.sequence, c.start, c.duration,
                                                         c.takeStart, c.duration));
                    length = std::max (length, c.start + c.duration);
                }
                tracks.push_back (std::move (t));
            }
        }
        for (auto& t : tracks)
            for (auto* s : t.sources)
                host.enableSampleAccess (s, true);

        for (auto& t : tracks)
        {
            t.processor = std::make_unique<QuorbleProcessor>();
            EXPECT_TRUE (host.bind (*t.processor));
            for (auto* r : t.regions)
                host.assignRegion (*t.processor, r);
            t.processor->setNonRealtime (true);
            t.processor->setBusesLayout (arahost::monoOrStereoLayout (1));
            host.prepare (*t.processor, sessionRate, blockSize);
        }
    }

    ~DawDocument()
    {
        host.destroyDocumentController();
    }

    /** Measures and analyses until a result newer than `before` is out. */
    std::shared_ptr<const quorbleara::Results> analyse (std::shared_ptr<const quorbleara::Results> before = nullptr)
    {
        EXPECT_TRUE (measureAll (20000));
        arahost::ScriptedHost::runMessageThreadUntil ([&]
        {
            tick();
            const auto now = controller.currentResults();
            return now != nullptr && now != before && ! controller.analysing.load();
        }, 120000);
        return controller.currentResults();
    }

    /** Steps the schedule until a result is out and nothing is analysed,
        whether or not every track could be measured. */
    std::shared_ptr<const quorbleara::Results> settle()
    {
        quietSinceLongAgo();
        std::shared_ptr<const quorbleara::Results> r;
        arahost::ScriptedHost::runMessageThreadUntil ([&]
        {
            tick();
            r = controller.currentResults();
            return r != nullptr && ! controller.analysing.load();
        }, 60000);
        return r;
    }

    /** What track i's instance plays over the whole time line, offline. */
    std::vector<float> render (size_t i)
    {
        return renderOffline (*tracks[i].processor, (long long) std::ceil (length * sessionRate), blockSize);
    }

    const quorble::DisplayLane* lane (const std::string& id) const
    {
        const auto r = controller.currentResults();
        if (r == nullptr)
            return nullptr;
        for (const auto& l : r->display.lanes)
            if (l.id == id)
                return &l;
        return nullptr;
    }
};

/** The kit's tracks, each with the given takes laid out by `clipsOf`. */
std::vector<TrackPlan> kitPlans (const std::vector<quorble::demo::DemoTake>& takes,
                                 const std::function<std::vector<Clip> (size_t track)>& clipsOf)
{
    std::vector<TrackPlan> plans;
    for (size_t i = 0; i < takes.front().tracks.size(); ++i)
    {
        TrackPlan p;
        p.name = takes.front().tracks[i].name;
        for (const auto& take : takes)
            p.takes.push_back (bufferOf (take.tracks[i].samples));
        p.clips = clipsOf (i);
        plans.push_back (std::move (p));
    }
    return plans;
}

/** The audio a track's clips put on the time line: where clips overlap,
    they sound together. */
std::vector<float> composed (const TrackPlan& plan, double length)
{
    std::vector<float> line ((size_t) std::ceil (length * rate), 0.0f);
    for (const auto& c : plan.clips)
    {
        const auto first = (long long) std::floor (c.start * rate + 0.5);
        const auto end = (long long) std::floor ((c.start + c.duration) * rate + 0.5);
        const auto from = (long long) std::floor (c.takeStart * rate + 0.5);
        const auto& take = plan.takes[(size_t) c.take];
        for (long long t = first; t < end && t < (long long) line.size(); ++t)
        {
            const auto s = from + (t - first);
            line[(size_t) t] += s < take.getNumSamples() ? take.getSample (0, (int) s) : 0.0f;
        }
    }
    return line;
}

/** The same tracks with their composed audio as one whole clip each. */
std::vector<TrackPlan> flattened (const std::vector<TrackPlan>& plans, double length)
{
    std::vector<TrackPlan> flat;
    for (const auto& p : plans)
    {
        TrackPlan f;
        f.name = p.name;
        const auto line = composed (p, length);
        f.takes.push_back (bufferOf (line));
        f.clips.push_back ({ 0, 0.0, (double) line.size() / rate, 0.0 });
        flat.push_back (std::move (f));
    }
    return flat;
}

/** The largest difference between two renders outside the given samples. */
float largestDifference (const std::vector<float>& a, const std::vector<float>& b, const std::vector<long long>& cuts = {},
                         long long margin = 0, long long shiftOfB = 0)
{
    float worst = 0.0f;
    for (long long i = 0; i < (long long) a.size(); ++i)
    {
        const auto j = i + shiftOfB;
        if (j < 0 || j >= (long long) b.size())
            continue;
        if (std::any_of (cuts.begin(), cuts.end(), [&] (long long c) { return std::abs (i - c) < margin; }))
            continue;
        worst = std::max (worst, std::abs (a[(size_t) i] - b[(size_t) j]));
    }
    return worst;
}

constexpr double takeSeconds = 12.0;

std::vector<quorble::demo::DemoTake> twoTakes()
{
    return { quorble::demo::DemoKit::render (rate, 7, takeSeconds), quorble::demo::DemoKit::render (rate, 11, takeSeconds) };
}
} // namespace

TEST (DawEdits, ASplitClipRendersExactlyAsTheWholeClip)
{
    const auto takes = twoTakes();
    DawDocument whole (kitPlans ({ takes[0] }, [] (size_t) { return std::vector<Clip> { { 0, 0.0, takeSeconds, 0.0 } }; }));
    DawDocument split (kitPlans ({ takes[0] }, [] (size_t)
    {
        return std::vector<Clip> { { 0, 0.0, 5.0, 0.0 }, { 0, 5.0, takeSeconds - 5.0, 5.0 } };
    }));

    const auto a = whole.analyse();
    const auto b = split.analyse();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    std::vector<std::vector<float>> renders;
    for (size_t i = 0; i < whole.tracks.size(); ++i)
    {
        EXPECT_EQ (keptMarks (a->display.lanes[i]), keptMarks (b->display.lanes[i])) << a->display.lanes[i].id;
        renders.push_back (whole.render (i));
        EXPECT_EQ (largestDifference (renders.back(), split.render (i)), 0.0f) << a->display.lanes[i].id;
    }

    // Cut while the document is open and its instances prepared, as a user
    // does: analysed again, it plays as before.
    for (auto& t : whole.tracks)
        ASSERT_NE (whole.host.splitRegion (t.regions[0], 7.5), nullptr);
    const auto c = whole.analyse (a);
    ASSERT_NE (c, a);
    for (size_t i = 0; i < whole.tracks.size(); ++i)
        EXPECT_EQ (largestDifference (renders[i], whole.render (i)), 0.0f) << c->display.lanes[i].id << ", cut while open";
}

// The same on a real multitrack, cut where an engineer would cut a take: the
// corpus groove's first 30 s, every track split at 12 s, renders as the
// whole clips do, sample for sample.
TEST (DawEdits, ARealGrooveSplitAt12sRendersAsTheWholeClip)
{
    const auto groove = tool_testing::corpusCase ("groove");
    if (groove == juce::File())
        GTEST_SKIP() << "the drum corpus is not here ($HUSHLING_CORPUS or ../shared/corpus): the real groove is not split";

    constexpr double seconds = 30.0, cut = 12.0;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<TrackPlan> wholePlans, splitPlans;
    for (const char* name : { "Kick In", "Snare Top", "Snare Bottom", "Tom 1", "Tom 2", "Tom 3", "Floor Tom" })
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (groove.getChildFile ("mix").getChildFile (juce::String (name) + ".flac")));
        ASSERT_NE (reader, nullptr) << name;
        ASSERT_EQ (reader->sampleRate, rate) << name;
        juce::AudioBuffer<float> take (1, (int) (seconds * rate));
        ASSERT_TRUE (reader->read (&take, 0, take.getNumSamples(), 0, true, false)) << name;

        TrackPlan p;
        p.name = name;
        p.takes.push_back (take);
        p.clips = { { 0, 0.0, seconds, 0.0 } };
        wholePlans.push_back (p);
        p.clips = { { 0, 0.0, cut, 0.0 }, { 0, cut, seconds - cut, cut } };
        splitPlans.push_back (p);
    }

    DawDocument whole (wholePlans), split (splitPlans);
    const auto a = whole.analyse();
    const auto b = split.analyse();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    for (size_t i = 0; i < whole.tracks.size(); ++i)
    {
        const auto marks = keptMarks (a->display.lanes[i]);
        EXPECT_FALSE (marks.empty()) << a->display.lanes[i].id;
        EXPECT_EQ (marks, keptMarks (b->display.lanes[i])) << a->display.lanes[i].id;
        EXPECT_EQ (largestDifference (whole.render (i), split.render (i)), 0.0f) << a->display.lanes[i].id;
    }
}

/** A render held in memory, read as a take at its rate. */
class RenderReader : public juce::AudioFormatReader
{
public:
    RenderReader (const std::vector<float>& s, double rate) : juce::AudioFormatReader (nullptr, "RenderReader"), samples (s)
    {
        sampleRate = rate;
        numChannels = 1;
        lengthInSamples = (juce::int64) s.size();
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int, int offset, juce::int64 start, int num) override
    {
        auto* d = reinterpret_cast<float*> (dest[0]) + offset;
        for (int i = 0; i < num; ++i)
            d[i] = start + i >= 0 && start + i < lengthInSamples ? samples[(size_t) (start + i)] : 0.0f;
        return true;
    }

private:
    const std::vector<float>& samples;
};

TEST (DawEdits, TakesAtAnotherRateThanTheSessionPlayConvertedAndGated)
{
    // The kit recorded at 44.1 kHz in a 48 kHz session, and the reverse. It
    // plays exactly as the same kit converted beforehand and played at the
    // session's rate: every clip converted, at its place, gated on the hits
    // found in the converted audio. And those hits are the ones a session at
    // the takes' own rate finds, to within a millisecond (the analysis counts
    // in samples of its rate, so a borderline hit may go either way).
    struct Case
    {
        double takeRate, sessionRate;
    };
    for (const auto c : { Case { 44100.0, 48000.0 }, Case { 48000.0, 44100.0 } })
    {
        SCOPED_TRACE (juce::String (c.takeRate) + " Hz takes in a " + juce::String (c.sessionRate) + " Hz session");
        const auto take = quorble::demo::DemoKit::render (c.takeRate, 7, takeSeconds);
        const auto clips = [] (size_t) { return std::vector<Clip> { { 0, 0.5, takeSeconds - 1.0, 0.25 } }; };
        const auto plans = kitPlans ({ take }, clips);
        auto convertedPlans = plans;
        for (auto& p : convertedPlans)
            for (auto& t : p.takes)
            {
                const std::vector<float> samples (t.getReadPointer (0), t.getReadPointer (0) + t.getNumSamples());
                quorbleara::ResamplingReader converter (new RenderReader (samples, c.takeRate), true, c.sessionRate);
                juce::AudioBuffer<float> converted (1, (int) converter.lengthInSamples);
                ASSERT_TRUE (converter.read (converted.getArrayOfWritePointers(), 1, 0, converted.getNumSamples()));
                t = converted;
            }

        DawDocument session (plans, c.takeRate, c.sessionRate);
        DawDocument beforehand (convertedPlans, c.sessionRate, c.sessionRate);
        DawDocument own (plans, c.takeRate, c.takeRate);
        const auto a = session.analyse();
        const auto b = beforehand.analyse();
        const auto o = own.analyse();
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        ASSERT_NE (o, nullptr);
        EXPECT_FALSE (a->incomplete);

        size_t hits = 0, matched = 0;
        for (size_t i = 0; i < session.tracks.size(); ++i)
        {
            const auto& lane = a->display.lanes[i];
            EXPECT_EQ (a->lanes[i].sampleRate, c.sessionRate) << lane.id;
            const auto kept = keptMarks (lane);
            ASSERT_FALSE (kept.empty()) << lane.id;
            EXPECT_EQ (kept, keptMarks (b->display.lanes[i])) << lane.id;
            EXPECT_EQ (largestDifference (session.render (i), beforehand.render (i)), 0.0f) << lane.id;

            for (const auto m : keptMarks (o->display.lanes[i]))
            {
                ++hits;
                matched += std::any_of (kept.begin(), kept.end(), [m] (double k) { return std::abs (k - m) <= 0.001; }) ? 1 : 0;
            }
        }
        EXPECT_GE ((double) matched, 0.95 * (double) hits) << matched << " of " << hits;
    }
}

TEST (DawEdits, AMovedClipTakesItsGatingWithIt)
{
    // Both start late enough that the stretches analysed hold the same
    // audio: then everything moves by exactly the clip's move.
    const auto takes = twoTakes();
    const auto at = [] (double start) { return [start] (size_t) { return std::vector<Clip> { { 0, start, takeSeconds, 0.0 } }; }; };
    DawDocument before (kitPlans ({ takes[0] }, at (2.0)));
    DawDocument moved (kitPlans ({ takes[0] }, at (4.0)));
    const auto a = before.analyse();
    const auto b = moved.analyse();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    for (size_t i = 0; i < before.tracks.size(); ++i)
    {
        auto marks = keptMarks (a->display.lanes[i]);
        ASSERT_FALSE (marks.empty());
        for (auto& m : marks)
            m += 2.0;
        const auto movedMarks = keptMarks (b->display.lanes[i]);
        ASSERT_EQ (marks.size(), movedMarks.size());
        for (size_t k = 0; k < marks.size(); ++k)
            EXPECT_NEAR (marks[k], movedMarks[k], 1e-6);
        EXPECT_EQ (largestDifference (before.render (i), moved.render (i), {}, 0, (long long) (2.0 * rate)), 0.0f);
    }
}

TEST (DawEdits, ComppedCopiedAndOverlappingClipsAreGatedOnWhatIsHeard)
{
    // Each edited kit against the same audio as whole clips: away from the
    // cuts, where a clip's cleaning hears its own audio past its edge, the
    // renders agree exactly; where clips overlap they sound together, each
    // gated and cleaned on its own and summed, which differs from gating the
    // sum only by rounding.
    const auto takes = twoTakes();
    struct Case
    {
        const char* name;
        std::vector<Clip> clips;
        std::vector<double> cuts;
        float tolerance;
    };
    const std::vector<Case> cases {
        { "comp from another take", { { 0, 0.0, 6.0, 0.0 }, { 1, 6.0, 6.0, 6.0 } }, { 6.0 }, 0.0f },
        { "copy of a range", { { 0, 0.0, 6.0, 0.0 }, { 0, 6.0, 6.0, 0.0 } }, { 6.0 }, 0.0f },
        { "a crossfade: two clips overlapping", { { 0, 0.0, 8.0, 0.0 }, { 1, 5.0, 7.0, 2.0 } }, { 5.0, 8.0 }, 1e-5f },
        { "overlapping, the later listed first", { { 1, 5.0, 7.0, 2.0 }, { 0, 0.0, 8.0, 0.0 } }, { 5.0, 8.0 }, 1e-5f },
    };

    for (const auto& c : cases)
    {
        const auto plans = kitPlans (takes, [&c] (size_t) { return c.clips; });
        DawDocument edited (plans);
        DawDocument flat (flattened (plans, takeSeconds));
        const auto a = edited.analyse();
        const auto b = flat.analyse();
        ASSERT_NE (a, nullptr) << c.name;
        ASSERT_NE (b, nullptr) << c.name;

        std::vector<long long> cuts;
        for (auto t : c.cuts)
            cuts.push_back ((long long) (t * rate));
        for (size_t i = 0; i < edited.tracks.size(); ++i)
        {
            const auto& lane = a->display.lanes[i];
            EXPECT_EQ (keptMarks (lane), keptMarks (b->display.lanes[i])) << c.name << ", " << lane.id;
            EXPECT_LE (largestDifference (edited.render (i), flat.render (i), cuts, quorble::CleanApplier::frameSize), c.tolerance)
                << c.name << ", " << lane.id;
        }
    }
}

TEST (DawEdits, ARenamedTrackKeepsItsSettingsAndEveryKnobWorksAtOnce)
{
    const auto takes = twoTakes();
    DawDocument doc (kitPlans ({ takes[0] }, [] (size_t) { return std::vector<Clip> { { 0, 0.0, 8.0, 0.0 } }; }));
    auto& c = doc.controller;
    auto s = c.getSettings ("Tom 1", quorble::Drum::tom);
    s.depthDb = 20.0f;
    c.setSettings ("Tom 1", s);
    const auto first = doc.analyse();
    ASSERT_NE (first, nullptr);
    const auto tom = std::find_if (doc.tracks.begin(), doc.tracks.end(), [&] (const auto& t) { return t.processor->mine().id == "Tom 1"; });
    ASSERT_NE (tom, doc.tracks.end());

    doc.host.renameSequence (tom->sequence, "Rack Tom");
    EXPECT_EQ (tom->processor->mine().id, "Rack Tom");
    EXPECT_EQ (c.getSettings ("Rack Tom", quorble::Drum::tom).depthDb, 20.0f);
    EXPECT_TRUE (readLog().contains ("track 'Tom 1' is now 'Rack Tom'; its settings follow it"));

    // The editor may still show the old name for a moment: both names set
    // the track's settings, and the next result has the lane under the new
    // name, finished with them.
    for (const char* id : { "Tom 1", "Rack Tom" })
    {
        const auto before = c.currentResults();
        s.tailMs = id == std::string ("Tom 1") ? 120.0f : 140.0f;
        tom->processor->setSettings (id, s);
        const auto after = doc.analyse (before);
        ASSERT_NE (after, before) << id;
        const auto* lane = doc.lane ("Rack Tom");
        ASSERT_NE (lane, nullptr) << id;
        EXPECT_EQ (lane->name, "Rack Tom");
        EXPECT_EQ (lane->settings.tailMs, s.tailMs) << id;
        EXPECT_EQ (lane->settings.depthDb, 20.0f) << id;
        EXPECT_EQ (doc.lane ("Tom 1"), nullptr) << id;
    }
}

TEST (DawEdits, TwoTracksSwappingNamesSwapTheirSettings)
{
    const auto takes = twoTakes();
    DawDocument doc (kitPlans ({ takes[0] }, [] (size_t) { return std::vector<Clip> { { 0, 0.0, 4.0, 0.0 } }; }));
    auto& c = doc.controller;
    for (const auto& [id, tail] : { std::pair<std::string, float> { "Tom 1", 111.0f }, { "Tom 2", 222.0f } })
    {
        auto s = c.getSettings (id, quorble::Drum::tom);
        s.tailMs = tail;
        c.setSettings (id, s);
    }
    std::vector<arahost::HostRegionSequence*> toms;
    for (auto& t : doc.tracks)
        if (t.processor->mine().id == "Tom 1" || t.processor->mine().id == "Tom 2")
            toms.push_back (t.sequence);
    ASSERT_EQ (toms.size(), 2u);
    {
        arahost::ScriptedHost::EditScope edit (doc.host);
        for (auto* seq : toms)
            doc.host.updateSequence (seq, seq->getName() == std::string ("Tom 1") ? "Tom 2" : "Tom 1", seq->getOrderIndex());
    }
    EXPECT_EQ (c.getSettings ("Tom 1", quorble::Drum::tom).tailMs, 222.0f);
    EXPECT_EQ (c.getSettings ("Tom 2", quorble::Drum::tom).tailMs, 111.0f);
}

namespace
{
/** Holds the first read of one source on the reading thread until told to
    go on, so the host can edit while a read is under way. */
struct HeldRead : arahost::ReadObserver
{
    void didRead (long long, long long) override
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (held)
            return;
        held = true;
        reading = true;
        wake.notify_all();
        // Not forever: a plug-in whose edit waits for this read to end would
        // otherwise never let the test go on.
        timedOut = ! wake.wait_for (lock, std::chrono::seconds (5), [this] { return released; });
    }

    bool waitForRead()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return wake.wait_for (lock, std::chrono::seconds (60), [this] { return reading; });
    }

    void release()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        released = true;
        wake.notify_all();
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool held = false, reading = false, released = false, timedOut = false;
};
} // namespace

TEST (DawEdits, AnEditDuringAnAnalysisReadDropsNoTrack)
{
    // A rename, or a content update that leaves the samples as they are,
    // while the analysis reads: the read goes on and no stretch is lost.
    for (const bool rename : { true, false })
    {
        const auto takes = twoTakes();
        DawDocument doc (kitPlans ({ takes[0] }, [] (size_t) { return std::vector<Clip> { { 0, 0.0, 6.0, 0.0 } }; }));
        ASSERT_TRUE (doc.measureAll (20000));
        auto* source = doc.tracks[2].sources[0];

        HeldRead held;
        doc.host.observeReads (source, &held);
        clearLog();
        doc.tick(); // starts the analysis, which reads every track
        ASSERT_TRUE (held.waitForRead());
        if (rename)
            doc.host.renameSource (source, "Snare Bottom (new name).wav");
        else
            doc.host.signalContentChanged (source, ARA::kARAContentUpdateSignalScopeRemainsUnchanged);
        held.release();
        doc.host.observeReads (source, nullptr);
        EXPECT_FALSE (held.timedOut) << "the edit waited for the read";

        const auto r = doc.analyse();
        ASSERT_NE (r, nullptr);
        EXPECT_FALSE (r->incomplete);
        for (const auto& lane : r->lanes)
            EXPECT_FALSE (lane.stretches.empty());
        // The analysis's own line for a failed read, not any line that
        // mentions reading (every instance logs its state each second).
        EXPECT_FALSE (readLog().contains ("could not read '")) << (rename ? "rename" : "content update") << "\n" << readLog();
    }
}

// A song's break, its intro or its end holds no drum, only what the mics hear
// of the room: their noise floor, hum, the other instruments. Before an
// analysis every track plays untouched; once analysed, each drum is turned
// down there by its Depth, as between hits, instead of passing it all at
// full level exactly where the song is quiet. The overheads, no drum of the
// analysis, play untouched throughout.
TEST (DawEdits, WhereNoDrumPlaysTheGateRestsAtItsDepthOnceAnalysed)
{
    constexpr double played = 6.0, length = 14.0;
    const auto kit = quorble::demo::DemoKit::render (rate, 7, played);
    std::vector<TrackPlan> plans;
    for (size_t i = 0; i <= kit.tracks.size(); ++i)
    {
        std::vector<float> take ((size_t) (length * rate), 0.0f);
        const auto& heard = kit.tracks[std::min (i, kit.tracks.size() - 1)].samples;
        std::copy (heard.begin(), heard.end(), take.begin());
        const auto hiss = noise (1, (int) take.size(), 50 + (unsigned) i);
        for (size_t k = 0; k < take.size(); ++k)
            take[k] += 0.002f * hiss.getSample (0, (int) k);
        plans.push_back ({ i < kit.tracks.size() ? kit.tracks[i].name : "Overheads", { bufferOf (take) }, { { 0, 0.0, length, 0.0 } } });
    }
    DawDocument doc (plans);
    const size_t overheads = kit.tracks.size();

    // No drum from 2 s after the last one to the end.
    const auto from = (long long) ((played + 2.0) * rate), to = (long long) (length * rate);
    std::vector<std::vector<float>> before;
    for (size_t i = 0; i < doc.tracks.size(); ++i)
    {
        before.push_back (doc.render (i));
        EXPECT_EQ (largestDifference (before.back(), composed (plans[i], length)), 0.0f) << plans[i].name << ": untouched before";
    }

    const auto r = doc.analyse();
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (largestDifference (doc.render (overheads), before[overheads]), 0.0f) << "the overheads untouched";
    for (size_t i = 0; i < overheads; ++i)
    {
        SCOPED_TRACE (plans[i].name);
        const auto after = doc.render (i);
        const float floor = std::pow (10.0f, -r->display.lanes[i].settings.depthDb / 20.0f);
        ASSERT_FALSE (r->lanes[i].stretches.empty());
        EXPECT_LT (r->lanes[i].stretches.back().start + r->lanes[i].stretches.back().count, from);
        float worst = 0.0f;
        for (long long k = from; k < to; ++k)
            worst = std::max (worst, std::abs (after[(size_t) k] - floor * before[i][(size_t) k]));
        EXPECT_LT (worst, 1e-6f);
        EXPECT_NEAR (r->display.lanes[i].gateDb[(size_t) ((played + 4.0) / 0.01)], -r->display.lanes[i].settings.depthDb, 0.01f);
    }
}

TEST (DawEdits, ATrackLeftOutForAFailedReadIsAnalysedAgain)
{
    const auto takes = twoTakes();
    DawDocument doc (kitPlans ({ takes[0] }, [] (size_t) { return std::vector<Clip> { { 0, 0.0, 6.0, 0.0 } }; }));
    ASSERT_TRUE (doc.measureAll (20000));
    auto* source = doc.tracks[0].sources[0];
    doc.host.setReadFailure (source, true);
    const auto broken = doc.analyse();
    ASSERT_NE (broken, nullptr);
    EXPECT_TRUE (broken->incomplete);
    EXPECT_TRUE (broken->lanes[0].stretches.empty());

    // The host's disk comes back: the next edit brings the track back at once.
    doc.host.setReadFailure (source, false);
    doc.host.renameSource (doc.tracks[1].sources[0], "Snare Top again.wav");
    const auto mended = doc.analyse (broken);
    ASSERT_NE (mended, broken);
    EXPECT_FALSE (mended->incomplete);
    EXPECT_FALSE (mended->lanes[0].stretches.empty());
}

namespace
{
/** Fails one of the analysis's reads of a source, the `failing`-th (from
    1; none for 0), and counts them; the level job's reads pass. */
struct FailOneRead : arahost::ReadObserver
{
    FailOneRead (arahost::ScriptedHost& h, arahost::HostAudioSource* s, int f) : host (h), source (s), failing (f) {}

    void didRead (long long, long long) override
    {
        if (const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob(); job != nullptr && job->getJobName() == "quorble levels")
            return;
        // Told before the host reads: this read fails, the next does not.
        host.setReadFailure (source, ++reads == failing);
    }

    arahost::ScriptedHost& host;
    arahost::HostAudioSource* source;
    const int failing;
    std::atomic<int> reads { 0 };
};

size_t laneIndex (const quorbleara::Results& r, const std::string& id)
{
    for (size_t i = 0; i < r.display.lanes.size(); ++i)
        if (r.display.lanes[i].id == id)
            return i;
    return r.display.lanes.size();
}
} // namespace

TEST (DawEdits, AReadThatFailsOnceKeepsTheTrackOutUntilItIsAnalysedWhole)
{
    // The analysis reads a track's samples in blocks as each step needs them
    // (hits, pitch, shapes, finishing): a failure of any one read leaves the
    // track out and the result incomplete, until a retry reads it whole. So
    // does a failed read while the track is finished again for a new tail.
    const auto take = quorble::demo::DemoKit::render (rate, 7, 6.0);
    const auto plans = kitPlans ({ take }, [] (size_t) { return std::vector<Clip> { { 0, 0.0, 6.0, 0.0 } }; });
    const std::string tom = "Tom 1";
    const auto tomTrack = (size_t) std::distance (plans.begin(), std::find_if (plans.begin(), plans.end(), [&] (const TrackPlan& p) { return p.name == tom; }));
    ASSERT_LT (tomTrack, plans.size());

    int cleanHits = -1, reads = 0;
    const int refinish = -1;
    // The first read, the last, and three between: every step has its turn.
    std::vector<int> runs { 0 };
    for (size_t r = 0; r < runs.size(); ++r)
    {
        const int failing = runs[r];
        const auto what = failing == refinish ? std::string ("re-finish") : "read " + std::to_string (failing) + " of " + std::to_string (reads);
        DawDocument doc (plans);
        auto* source = doc.tracks[tomTrack].sources[0];
        clearLog();

        std::shared_ptr<const quorbleara::Results> broken;
        FailOneRead observer (doc.host, source, failing);
        if (failing == refinish)
        {
            const auto first = doc.analyse();
            ASSERT_NE (first, nullptr);
            ASSERT_FALSE (first->incomplete);
            doc.host.setReadFailure (source, true);
            auto s = doc.controller.getSettings (tom, quorble::Drum::tom);
            s.tailMs += 100.0f;
            doc.controller.setSettings (tom, s);
            broken = doc.analyse (first);
        }
        else
        {
            // From the start: the tick that sees the last levels starts the analysis.
            doc.host.observeReads (source, &observer);
            broken = doc.analyse();
            doc.host.observeReads (source, nullptr);
        }
        doc.host.setReadFailure (source, false);
        ASSERT_NE (broken, nullptr) << what;
        const auto lane = laneIndex (*broken, tom);
        ASSERT_LT (lane, broken->lanes.size()) << what;

        if (failing == 0)
        {
            // The reads there are, and what the tom keeps when none fails.
            reads = observer.reads.load();
            ASSERT_GT (reads, 4);
            EXPECT_FALSE (broken->incomplete);
            cleanHits = broken->display.lanes[lane].hitCount;
            EXPECT_GT (cleanHits, 0);
            runs = { 0, 1, reads / 4, reads / 2, 3 * reads / 4, reads, refinish };
            continue;
        }

        EXPECT_TRUE (broken->incomplete) << what;
        EXPECT_TRUE (broken->lanes[lane].unread) << what;
        EXPECT_TRUE (readLog().contains ("could not read '" + tom + "'")) << what;
        if (failing != refinish)
        {
            EXPECT_TRUE (broken->lanes[lane].stretches.empty()) << what;
        }
        for (size_t i = 0; i < broken->lanes.size(); ++i)
        {
            if (i != lane)
            {
                EXPECT_FALSE (broken->lanes[i].stretches.empty()) << what << ", " << broken->display.lanes[i].id;
            }
        }

        // The retry, with nothing failing now, reads the tom whole.
        const auto mended = doc.analyse (broken);
        ASSERT_NE (mended, broken) << what;
        EXPECT_FALSE (mended->incomplete) << what;
        const auto again = laneIndex (*mended, tom);
        ASSERT_LT (again, mended->lanes.size()) << what;
        EXPECT_FALSE (mended->lanes[again].unread) << what;
        EXPECT_FALSE (mended->lanes[again].stretches.empty()) << what;
        EXPECT_EQ (mended->display.lanes[again].hitCount, cleanHits) << what;
    }
}

TEST (DawEdits, ATakeThatCannotBeReadHoldsUpNoOtherTrack)
{
    // A host's pool holds takes no clip plays, and takes it cannot read;
    // each beside a normal kit, every normal track is analysed.
    const auto take = quorble::demo::DemoKit::render (rate, 7, 4.0);
    const auto plans = kitPlans ({ take }, [] (size_t) { return std::vector<Clip> { { 0, 0.0, 4.0, 0.0 } }; });
    struct Case
    {
        const char* what;
        int samples;
        bool access, failing, played;
    };
    const std::vector<Case> cases {
        { "unused, access off", 44100, false, false, false },
        { "unused, no samples", 0, true, false, false },
        { "unused, reads fail", 44100, true, true, false },
        { "played, access off", 44100, false, false, true },
        { "played, reads fail", 44100, true, true, true },
    };
    for (const auto& c : cases)
    {
        DawDocument doc (plans);
        clearLog();
        arahost::HostAudioSource* extra = nullptr;
        {
            arahost::ScriptedHost::EditScope edit (doc.host);
            extra = doc.host.addSource ("Room take.wav", bufferOf (take.tracks[0].samples, 0, c.samples), rate, false);
            doc.host.setReadFailure (extra, c.failing);
            auto* modification = doc.host.addModification (extra);
            if (c.played)
                doc.host.addRegion (modification, doc.host.addSequence ("Room", (int) plans.size()), 0.0, 1.0, 0.0, 1.0);
        }
        if (c.access)
            doc.host.enableSampleAccess (extra, true);
        const auto r = doc.settle();
        ASSERT_NE (r, nullptr) << c.what;
        for (const auto& plan : plans)
        {
            const auto lane = laneIndex (*r, plan.name);
            ASSERT_LT (lane, r->lanes.size()) << c.what << ", " << plan.name;
            EXPECT_FALSE (r->lanes[lane].stretches.empty()) << c.what << ", " << plan.name;
            EXPECT_FALSE (r->lanes[lane].unread) << c.what << ", " << plan.name;
        }
        EXPECT_EQ (readLog().contains ("not waiting for 'Room take.wav'"), c.played) << c.what << "\n" << readLog();
    }
}

namespace
{
/** Fails every read the measuring makes of a source (it reads 65536
    samples at a time) and no other: the host cannot give the analysis the
    take, while playback reads it. */
struct FailMeasuring : arahost::ReadObserver
{
    FailMeasuring (arahost::ScriptedHost& h, arahost::HostAudioSource* s) : host (h), source (s) {}
    void didRead (long long, long long count) override { host.setReadFailure (source, count == 65536); }
    arahost::ScriptedHost& host;
    arahost::HostAudioSource* source;
};
} // namespace

TEST (DawEdits, ADrumNoneOfWhoseAudioCanBeReadIsNotComplete)
{
    // A drum's only take cannot be read for the analysis: it has no hits
    // because it was never heard, which the result, its lane and summary,
    // its instance's playback and a host of our own waiting for the
    // analysis all say, rather than a track with nothing to gate.
    const auto take = quorble::demo::DemoKit::render (rate, 7, 4.0);
    DawDocument doc (kitPlans ({ take }, [] (size_t) { return std::vector<Clip> { { 0, 0.0, 4.0, 0.0 } }; }));
    const size_t tom = 3;
    FailMeasuring failing (doc.host, doc.tracks[tom].sources[0]);
    doc.host.observeReads (doc.tracks[tom].sources[0], &failing);
    const auto r = doc.settle();
    ASSERT_NE (r, nullptr);
    const auto lane = laneIndex (*r, take.tracks[tom].name);
    ASSERT_LT (lane, r->lanes.size());
    EXPECT_TRUE (r->incomplete);
    EXPECT_TRUE (r->lanes[lane].unread);
    EXPECT_TRUE (r->lanes[lane].stretches.empty());
    const auto said = quorble::laneSummaryText (r->display.lanes[lane]);
    EXPECT_EQ (said, juce::String (take.tracks[tom].name).toUpperCase() + ": its audio could not be read, so it is not gated "
                                                                          "(it plays as it comes).");
    EXPECT_TRUE (doc.controller.analysisState().settledFor ((int) doc.tracks.size())) << "a host waiting for the analysis goes on";
    EXPECT_EQ (doc.controller.analysisState().unreadTracks(), std::vector<std::string> { take.tracks[tom].name });

    const auto played = doc.render (tom);
    doc.host.observeReads (doc.tracks[tom].sources[0], nullptr);
    const auto& heard = take.tracks[tom].samples;
    for (size_t i = 0; i < heard.size() && i < played.size(); ++i)
        ASSERT_EQ (played[i], heard[i]) << "at sample " << i;
    const auto* renderer = dynamic_cast<const quorbleara::QuorblePlaybackRenderer*> (doc.tracks[tom].processor->getPlaybackRenderer());
    ASSERT_NE (renderer, nullptr);
    EXPECT_TRUE (renderer->describe().startsWith ("its audio could not be read: played as it comes;")) << renderer->describe();
}

TEST (TrackTimeLine, WhereClipsOverlapTheySoundTogether)
{
    // Sources A and B at 1 kHz, so seconds read as thousands of samples.
    using Heard = std::pair<int, long long>; // take, its source sample at the part's first
    struct Case
    {
        const char* name;
        std::vector<Clip> clips;                                        // take 0 is A, take 1 is B
        std::vector<std::tuple<long long, long long, std::vector<Heard>>> parts; // first, end, every clip heard
    };
    const std::vector<Case> cases {
        { "one clip", { { 0, 1.0, 3.0, 0.5 } }, { { 1000, 4000, { { 0, 500 } } } } },
        { "split, no overlap", { { 0, 0.0, 2.0, 0.0 }, { 0, 2.0, 2.0, 2.0 } },
          { { 0, 2000, { { 0, 0 } } }, { 2000, 4000, { { 0, 2000 } } } } },
        { "later over earlier", { { 0, 0.0, 5.0, 0.0 }, { 1, 2.0, 1.0, 0.0 } },
          { { 0, 2000, { { 0, 0 } } }, { 2000, 3000, { { 0, 2000 }, { 1, 0 } } }, { 3000, 5000, { { 0, 3000 } } } } },
        { "later listed first", { { 1, 2.0, 4.0, 0.0 }, { 0, 0.0, 5.0, 0.0 } },
          { { 0, 2000, { { 0, 0 } } }, { 2000, 5000, { { 0, 2000 }, { 1, 0 } } }, { 5000, 6000, { { 1, 3000 } } } } },
        { "same start", { { 0, 1.0, 2.0, 0.0 }, { 1, 1.0, 1.0, 0.0 } },
          { { 1000, 2000, { { 0, 0 }, { 1, 0 } } }, { 2000, 3000, { { 0, 1000 } } } } },
        { "gap between clips", { { 0, 0.0, 1.0, 0.0 }, { 1, 3.0, 1.0, 0.0 } },
          { { 0, 1000, { { 0, 0 } } }, { 3000, 4000, { { 1, 0 } } } } },
    };

    for (const auto& c : cases)
    {
        Document doc;
        TrackPlan plan;
        plan.name = "Kick";
        plan.takes = { sine (50.0, 1000.0, 10000), sine (60.0, 1000.0, 10000) };
        plan.clips = c.clips;
        arahost::HostAudioSource* sources[2] {};
        {
            arahost::ScriptedHost::EditScope edit (doc.host);
            auto* seq = doc.host.addSequence ("Kick", 0);
            arahost::HostAudioModification* mods[2] {};
            for (int k = 0; k < 2; ++k)
            {
                sources[k] = doc.host.addSource (k == 0 ? "A" : "B", plan.takes[(size_t) k], 1000.0);
                mods[k] = doc.host.addModification (sources[k]);
            }
            for (const auto& clip : c.clips)
                doc.host.addRegion (mods[clip.take], seq, clip.start, clip.duration, clip.takeStart, clip.duration);
        }
        std::vector<quorbleara::QuorbleAudioSource*> snapshot { plugIn (sources[0]), plugIn (sources[1]) };
        const auto pieces = Controller::buildPieces (snapshot);
        ASSERT_EQ (pieces.size(), 1u) << c.name;
        const auto& segments = pieces[0].segments;
        ASSERT_EQ (segments.size(), c.parts.size()) << c.name;
        for (size_t i = 0; i < segments.size(); ++i)
        {
            const auto& [first, end, heard] = c.parts[i];
            EXPECT_EQ (segments[i].first, first) << c.name << ", part " << i;
            EXPECT_EQ (segments[i].end, end) << c.name << ", part " << i;
            ASSERT_EQ (segments[i].layers.size(), heard.size()) << c.name << ", part " << i;
            for (size_t k = 0; k < heard.size(); ++k)
            {
                EXPECT_EQ (segments[i].layers[k].source, plugIn (sources[heard[k].first])) << c.name << ", part " << i;
                EXPECT_EQ (segments[i].first + segments[i].layers[k].shift, heard[k].second) << c.name << ", part " << i;
            }
        }
    }
}

TEST (DawEdits, TheHostHearsOfEveryChangeInWhatRegionsPlay)
{
    const auto takes = twoTakes();
    DawDocument doc (kitPlans ({ takes[0] }, [] (size_t) { return std::vector<Clip> { { 0, 0.0, 4.0, 0.0 } }; }));
    auto& kick = *doc.tracks[0].processor;
    const auto settle = [&doc] { doc.host.requestModelUpdates(); };

    struct Change
    {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Change> changes {
        { "a result published", [&] { doc.analyse (doc.controller.currentResults()); } },
        { "listen on", [&] { kick.setListen (true); } },
        { "listen off", [&] { kick.setListen (false); } },
        { "solo", [&] { kick.setSolo (kick.mine().id); } },
        { "solo off", [&] { kick.setSolo ({}); } },
        { "a setting", [&]
          {
              auto s = kick.getSettings (kick.mine().id);
              s.depthDb = 12.0f;
              const auto before = doc.controller.currentResults();
              kick.setSettings (kick.mine().id, s);
              doc.analyse (before);
          } },
    };
    for (const auto& c : changes)
    {
        settle();
        const auto mark = doc.host.contentChangeMark();
        c.make();
        settle();
        for (const auto& t : doc.tracks)
        {
            const auto changed = doc.host.contentChangesSince (t.regions[0], mark);
            EXPECT_GE (changed.notifications, 1) << c.what << ", " << t.processor->mine().id;
            EXPECT_TRUE (changed.samples) << c.what << ", " << t.processor->mine().id;
        }
    }
}

namespace
{
void setDepth (Controller& c, const std::string& id, float depthDb)
{
    auto s = c.getSettings (id, quorbleara::guessDrum (id));
    s.depthDb = depthDb;
    c.setSettings (id, s);
}

float depthOf (const Controller& c, const std::string& id)
{
    return c.getSettings (id, quorbleara::guessDrum (id)).depthDb;
}

std::vector<TrackPlan> namedTracks (const quorble::demo::DemoTake& take, std::vector<std::string> names)
{
    std::vector<TrackPlan> plans;
    for (const auto& t : take.tracks)
        if (std::find (names.begin(), names.end(), t.name) != names.end())
        {
            TrackPlan p;
            p.name = t.name;
            p.takes.push_back (bufferOf (t.samples, 0, (long long) (2.0 * rate)));
            p.clips.push_back ({ 0, 0.0, 2.0, 0.0 });
            plans.push_back (std::move (p));
        }
    return plans;
}
} // namespace

TEST (DawEdits, ATrackImportedFromAnotherDocumentLeavesTheOtherTracksSettings)
{
    // Into a track of the name it had, and into one named otherwise: the
    // host maps the archived audio's ID to its own, and the track playing
    // that audio takes the settings whatever it is called.
    const auto take = quorble::demo::DemoKit::render (rate, 3, 2.0);
    for (const std::string name : { "Tom 1", "Rack Tom" })
    {
        DawDocument target (namedTracks (take, { "Kick In", "Snare Top" }));
        setDepth (target.controller, "Kick In", 11.0f);
        setDepth (target.controller, "Snare Top", 12.0f);

        // Another project, whose kick is set otherwise, stored whole.
        DawDocument other (namedTracks (take, { "Kick In", "Tom 1" }));
        setDepth (other.controller, "Kick In", 21.0f);
        setDepth (other.controller, "Tom 1", 22.0f);
        const auto archive = other.host.storeArchive();
        const auto& otherTom = other.tracks[1];
        ASSERT_EQ (otherTom.processor->mine().id, "Tom 1");

        // Its tom comes in as a new track of the target; the host gives the new
        // source an ID of its own and maps the archived one to it.
        {
            arahost::ScriptedHost::EditScope edit (target.host);
            auto* sequence = target.host.addSequence (name, 2);
            auto* region = target.host.addClip (sequence, name, bufferOf (take.tracks[4].samples, 0, (long long) (2.0 * rate)), rate, 0.0);
            ASSERT_NE (region, nullptr);
            ASSERT_TRUE (target.host.setPersistentID (region->getAudioModification()->getAudioSource(), "imported tom"));
            arahost::ScriptedHost::RestoreFilter filter;
            filter.documentData = false;
            filter.sourceIDs = { otherTom.sources[0]->getPersistentID() };
            filter.currentSourceIDs = { "imported tom" };
            EXPECT_TRUE (target.host.restoreArchive (archive, filter));
        }
        EXPECT_EQ (depthOf (target.controller, name), 22.0f) << name;
        EXPECT_EQ (depthOf (target.controller, "Kick In"), 11.0f) << name << ": the other project's kick was not imported";
        EXPECT_EQ (depthOf (target.controller, "Snare Top"), 12.0f) << name;
        const juce::ScopedLock lock (target.controller.settingsLock);
        EXPECT_EQ (target.controller.settings.size(), 3u) << name << ": nothing kept under the name the tom had";
    }
}

TEST (DawEdits, ADocumentStoredInSlicesComesBackWhole)
{
    const auto take = quorble::demo::DemoKit::render (rate, 3, 2.0);
    const std::vector<std::string> names { "Kick In", "Snare Top", "Tom 1" };
    DawDocument saved (namedTracks (take, names));
    for (size_t i = 0; i < names.size(); ++i)
        setDepth (saved.controller, names[i], 10.0f + (float) i);
    setDepth (saved.controller, "A track since deleted", 30.0f); // belongs to the document as a whole

    // One slice per track's audio, then the document's own data.
    std::vector<arahost::DocumentArchive> slices;
    for (const auto& t : saved.tracks)
    {
        arahost::ScriptedHost::StoreFilter filter;
        filter.documentData = false;
        filter.sources = { t.sources[0] };
        slices.push_back (saved.host.storeArchive (filter));
    }
    arahost::ScriptedHost::StoreFilter documentOnly;
    slices.push_back (saved.host.storeArchive (documentOnly));

    // The same document opened again, restored from its slices in one edit,
    // the document's own data last.
    DawDocument opened (namedTracks (take, names));
    {
        arahost::ScriptedHost::EditScope edit (opened.host);
        for (size_t i = 0; i < opened.tracks.size(); ++i)
        {
            arahost::ScriptedHost::RestoreFilter filter;
            filter.documentData = false;
            filter.sourceIDs = { opened.tracks[i].sources[0]->getPersistentID() };
            EXPECT_TRUE (opened.host.restoreArchive (slices[i], filter));
        }
        EXPECT_TRUE (opened.host.restoreArchive (slices.back(), arahost::ScriptedHost::RestoreFilter {}));
    }
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ (depthOf (opened.controller, names[i]), 10.0f + (float) i) << names[i];
    EXPECT_EQ (depthOf (opened.controller, "A track since deleted"), 30.0f);

    // Each slice holds its own track alone.
    DawDocument empty (namedTracks (take, names));
    EXPECT_TRUE (empty.host.restoreArchive (slices[1]));
    EXPECT_EQ (depthOf (empty.controller, "Snare Top"), 11.0f);
    EXPECT_EQ (depthOf (empty.controller, "Kick In"), quorble::defaultSettings (quorble::Drum::kick).depthDb);
}

TEST (DawEdits, TwoTracksOfTheSameNameAreTwoTracks)
{
    // Two tracks called "Tom": each keeps its own settings, lane and solo,
    // keyed by order ("Tom", then "Tom (2)"), through an analysis and the
    // document archive.
    const auto take = quorble::demo::DemoKit::render (rate, 3, 2.0);
    auto plans = namedTracks (take, { "Kick In", "Tom 1", "Tom 2" });
    ASSERT_EQ (plans.size(), 3u);
    plans[1].name = plans[2].name = "Tom";
    DawDocument doc (plans);
    auto& c = doc.controller;
    auto& first = *doc.tracks[1].processor;
    auto& second = *doc.tracks[2].processor;
    ASSERT_EQ (first.mine().id, "Tom");
    ASSERT_EQ (second.mine().id, "Tom (2)");
    for (auto* p : { &first, &second })
    {
        auto s = p->getSettings (p->mine().id);
        s.depthDb = p == &first ? 10.0f : 40.0f;
        p->setSettings (p->mine().id, s);
    }
    EXPECT_EQ (depthOf (c, "Tom"), 10.0f);
    EXPECT_EQ (depthOf (c, "Tom (2)"), 40.0f);

    const auto r = doc.analyse();
    ASSERT_NE (r, nullptr);
    const auto* lane1 = doc.lane ("Tom");
    const auto* lane2 = doc.lane ("Tom (2)");
    ASSERT_TRUE (lane1 != nullptr && lane2 != nullptr);
    EXPECT_EQ (lane1->key, plugIn (doc.tracks[1].sequence));
    EXPECT_EQ (lane2->key, plugIn (doc.tracks[2].sequence));
    EXPECT_EQ (lane1->settings.depthDb, 10.0f);
    EXPECT_EQ (lane2->settings.depthDb, 40.0f);
    EXPECT_EQ (lane2->name, "Tom") << "the lane shows the track's own name";

    second.setSolo (second.mine().id);
    EXPECT_EQ (c.soloKey(), plugIn (doc.tracks[2].sequence));

    // The archive names them as their keys; the same document opened again
    // gives each its own.
    const auto archive = doc.host.storeArchive();
    DawDocument opened (plans);
    EXPECT_TRUE (opened.host.restoreArchive (archive));
    EXPECT_EQ (depthOf (opened.controller, "Tom"), 10.0f);
    EXPECT_EQ (depthOf (opened.controller, "Tom (2)"), 40.0f);

    // The first one gone, the other is the only "Tom" and keeps its own.
    doc.host.removeSequence (doc.tracks[1].sequence);
    EXPECT_EQ (second.mine().id, "Tom");
    EXPECT_EQ (depthOf (c, "Tom"), 40.0f);
}
