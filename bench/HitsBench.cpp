// Why each hit was found, missed or kept wrongly, on the drum corpus or on any
// folder rendered like it (mix/<Track>.flac and truth.csv): per track, the
// kept hits scored against the hits it owns, the missed own hits by the
// verdict of the nearest hit (louder elsewhere, too quiet, not this drum's
// sound, none), and the false kept hits by the nearest instrument played
// within 30 ms (or "ring" when nothing was). Optionally writes every track
// gated as playback would gate it, for the corpus's gate scorer.
//
//   hushling_bench hits [options] CASE_FOLDER...
//     --without RULE       analyse with one hit-finding rule off (bleed, ripple,
//                          ring, unplayed, or all); may be given more than once
//     --only RULE          analyse with that rule on and every other one off
//     --list               list every missed and every false hit with its levels
//     --dump TRACK         list every hit of TRACK
//     --gated DIR          write DIR/<case>/<Track>.wav: the track cleaned and gated
//     --truth-hits         gate with the case's true hits in place of the found ones
//     --open-between-hits  keep the gate fully open from each kept hit to the next
//     --no-floor           close the gate fully between hits (no depth floor)
//     --no-clean           no clean plan (Clean 0 %)
//     --clean P            every track's Clean setting at P % in place of its default
//     --tail MS            every track's Tail setting at MS ms in place of its default
//     --score              with --gated: score each gated track against the case's
//                          clean stem (clean/<Track>.flac); the stem and the
//                          bleed (mix minus stem) go through the same plan and
//                          gate apart, so what the drum loses and what bleed is
//                          left are told apart
//     --plain-gate         in place of Hushling's gate, a plain gate set by
//                          hand: its threshold 1 dB above the loudest bleed
//                          of the track (from truth.csv's peak columns, moved
//                          by the track's gain when the case is a session
//                          made from a render: render.json's "session"),
//                          1 ms attack, 200 ms release, 40 dB of reduction;
//                          written and scored as above
#include "BenchCorpus.h"
#include "bench/BenchRegistry.h"

#include "analysis/Analyse.h"
#include "analysis/FinishTrack.h"
#include "analysis/Measure.h"
#include "render/CleanApplier.h"
#include "render/GateGain.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
struct Options
{
    quorble::HitRules rules;
    juce::File gated;
    bool only = false, list = false, truthHits = false, openBetweenHits = false, noFloor = false, noClean = false,
         score = false, plainGate = false;
    float cleanPercent = -1.0f, tailMs = -1.0f;
    juce::StringArray cases;
    juce::String dump;
};

bool parse (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        if ((a == "--without" || a == "--only") && i + 1 < argc)
        {
            // --only turns every other rule off, once, before the first rule named.
            const juce::String rule (argv[++i]);
            if (! juce::StringArray { "bleed", "ripple", "ring", "unplayed", "all" }.contains (rule))
                return false;
            auto& r = o.rules;
            const bool keep = a == "--only";
            if (keep && ! o.only)
                r = { false, false, false, false };
            o.only = o.only || keep;
            if (rule == "bleed" || rule == "all")    r.bleedAsHeard = keep;
            if (rule == "ripple" || rule == "all")   r.louderOnsetRearms = keep;
            if (rule == "ring" || rule == "all")     r.swellIsRing = keep;
            if (rule == "unplayed" || rule == "all") r.unplayedKeepsNone = keep;
        }
        else if (a == "--gated" && i + 1 < argc)
            o.gated = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (a == "--dump" && i + 1 < argc)
            o.dump = argv[++i];
        else if (a == "--list")
            o.list = true;
        else if (a == "--truth-hits")
            o.truthHits = true;
        else if (a == "--open-between-hits")
            o.openBetweenHits = true;
        else if (a == "--no-floor")
            o.noFloor = true;
        else if (a == "--no-clean")
            o.noClean = true;
        else if (a == "--clean" && i + 1 < argc)
            o.cleanPercent = juce::jlimit (0.0f, 100.0f, juce::String (argv[++i]).getFloatValue());
        else if (a == "--tail" && i + 1 < argc)
            o.tailMs = juce::jlimit (0.0f, 10000.0f, juce::String (argv[++i]).getFloatValue());
        else if (a == "--score")
            o.score = true;
        else if (a == "--plain-gate")
            o.plainGate = true;
        else if (a.startsWith ("--"))
            return false;
        else
            o.cases.add (a);
    }
    return ! o.cases.isEmpty();
}

