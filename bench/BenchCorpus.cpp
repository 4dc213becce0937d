/*
 * Loads recorded drum takes with their lists of true hits, and scores an analysis against them. A
 * case folder is read into a `Take`, which then hands its tracks to the analysis with settings
 * guessed from their names. Scoring matches a track's kept hits with the true hits it owns, then
 * finds a reason for each miss and a source for each false hit. The printing functions turn that
 * score into text, and the detailed list needs the same track result that was scored, because the
 * score refers to hits by index.
 */
#include "BenchCorpus.h"

#include "ara/QuorbleDocumentController.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <map>

// The first candidate that contains groove/mix wins, in the order argument, environment variable,
// working directory, executable. A given folder that fails this test is passed over without a
// message and the search goes on. Relative paths start at the working directory, and an empty
// `File` means that nothing was found.
juce::File findCorpus (const juce::String& given)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    juce::Array<juce::File> candidates;
    if (given.isNotEmpty())
        candidates.add (here.getChildFile (given));
    const auto env = juce::SystemStats::getEnvironmentVariable ("HUSHLING_CORPUS", {});
    if (env.isNotEmpty())
        candidates.add (here.getChildFile (env));
    candidates.add (here.getChildFile ("../shared/corpus"));
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // Climbs three folders and looks beside the last one: /w/p/build/bench/tool leads to /w/p and
    // so to /w/shared/corpus.
    candidates.add (exe.getParentDirectory().getParentDirectory().getParentDirectory().getSiblingFile ("shared/corpus"));

    for (const auto& f : candidates)
        if (f.getChildFile ("groove/mix").isDirectory())
            return f;
    return {};
}

// The returned tracks point into this take's sample vectors, so the take must outlive them and its
// samples must not be resized meanwhile.
std::vector<quorble::TrackIn> Take::tracks() const
{
    std::vector<quorble::TrackIn> t;
    std::vector<std::pair<std::string, quorble::Settings>> named;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        quorble::TrackIn in;
        in.id = names[i];
        in.settings = quorble::defaultSettings (quorbleara::guessDrum (names[i]));
        in.samples = samples[i].data();
        in.count = (long long) samples[i].size();
        in.sampleRate = rate;
        t.push_back (in);
        named.emplace_back (in.id, in.settings);
    }
    // The snare bottom follows its top, as the document pairs them.
    const auto tops = quorbleara::snareTopsOf (named);
    // `tops` holds for each track the index of its top, or a negative number for none. `named` was
    // filled in the same order as `t`, so the index fits both. If entry 2 holds 1, track 2 gets
    // the id of track 1.
    for (size_t i = 0; i < t.size(); ++i)
        if (tops[i] >= 0)
            t[i].snareTop = t[(size_t) tops[i]].id;
    return t;
}

// Adds up the lengths of all tracks, so six tracks of 60 s give 360 and not 60.
double Take::trackSeconds() const
{
    double s = 0.0;
    for (const auto& x : samples)
        s += (double) x.size() / rate;
    return s;
}

// Each name serves as the file name without its extension, as the track's id and as the owner name
// looked up in the truth list, so the spelling must agree in all three places.
const char* const corpusTracks[7] { "Kick In", "Snare Top", "Snare Bottom", "Tom 1", "Tom 2", "Tom 3", "Floor Tom" };

// When no reader can be made for the file, `buffer` and `rate` are left as they were.
bool readCorpusTrack (const juce::File& folder, const char* name, juce::AudioBuffer<float>& buffer, double& rate,
                      const char* subfolder)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto file = folder.getChildFile (subfolder).getChildFile (juce::String (name) + ".flac");
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    return true;
}

// Appends to `take`, so pass an empty one. Unreadable tracks are left out, which means that an
// index into the take need not match `corpusTracks`. Each track read overwrites the rate, so all
// files of a case must share one.
bool readCase (const juce::File& folder, Take& take)
{
    for (const char* name : corpusTracks)
    {
        juce::AudioBuffer<float> buffer;
        if (! readCorpusTrack (folder, name, buffer, take.rate))
            continue;
        std::vector<float> mono ((size_t) buffer.getNumSamples(), 0.0f);
        // Mixes down to the mean of the channels: 0.4 and 0.2 give 0.3.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                mono[(size_t) i] += buffer.getSample (c, i) / (float) buffer.getNumChannels();
        take.names.push_back (name);
        take.samples.push_back (std::move (mono));
    }
    return ! take.samples.empty();
}

