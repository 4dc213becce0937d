// How long a hand edit takes to be heard: from the editor's call (a refused
// or an added hit on one tom) to the published result whose lane for that
// tom carries the edit, which is what the renderers play from the next
// block on. That is a re-finish of the one track. The full analysis that
// follows (the other mics' bleed decisions take the edit as a fact) is timed
// apart, from the heard edit to its own published result.
//
// Runs the controller as a host does (its own timer at the pace a DAW gets,
// driven by the message loop), so the times include the scheduler's steps;
// "work" is the re-finish job's own span, from the edit to the job's result.
// Needs the corpus groove (7 tracks x 79 s); without it, says so and ends
// with 0. Prints one line of key=value pairs for bench/report.py, then one
// plain line per figure.
//
//   hushling_bench edit [--case DIR] [--track NAME] [--edits N]
#include "BenchCorpus.h"
#include "bench/BenchRegistry.h"

#include "ara/QuorbleDocumentController.h"
#include "host/InProcess.h"
#include "shell/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <time.h>

namespace
{
using quorbleara::QuorbleDocumentController;
using quorbleara::Results;

double wallNow()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

int laneOf (const Results& r, const std::string& id)
{
    for (size_t i = 0; i < r.display.lanes.size(); ++i)
        if (r.display.lanes[i].id == id)
            return (int) i;
    return -1;
}

/** Whether the lane shows the edit at `seconds`: an added hit may have
    snapped up to 20 ms, a refused one is the hit that was there. */
bool carries (const Results& r, int lane, double seconds, quorble::HandAction action)
{
    for (const auto& m : r.display.lanes[(size_t) lane].marks)
        if (std::abs (m.seconds - seconds) <= 0.021 && m.hand == action)
            return action == quorble::handRefuse ? m.kind != quorble::kept : m.kind == quorble::kept;
    return false;
}

/** Steps the message loop (and so the controller's timer) until `done`
    holds; false after `timeout` seconds. */
template <typename Done>
bool stepUntil (Done&& done, double timeout)
{
    const double start = wallNow();
    while (! done())
    {
        if (wallNow() - start > timeout)
            return false;
        arahost::ScriptedHost::runMessageThread (1);
    }
    return true;
}

/** A result that every decision has settled in, and nothing running. */
bool settled (QuorbleDocumentController& c, const std::shared_ptr<const Results>& r)
{
    return r != nullptr && ! r->bleedUnsettled && ! c.analysing.load();
}

struct Edit
{
    double seconds = 0;
    quorble::HandAction action = quorble::handNone;
    double heard = 0, work = 0, settle = 0;
};

/** The places to edit on a lane: kept hits to refuse, spread over the song,
    alternating with gaps of at least a second between two marks to add a hit
    in the middle of. */
std::vector<Edit> placesOn (const quorble::DisplayLane& lane, int count)
{
    std::vector<double> kept, gaps;
    for (size_t i = 0; i < lane.marks.size(); ++i)
    {
        if (lane.marks[i].kind == quorble::kept)
            kept.push_back (lane.marks[i].seconds);
        if (i > 0 && lane.marks[i].seconds - lane.marks[i - 1].seconds > 1.0)
            gaps.push_back (0.5 * (lane.marks[i].seconds + lane.marks[i - 1].seconds));
    }
    std::vector<Edit> edits;
    for (int k = 0; k < count; ++k)
    {
        const bool refuse = k % 2 == 0;
        const auto& from = refuse ? kept : gaps;
        const int nth = k / 2, of = (count + (refuse ? 1 : 0)) / 2;
        if (from.empty())
            continue;
        Edit e;
        e.seconds = from[(size_t) ((nth + 0.5) * (double) from.size() / std::max (1, of))];
        e.action = refuse ? quorble::handRefuse : quorble::handAdd;
        edits.push_back (e);
    }
    return edits;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

double maximum (const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element (v.begin(), v.end()); }
} // namespace

HUSHLING_BENCHMARK (edit, "a hand edit on one tom: from the editor's call to the re-finished gate published, and the full analysis after it")
{
    juce::String caseFolder, trackName = "Tom 2";
    int count = 6;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String key (argv[i]), value (argv[i + 1]);
        if (key == "--case")
            caseFolder = value;
        else if (key == "--track")
            trackName = value;
        else if (key == "--edits")
            count = std::max (1, value.getIntValue());
    }

    juce::File folder;
    if (caseFolder.isNotEmpty())
        folder = juce::File::getCurrentWorkingDirectory().getChildFile (caseFolder);
    else if (const auto corpus = findCorpus(); corpus != juce::File())
        folder = corpus.getChildFile ("groove");
    std::vector<juce::AudioBuffer<float>> tracks (std::size (corpusTracks));
    double rate = 0.0;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (folder == juce::File() || ! readCorpusTrack (folder, corpusTracks[i], tracks[i], rate))
        {
            std::printf ("edit: skipped, no corpus groove found (give --case DIR or set HUSHLING_CORPUS)\n");
            return 0;
        }
    const double seconds = tracks[0].getNumSamples() / rate;