/** Every own hit of the truth as a kept hit of the track. */
std::vector<quorble::Hit> trueHits (const std::string& track, double rate, const std::vector<TrueHit>& truth)
{
    std::vector<quorble::Hit> hits;
    for (const auto& t : truth)
        if (t.ownedBy (track))
        {
            quorble::Hit h;
            h.sample = std::llround (t.seconds * rate);
            hits.push_back (h);
        }
    return hits;
}

/** From the opening before each kept hit to the opening before the next, the
    gate stays fully open: what the gate's own closing (decay and tail) costs. */
void openBetweenHits (quorble::TrackOut& out)
{
    std::vector<long long> steps;
    for (const auto& h : out.hits)
        if (h.verdict == quorble::kept)
            steps.push_back (h.sample / out.step);
    std::sort (steps.begin(), steps.end());
    const auto n = (long long) out.gain.size();
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const long long to = i + 1 < steps.size() ? steps[i + 1] : n;
        for (long long k = std::max (0LL, steps[i]); k < std::min (to, n); ++k)
            out.gain[(size_t) k] = 1.0f;
    }
}

struct MemorySource : quorble::SampleSource
{
    const std::vector<float>& x;
    explicit MemorySource (const std::vector<float>& samples) : x (samples) {}

    bool read (long long start, int count, float* const* outputs) override
    {
        for (int i = 0; i < count; ++i)
        {
            const long long s = start + i;
            outputs[0][i] = s >= 0 && s < (long long) x.size() ? x[(size_t) s] : 0.0f;
        }
        return true;
    }
};

/** The track as playback gives it: cleaned by its plan while there is one,
    times the gate gain. */
std::vector<float> gate (const std::vector<float>& x, const quorble::TrackOut& out)
{
    std::vector<float> y (x.size());
    quorble::CleanApplier applier;
    MemorySource source (x);
    const bool cleans = out.plan.frameCount != 0 && ! out.plan.gains.empty();
    const auto count = (long long) x.size();
    constexpr int block = 4096;
    std::vector<float> gains (block);
    for (long long s = 0; s < count; s += block)
    {
        const int n = (int) std::min<long long> (block, count - s);
        float* into[] { y.data() + s };
        if (! cleans || ! applier.process (out.plan, &out.plan, source, 1, count, s, n, into))
            std::copy_n (x.data() + s, n, y.data() + s);
        quorble::gateGains (out, s, n, gains.data());
        for (int i = 0; i < n; ++i)
            y[(size_t) (s + i)] *= gains[(size_t) i];
    }
    return y;
}

/** The gate's gain at every sample of the track. */
std::vector<float> gateCurve (const quorble::TrackOut& out, long long count)
{
    std::vector<float> g ((size_t) count);
    constexpr int block = 4096;
    for (long long s = 0; s < count; s += block)
        quorble::gateGains (out, s, (int) std::min<long long> (block, count - s), g.data() + s);
    return g;
}

double db (double ratio) { return 10.0 * std::log10 (std::max (ratio, 1e-20)); }

/** A gated track against its clean stem: the SDR of the output and of the
    ungated mic (as the corpus's scorer takes them, with no lag to remove:
    the gate adds none), the drum lost (the stem's energy that the stem put
    through the same plan and gate misses, dB of the stem), the bleed left
    while the gate is at least half open (the bleed put through them against
    the bleed there, dB) and the output where the drum is silent against the
    mic there (the scorer's "bleed left"). */
struct GateScore
{
    double sdr = 0, mixSdr = 0, drumLost = 0, bleedOpen = 0, bleedSilent = 0;
};