bool TrueHit::ownedBy (const std::string& track) const
{
    // Compares whole names, so a hit owned by "Tom 1;Floor Tom" belongs to "Tom 1" but not to
    // "Tom".
    return juce::StringArray::fromTokens (juce::String (owners), ";", {}).contains (juce::String (track));
}

std::vector<TrueHit> readTruth (const juce::File& file)
{
    std::vector<TrueHit> truth;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    if (lines.isEmpty())
        return truth;
    juce::StringArray header;
    header.addTokens (lines[0], ",", {});
    // Columns are found by their header names, so their order is free and others may stand between
    // them.
    const int time = header.indexOf ("time_s"), instrument = header.indexOf ("instrument"), tracks = header.indexOf ("tracks");
    for (int i = 1; i < lines.size(); ++i)
    {
        juce::StringArray f;
        f.addTokens (lines[i], ",", {});
        // Drops blank and short rows. With the columns at 0, 1 and 2 a row needs at least three
        // fields.
        if (f.size() <= std::max ({ time, instrument, tracks }))
            continue;
        truth.push_back ({ f[time].getDoubleValue(), f[instrument].toStdString(), f[tracks].toStdString() });
    }
    return truth;
}

double HitScore::f() const
{
    const double p = precision(), r = recall();
    // The harmonic mean: 0.8 and 0.5 give about 0.615. The test avoids dividing zero by zero when
    // nothing was found.
    return p + r > 0.0 ? 2.0 * p * r / (p + r) : 0.0;
}

HitScore scoreHits (const std::string& track, const quorble::TrackOut& out, double rate, const std::vector<TrueHit>& truth)
{
    // A kept hit within 25 ms can match an own hit. The wider 30 ms only serves to name the source
    // of a false hit.
    constexpr double tolerance = 0.025, played = 0.030;
    HitScore score;

    std::vector<double> own, kept;
    for (const auto& t : truth)
        if (t.ownedBy (track))
            own.push_back (t.seconds);
    std::vector<double> all;                // every hit of the track, any verdict
    for (const auto& h : out.hits)
    {
        ++score.verdicts[std::clamp ((int) h.verdict, 0, 3)];
        // `all` runs parallel to `out.hits`, so one index serves both. `kept` receives the very
        // same double, which is why the exact comparisons further down can find a kept hit again.
        all.push_back ((double) h.sample / rate);
        if (h.verdict == quorble::kept)
            kept.push_back (all.back());
    }
    score.owned = (int) own.size();
    score.kept = (int) kept.size();

    // One to one, as the corpus's scorer matches: each own hit takes the
    // nearest kept hit not yet taken.
    std::vector<char> keptUsed (kept.size(), 0), hitUsed (all.size(), 0), ownFound (own.size(), 0);
    // Returns the index of the closest unused time, or -1 when none lies within the limit. On a
    // tie the earlier entry stays.
    const auto nearestFree = [] (const std::vector<double>& times, const std::vector<char>& used, double at, double within)
    {
        long best = -1;
        for (size_t k = 0; k < times.size(); ++k)
            if (! used[k] && std::abs (times[k] - at) <= within
                && (best < 0 || std::abs (times[k] - at) < std::abs (times[(size_t) best] - at)))
                best = (long) k;
        return best;
    };
    // Own hits choose in the order of the truth list. With own hits at 1.000 and 1.020 and one
    // kept hit at 1.015, the first takes it and the second counts as missed, although it is
    // nearer.
    for (size_t i = 0; i < own.size(); ++i)
    {
        const long k = nearestFree (kept, keptUsed, own[i], tolerance);
        if (k < 0)
            continue;
        keptUsed[(size_t) k] = 1;
        ownFound[i] = 1;
        ++score.found;
        // Marks the same hit as used in `all`, so that the next pass cannot offer it as the reason
        // for another miss.
        for (size_t h = 0; h < all.size(); ++h)
            if (all[h] == kept[(size_t) k] && out.hits[h].verdict == quorble::kept && ! hitUsed[h])
            {
                hitUsed[h] = 1;
                break;
            }
    }

    // Runs after all matches are made, so it sees only the hits left over. An own hit at 2.000
    // with a too quiet hit at 2.010 counts as missed for being quiet. Each miss adds to exactly
    // one of the four counters, so they sum to owned minus found.
    for (size_t i = 0; i < own.size(); ++i)
    {
        if (ownFound[i])
            continue;
        const long h = nearestFree (all, hitUsed, own[i], tolerance);
        const int verdict = h < 0 ? -1 : (int) out.hits[(size_t) h].verdict;
        if (h >= 0)
            hitUsed[(size_t) h] = 1;
        score.missed.emplace_back (own[i], h);
        switch (verdict)
        {
            case quorble::louderElsewhere: ++score.missedLouder; break;
            case quorble::tooQuiet:        ++score.missedQuiet; break;
            case quorble::notThisDrum:     ++score.missedShape; break;
            default:                       ++score.missedNone; break; // none, or a kept hit another own hit took
        }
    }

    std::map<std::string, int> from;
    for (size_t k = 0; k < kept.size(); ++k)
    {
        if (keptUsed[k])
            continue;
        // Searches the hits of all instruments, not only the track's own, to learn what sounded at
        // that moment.
        const TrueHit* nearest = nullptr;
        for (const auto& t : truth)
            if (std::abs (t.seconds - kept[k]) <= played
                && (nearest == nullptr || std::abs (t.seconds - kept[k]) < std::abs (nearest->seconds - kept[k])))
                nearest = &t;
        // No true hit nearby gives "ring". A nearest hit that the track owns gives "own", as for a
        // kept hit 28 ms away or a second one beside a match. Otherwise the instrument is named.
        const auto what = nearest == nullptr ? std::string ("ring") : nearest->ownedBy (track) ? std::string ("own") : nearest->instrument;
        ++from[what];
        for (size_t h = 0; h < all.size(); ++h)
            if (all[h] == kept[k] && out.hits[h].verdict == quorble::kept)
                score.falseHits.emplace_back (h, what);
    }
    score.falseFrom.assign (from.begin(), from.end());
    return score;
}