    arahost::ScriptedHost host (createARAFactory());
    auto& controller = *host.specialisation<QuorbleDocumentController>();
    {
        arahost::ScriptedHost::EditScope edit (host);
        for (size_t i = 0; i < tracks.size(); ++i)
            host.addTrack (corpusTracks[i], tracks[i], rate, (int) i);
    }
    // The first analysis as soon as the tracks are registered: nobody edits
    // the host's document here. The edits below are the user's, not the
    // host's, and wait for no quiet time anyway.
    auto pace = controller.getPace();
    pace.quietAfterEditMs = 0;
    controller.setPace (pace);

    const double timeout = 60.0 + 4.0 * (double) tracks.size() * seconds;
    if (! stepUntil ([&]
                     {
                         const auto r = controller.currentResults();
                         return settled (controller, r) && r->display.lanes.size() == tracks.size();
                     }, timeout))
    {
        std::printf ("edit: no first analysis within the time allowed\n");
        return 1;
    }
    const auto first = controller.currentResults();
    const int lane = laneOf (*first, trackName.toStdString());
    if (lane < 0)
    {
        std::printf ("edit: no track named '%s'\n", trackName.toRawUTF8());
        return 1;
    }
    const std::string id = first->display.lanes[(size_t) lane].id;
    auto edits = placesOn (first->display.lanes[(size_t) lane], count);

    for (auto& e : edits)
    {
        const auto before = controller.currentResults();
        const double t0 = wallNow();
        if (! controller.editHitAt (id, e.seconds, e.action))
        {
            std::printf ("edit: the edit at %.3f s found no audio of '%s'\n", e.seconds, trackName.toRawUTF8());
            return 1;
        }
        // Heard: a result after the edit whose lane carries it. The job's
        // own end shows as its result waiting to be picked up.
        double done = -1;
        const bool heard = stepUntil ([&]
        {
            if (done < 0)
            {
                const juce::ScopedLock lock (controller.pendingLock);
                if (controller.pending != nullptr)
                    done = wallNow();
            }
            const auto now = controller.currentResults();
            return now != nullptr && now != before && carries (*now, laneOf (*now, id), e.seconds, e.action);
        }, timeout);
        const double t1 = wallNow();
        if (! heard)
        {
            std::printf ("edit: the edit at %.3f s was not heard within the time allowed\n", e.seconds);
            return 1;
        }
        const auto refinished = controller.currentResults();
        e.heard = t1 - t0;
        e.work = (done < 0 ? t1 : done) - t0;

        // Settled: the full analysis that follows, when one does.
        if (! stepUntil ([&] { return settled (controller, controller.currentResults()); }, timeout))
        {
            std::printf ("edit: the edit at %.3f s was not settled within the time allowed\n", e.seconds);
            return 1;
        }
        const auto after = controller.currentResults();
        e.settle = after != refinished ? wallNow() - t1 : 0.0;
        // A figure for an edit that the full analysis lost would mean nothing.
        if (! carries (*after, laneOf (*after, id), e.seconds, e.action))
        {
            std::printf ("edit: the full analysis lost the edit at %.3f s\n", e.seconds);
            return 1;
        }
    }

    std::vector<double> heard, work, settle;
    for (const auto& e : edits)
    {
        heard.push_back (e.heard);
        work.push_back (e.work);
        if (e.settle > 0.0)
            settle.push_back (e.settle);
    }
    const auto tick = controller.getPace().tickMs;
    std::printf ("edit what=\"corpus %s\" tracks=%d seconds=%.3f track=\"%s\" edits=%d tick_ms=%d heard_median=%.4f "
                 "heard_max=%.4f work_median=%.4f work_max=%.4f settled=%d settle_median=%.4f settle_max=%.4f\n",
                 folder.getFileName().toRawUTF8(), (int) tracks.size(), seconds, trackName.toRawUTF8(), (int) edits.size(),
                 tick, median (heard), maximum (heard), median (work), maximum (work), (int) settle.size(), median (settle),
                 maximum (settle));
    std::printf ("  %s, %d tracks of %.1f s, %d edits on '%s' (refuse a kept hit, add one where none is):\n",
                 ("corpus " + folder.getFileName()).toRawUTF8(), (int) tracks.size(), seconds, (int) edits.size(),
                 trackName.toRawUTF8());
    std::printf ("  edit to gate heard (re-finish of one track, published): median %.3f s, max %.3f s\n",
                 median (heard), maximum (heard));
    std::printf ("  of which the re-finish job (edit to its result, before the next %d ms step picks it up): median %.3f s, max %.3f s\n",
                 tick, median (work), maximum (work));
    if (settle.empty())
        std::printf ("  full analysis after the edit: none followed\n");
    else
        std::printf ("  full analysis after the edit (other mics' bleed decisions), gate heard to published: median %.3f s, max %.3f s (%d of %d edits)\n",
                     median (settle), maximum (settle), (int) settle.size(), (int) edits.size());
    return 0;
}