GateScore scoreGate (const std::vector<float>& mix, const std::vector<float>& clean, const quorble::TrackOut& out)
{
    const size_t n = std::min (mix.size(), clean.size());
    std::vector<float> x (mix.begin(), mix.begin() + (long) n), c (clean.begin(), clean.begin() + (long) n), b (n);
    for (size_t i = 0; i < n; ++i)
        b[i] = x[i] - c[i];
    const auto y = gate (x, out), d = gate (c, out), bg = gate (b, out);
    const auto g = gateCurve (out, (long long) n);

    // The scorer's silence: the stem's power over 10 ms below -70 dB of its peak.
    constexpr long long half = 220;
    double peak = 0.0;
    for (float v : c)
        peak = std::max (peak, (double) v * v);
    std::vector<double> sum (n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        sum[i + 1] = sum[i] + (double) c[i] * c[i];

    double drum = 0, error = 0, mixError = 0, lost = 0, bleedIn = 0, bleedOut = 0, silentIn = 0, silentOut = 0;
    for (size_t i = 0; i < n; ++i)
    {
        drum += (double) c[i] * c[i];
        error += ((double) y[i] - c[i]) * ((double) y[i] - c[i]);
        mixError += (double) b[i] * b[i];
        lost += ((double) d[i] - c[i]) * ((double) d[i] - c[i]);
        if (g[i] >= 0.5f)
        {
            bleedIn += (double) b[i] * b[i];
            bleedOut += (double) bg[i] * bg[i];
        }
        const long long from = std::max (0LL, (long long) i - half), to = std::min ((long long) n, (long long) i + half + 1);
        if ((sum[(size_t) to] - sum[(size_t) from]) / 441.0 <= peak * 1e-7)
        {
            silentIn += (double) x[i] * x[i];
            silentOut += (double) y[i] * y[i];
        }
    }
    GateScore s;
    s.sdr = db (drum / std::max (error, 1e-20));
    s.mixSdr = db (drum / std::max (mixError, 1e-20));
    s.drumLost = db (lost / std::max (drum, 1e-20));
    s.bleedOpen = db (bleedOut / std::max (bleedIn, 1e-20));
    s.bleedSilent = db (silentOut / std::max (silentIn, 1e-20));
    return s;
}

/** The loudest bleed in a track, dBFS: the largest peak of the hits it does
    not own, from truth.csv's peak_db_<Track> column (-200 without one). */
double loudestBleedDb (const juce::File& truthFile, const std::string& track)
{
    juce::StringArray lines;
    lines.addLines (truthFile.loadFileAsString());
    if (lines.isEmpty())
        return -200.0;
    juce::StringArray header;
    header.addTokens (lines[0], ",", {});
    const int peak = header.indexOf ("peak_db_" + juce::String (track)), owners = header.indexOf ("tracks");
    double loudest = -200.0;
    for (int i = 1; i < lines.size() && peak >= 0 && owners >= 0; ++i)
    {
        juce::StringArray f;
        f.addTokens (lines[i], ",", {});
        if (f.size() <= std::max (peak, owners))
            continue;
        juce::StringArray own;
        own.addTokens (f[owners], ";", {});
        if (! own.contains (juce::String (track)))
            loudest = std::max (loudest, f[peak].getDoubleValue());
    }
    return loudest;
}

/** What a session made from a render adds to the track's levels, dB: the
    trim on every track and the track's own gain, from render.json's
    "session" ({"trim": dB, "gain": ["TRACK=dB", ...]}); 0 for a plain render.
    truth.csv's peak columns are the render's, so a session's levels are
    theirs moved by this. */
double sessionGainDb (const juce::File& folder, const std::string& track)
{
    const auto session = juce::JSON::parse (folder.getChildFile ("render.json")).getProperty ("session", {});
    double gainDb = session.getProperty ("trim", 0.0);
    if (const auto* gains = session.getProperty ("gain", {}).getArray())
        for (const auto& g : *gains)
            if (g.toString().upToLastOccurrenceOf ("=", false, false) == juce::String (track))
                gainDb += g.toString().fromLastOccurrenceOf ("=", false, false).getDoubleValue();
    return gainDb;
}

/** A plain gate, as an engineer sets one by hand: open while the signal's
    peak (held for 5 ms, so it does not chatter inside a cycle) is above the
    threshold, reaching full gain within about 1 ms, falling to 40 dB of
    reduction over about 200 ms once it is below. One gain per sample, no
    clean plan. */
quorble::TrackOut plainGate (const std::vector<float>& x, double rate, double thresholdDb)
{
    quorble::TrackOut out;
    out.sampleRate = rate;
    out.step = 1;
    out.floorGain = 0.01f;
    out.gain.resize (x.size());
    const double threshold = std::pow (10.0, thresholdDb / 20.0);
    const double detectorFall = std::exp (-1.0 / (0.005 * rate));
    const double attack = 1.0 - std::exp (-1.0 / (0.001 * rate / 5.0)); // ~1 ms to full gain
    const double release = 1.0 - std::exp (-1.0 / (0.2 * rate / 5.0));  // ~200 ms down to the floor
    double detector = 0.0, g = out.floorGain;
    for (size_t i = 0; i < x.size(); ++i)
    {
        detector = std::max ((double) std::abs (x[i]), detector * detectorFall);
        const bool open = detector > threshold;
        g += ((open ? 1.0 : (double) out.floorGain) - g) * (open ? attack : release);
        out.gain[i] = (float) g;
    }
    return out;
}

bool writeWav (const juce::File& file, const std::vector<float>& y, double rate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channels[] { y.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) y.size());
}
} // namespace

