// How long a host waits for the hits: from the moment every drum track is
// registered with the document controller to the moment its result is
// published, split into the level overviews and the analysis, in wall time
// and in CPU time of the controller's job threads. Runs the controller as a
// host does (its own timer and job pools, driven by the message loop), so the
// wall times include the scheduler's ticks; the "work" times are the job
// threads' own spans. The host's quiet time after an edit is skipped, as
// `hushling gate` skips it: nobody edits here.
//
// Reads the seven tracks of a corpus case, or renders the synthetic kit when
// no corpus is found; --minutes M loops the material to M minutes per track.
// Prints one line of key=value pairs for bench/report.py, then a plain line.
//
//   hushling_bench pipeline [--case DIR|kit] [--minutes M] [--runs N]
#include "BenchCorpus.h"
#include "bench/BenchRegistry.h"

#include "ara/QuorbleDocumentController.h"
#include "host/InProcess.h"
#include "demo/DemoKit.h"
#include "shell/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <time.h>

namespace
{
double clockSeconds (clockid_t clock)
{
    timespec ts {};
    clock_gettime (clock, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

double wallNow() { return clockSeconds (CLOCK_MONOTONIC); }

/** CPU time of every thread but this one: the controller's job threads (the
    message thread here only polls). */
double workerCpuNow() { return clockSeconds (CLOCK_PROCESS_CPUTIME_ID) - clockSeconds (CLOCK_THREAD_CPUTIME_ID); }

struct Material
{
    juce::String what;
    std::vector<juce::String> names;
    std::vector<juce::AudioBuffer<float>> tracks;
    double rate = 44100.0;
};

bool readCorpusCase (const juce::File& folder, Material& m)
{
    for (const char* name : corpusTracks)
    {
        juce::AudioBuffer<float> buffer;
        if (! readCorpusTrack (folder, name, buffer, m.rate))
            return false;
        m.names.push_back (name);
        m.tracks.push_back (std::move (buffer));
    }
    m.what = "corpus " + folder.getFileName();
    return true;
}

void renderKit (Material& m)
{
    const auto kit = quorble::demo::DemoKit::render (44100.0, 1, 60.0);
    m.rate = kit.sampleRate;
    for (const auto& t : kit.tracks)
    {
        juce::AudioBuffer<float> buffer (1, (int) t.samples.size());
        std::copy (t.samples.begin(), t.samples.end(), buffer.getWritePointer (0));
        m.names.push_back (t.name);
        m.tracks.push_back (std::move (buffer));
    }
    m.what = "synthetic kit";
}

/** The material repeated (or cut) to `seconds` per track. */
void loopTo (Material& m, double seconds)
{
    const int length = (int) std::lround (seconds * m.rate);
    for (auto& t : m.tracks)
    {
        juce::AudioBuffer<float> looped (t.getNumChannels(), length);
        for (int c = 0; c < t.getNumChannels(); ++c)
            for (int i = 0; i < length; i += t.getNumSamples())
                looped.copyFrom (c, i, t, c, 0, std::min (t.getNumSamples(), length - i));
        t = std::move (looped);
    }
}

struct Timeline
{
    double levelsWall = 0, levelsWork = 0, levelsCpu = 0;
    double analysisWall = 0, analysisWork = 0, analysisCpu = 0;
    double totalWall = 0, totalCpu = 0;
    int hits = 0, kept = 0;
    bool ok = false;
};

Timeline runOnce (const Material& m)
{
    Timeline t;
    arahost::ScriptedHost host (createARAFactory());
    auto& controller = *host.specialisation<quorbleara::QuorbleDocumentController>();
    const int n = (int) m.tracks.size();

    std::vector<arahost::HostAudioSource*> sources;
    {
        arahost::ScriptedHost::EditScope edit (host);
        for (int i = 0; i < n; ++i)
            sources.push_back (host.addTrack (m.names[(size_t) i], m.tracks[(size_t) i], m.rate, i).source);
    }
    // Measured as soon as they are registered: no quiet time after the edit.
    auto pace = controller.getPace();
    pace.quietAfterEditMs = 0;
    controller.setPace (pace);

    // Every source registered: the clock starts.
    const double wall0 = wallNow(), cpu0 = workerCpuNow();
    double levelsStart = -1, levelsEnd = -1, levelsCpuEnd = 0, jobStart = -1, jobEnd = -1;
    const double timeout = 60.0 + 4.0 * n * m.tracks[0].getNumSamples() / m.rate;

    for (;;)
    {
        arahost::ScriptedHost::runMessageThread (1);
        const double now = wallNow();
        if (now - wall0 > timeout)
            return t;

        if (levelsEnd < 0)
        {
            int measuring = 0, measured = 0;
            for (auto* s : sources)
            {
                auto* q = arahost::inProcess<quorbleara::QuorbleAudioSource> (s);
                measuring += q->measuring->load() ? 1 : 0;
                const juce::SpinLock::ScopedLockType lock (q->levelsLock);
                measured += q->levels != nullptr ? 1 : 0;
            }
            if (levelsStart < 0 && (measuring > 0 || measured > 0))
                levelsStart = now;
            if (measured == n)
            {
                levelsEnd = now;
                levelsCpuEnd = workerCpuNow();
            }
            continue;
        }
        if (jobStart < 0 && controller.analysing.load())
            jobStart = now;
        if (jobEnd < 0)
        {
            const juce::ScopedLock lock (controller.pendingLock);
            if (controller.pending != nullptr)
                jobEnd = now;
        }
        const auto results = controller.currentResults();
        if (results != nullptr && (int) results->display.lanes.size() == n && ! controller.analysing.load())
        {
            const double cpu = workerCpuNow();
            if (jobStart < 0)
                jobStart = levelsEnd;
            if (jobEnd < 0)
                jobEnd = now;
            t.levelsWall = levelsEnd - wall0;
            t.levelsWork = levelsEnd - std::max (levelsStart, wall0);
            t.levelsCpu = levelsCpuEnd - cpu0;
            t.analysisWall = now - levelsEnd;
            t.analysisWork = jobEnd - jobStart;
            t.analysisCpu = cpu - levelsCpuEnd;
            t.totalWall = now - wall0;
            t.totalCpu = cpu - cpu0;
            for (const auto& lane : results->display.lanes)
            {
                t.hits += (int) lane.marks.size();
                t.kept += lane.hitCount;
            }
            t.ok = true;
            return t;
        }
    }
}

} // namespace

HUSHLING_BENCHMARK (pipeline, "registered to published through the document controller: level overviews and analysis")
{
    juce::String caseFolder;
    double minutes = 0.0;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String key (argv[i]), value (argv[i + 1]);
        if (key == "--case")
            caseFolder = value;
        else if (key == "--minutes")
            minutes = value.getDoubleValue();
        else if (key == "--runs")
            runs = std::max (1, value.getIntValue());
    }

    Material m;
    bool read = false;
    if (caseFolder == "kit")
        read = false;
    else if (caseFolder.isNotEmpty())
        read = readCorpusCase (juce::File::getCurrentWorkingDirectory().getChildFile (caseFolder), m);
    else if (const auto corpus = findCorpus(); corpus != juce::File())
        read = readCorpusCase (corpus.getChildFile ("groove"), m);
    if (! read)
    {
        m = {};
        renderKit (m);
    }
    if (minutes > 0.0)
        loopTo (m, minutes * 60.0);
    const double seconds = m.tracks[0].getNumSamples() / m.rate;

    // The fastest of a few runs: the machine may be busy.
    Timeline best;
    for (int r = 0; r < runs; ++r)
    {
        const auto t = runOnce (m);
        if (! t.ok)
        {
            std::printf ("pipeline: %s: no result within the time allowed\n", m.what.toRawUTF8());
            return 1;
        }
        if (! best.ok || t.totalWall < best.totalWall)
            best = t;
    }
    std::printf ("pipeline what=\"%s\" tracks=%d seconds=%.3f levels_wall=%.4f levels_work=%.4f levels_cpu=%.4f "
                 "analysis_wall=%.4f analysis_work=%.4f analysis_cpu=%.4f total_wall=%.4f total_cpu=%.4f hits=%d kept=%d\n",
                 m.what.toRawUTF8(), (int) m.tracks.size(), seconds, best.levelsWall, best.levelsWork, best.levelsCpu,
                 best.analysisWall, best.analysisWork, best.analysisCpu, best.totalWall, best.totalCpu, best.hits, best.kept);
    std::printf ("  %s, %d tracks of %.1f s: levels %.3f s wall (%.3f s working, %.3f s CPU), analysis %.3f s wall "
                 "(%.3f s working, %.3f s CPU), registered to published %.3f s wall, %.3f s CPU; %d hits, %d kept\n",
                 m.what.toRawUTF8(), (int) m.tracks.size(), seconds, best.levelsWall, best.levelsWork, best.levelsCpu,
                 best.analysisWall, best.analysisWork, best.analysisCpu, best.totalWall, best.totalCpu, best.hits, best.kept);
    return 0;
}