// Prints one line of key=value pairs per track, and a second, shorter one only if something was
// missed or falsely kept.
void printHitScore (const juce::String& what, const std::string& track, const quorble::TrackOut& out, const HitScore& s)
{
    int falseHits = 0;
    juce::String from;
    for (const auto& [instrument, n] : s.falseFrom)
    {
        falseHits += n;
        from << instrument << " " << n << ", ";
    }
    std::printf ("hits case=\"%s\" track=\"%s\" pitch=%.1f ref=%.1f owned=%d kept=%d found=%d P=%.3f R=%.3f F=%.3f"
                 " quiet=%d louder=%d shape=%d missed_louder=%d missed_quiet=%d missed_shape=%d missed_none=%d false=%d"
                 " false_from=\"%s\"\n",
                 what.toRawUTF8(), track.c_str(), out.pitchHz, out.refDb, s.owned, s.kept, s.found, s.precision(), s.recall(),
                 s.f(), s.verdicts[quorble::tooQuiet], s.verdicts[quorble::louderElsewhere], s.verdicts[quorble::notThisDrum],
                 s.missedLouder, s.missedQuiet, s.missedShape, s.missedNone, falseHits,
                 from.dropLastCharacters (2).toRawUTF8());
    if (s.found < s.owned || falseHits > 0)
        std::printf ("    %-12s missed %d: louder %d, quiet %d, shape %d, none %d;  false %d%s%s\n", track.c_str(),
                     s.owned - s.found, s.missedLouder, s.missedQuiet, s.missedShape, s.missedNone, falseHits,
                     falseHits > 0 ? " from: " : "", from.dropLastCharacters (2).toRawUTF8());
}

void listHitScore (const quorble::TrackOut& out, double rate, const HitScore& s)
{
    // Indexed by the verdict's number, so the order must follow the values of the enum.
    const char* words[] = { "kept", "quiet", "louder", "shape" };
    const auto describe = [&] (const quorble::Hit& h)
    {
        return juce::String::formatted ("%.3f s %s level %.1f rel %.1f other %.1f shape %.1f", (double) h.sample / rate,
                                        words[std::clamp ((int) h.verdict, 0, 3)], h.levelDb, h.relDb, h.otherDb, h.shapeDist);
    };
    // An index of -1 means that no free hit lay near. The temporary string behind `toRawUTF8`
    // lives until the `printf` call has finished.
    for (const auto& [seconds, h] : s.missed)
        std::printf ("      missed %.3f s: %s\n", seconds, h < 0 ? "no hit" : describe (out.hits[(size_t) h]).toRawUTF8());
    for (const auto& [h, what] : s.falseHits)
        std::printf ("      false  %s (%s)\n", describe (out.hits[h]).toRawUTF8(), what.c_str());
}