HUSHLING_BENCHMARK (hits, "why each hit was missed or kept, against a case's truth (hits --help for the options)")
{
    Options o;
    if (! parse (argc, argv, o))
    {
        std::printf ("usage: hushling_bench hits [--without|--only bleed|ripple|ring|unplayed|all]... [--list] [--dump TRACK] [--gated DIR]\n"
                     "                           [--truth-hits] [--open-between-hits] [--no-floor] [--no-clean] [--clean P] [--tail MS] [--score]\n"
                     "                           [--plain-gate]\n"
                     "                           CASE_FOLDER...\n");
        return argc > 1 && juce::String (argv[1]) == "--help" ? 0 : 2;
    }

    for (const auto& c : o.cases)
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (c);
        Take take;
        take.what = folder.getFileName();
        if (! readCase (folder, take))
        {
            std::printf ("%s: no readable tracks, skipped\n", c.toRawUTF8());
            continue;
        }
        const auto truth = readTruth (folder.getChildFile ("truth.csv"));
        auto tracks = take.tracks();
        for (auto& t : tracks)
        {
            if (o.noFloor)
                t.settings.depthDb = 400.0f;
            if (o.tailMs >= 0.0f)
                t.settings.tailMs = o.tailMs;
            if (o.cleanPercent >= 0.0f)
                t.settings.cleanPercent = o.cleanPercent;
            if (o.noClean)
                t.settings.cleanPercent = 0.0f;
        }
        auto result = quorble::analyse (tracks, {}, {}, {}, {}, o.rules);

        for (size_t i = 0; i < result.size(); ++i)
        {
            auto& out = result[i];
            const auto score = scoreHits (take.names[i], out, take.rate, truth);
            printHitScore (take.what, take.names[i], out, score);
            if (o.list)
                listHitScore (out, take.rate, score);
            if (o.dump == juce::String (take.names[i]))
                for (const auto& h : out.hits)
                    std::printf ("      %.4f s verdict %d level %.1f rel %.1f other %.1f shape %.1f\n", (double) h.sample / take.rate,
                                 (int) h.verdict, h.levelDb, h.relDb, h.otherDb, h.shapeDist);
            if (o.gated == juce::File())
                continue;
            if (o.truthHits)
            {
                out.hits = trueHits (take.names[i], take.rate, truth);
                const auto& t = tracks[i];
                const auto signals = quorble::detail::measure (t.samples, t.count, t.sampleRate, out.pitchHz);
                quorble::finishTrack (t, out, signals, {});
            }
            if (o.openBetweenHits)
                openBetweenHits (out);
            double thresholdDb = 0.0;
            if (o.plainGate)
            {
                thresholdDb = loudestBleedDb (folder.getChildFile ("truth.csv"), take.names[i])
                              + sessionGainDb (folder, take.names[i]) + 1.0;
                out = plainGate (take.samples[i], take.rate, thresholdDb);
            }
            if (o.score)
            {
                juce::AudioBuffer<float> stem;
                double rate = 0.0;
                if (readCorpusTrack (folder, take.names[i].c_str(), stem, rate, "clean") && stem.getNumChannels() > 0)
                {
                    const std::vector<float> c (stem.getReadPointer (0), stem.getReadPointer (0) + stem.getNumSamples());
                    const auto g = scoreGate (take.samples[i], c, out);
                    if (o.plainGate)
                        std::printf ("plain case=%s track=\"%s\" threshold=%.1f sdr=%.2f mix_sdr=%.2f drum_lost=%.2f "
                                     "bleed_open=%.2f bleed_silent=%.2f\n", take.what.toRawUTF8(), take.names[i].c_str(),
                                     thresholdDb, g.sdr, g.mixSdr, g.drumLost, g.bleedOpen, g.bleedSilent);
                    else
                        std::printf ("gate case=%s track=\"%s\" clean=%.0f sdr=%.2f mix_sdr=%.2f drum_lost=%.2f bleed_open=%.2f "
                                     "bleed_silent=%.2f\n", take.what.toRawUTF8(), take.names[i].c_str(),
                                     (double) tracks[i].settings.cleanPercent, g.sdr, g.mixSdr, g.drumLost, g.bleedOpen,
                                     g.bleedSilent);
                }
            }
            const auto file = o.gated.getChildFile (take.what).getChildFile (juce::String (take.names[i]) + ".wav");
            if (! writeWav (file, gate (take.samples[i], out), take.rate))
            {
                std::printf ("could not write %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }
        }
    }
    return 0;
}
