// A busy, careless host, for a bounded time and in a seeded random order: it
// adds, moves, resizes and removes regions and sources, changes settings,
// listen, solo and bypass, stores and restores archives and state chunks,
// switches sample access and opens and closes edit brackets, while the
// instances' renderers play blocks on the host's audio thread without pause
// and analyses start and are dropped. Afterwards the last settings written
// are what the archive and the state chunks give back, and nothing the
// renderers played was garbage: no NaN or infinity, nothing louder than the
// regions they play could make.
//
// HUSHLING_STRESS_SECONDS sets the time (10 s by default), HUSHLING_STRESS_SEED
// the order (a fixed seed by default; the seed is printed on failure).
#include "render/QuorblePlaybackRenderer.h"
#include "shell/PluginProcessor.h"
#include "shell/StateChunk.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

using namespace testing_support;
using quorble::Settings;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

int envInt (const char* name, int otherwise)
{
    if (const char* v = std::getenv (name))
        return std::atoi (v);
    return otherwise;
}

struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

/** Drum-like audio: decaying tone bursts every half second over faint
    noise, peak `peak`. */
juce::AudioBuffer<float> drumTrack (int channels, int samples, double sampleRate, double toneHz, unsigned seed,
                                    float peak)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> n (-1.0f, 1.0f);
    juce::AudioBuffer<float> b (channels, samples);
    const int every = (int) (sampleRate / 2);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            const int t = i % every;
            const double env = std::exp (-t / (0.04 * sampleRate));
            const float v = (float) (0.9 * env * std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * t / sampleRate))
                          + 0.02f * n (random);
            b.setSample (c, i, juce::jlimit (-1.0f, 1.0f, v) * peak);
        }
    return b;
}

/** One host track the test plays with: its source, modification, sequence
    and the regions it made. */
struct HostTrack
{
    juce::String name;
    int order = 0;
    arahost::HostAudioSource* source = nullptr;
    arahost::HostAudioModification* modification = nullptr;
    arahost::HostRegionSequence* sequence = nullptr;
    std::vector<arahost::HostPlaybackRegion*> regions;
    double seconds = 0.0;
    bool accessOn = true;
};

/** What the renderers played, checked on the audio thread as it comes. */
struct OutputWatch
{
    std::atomic<long long> blocks { 0 };
    std::atomic<long long> nonFinite { 0 };
    std::atomic<long long> tooLoud { 0 };
    std::atomic<long long> nonSilent { 0 };
    std::atomic<float> loudest { 0.0f };
};

bool sameSettings (const Settings& a, const Settings& b)
{
    return a.drum == b.drum && a.focusHz == b.focusHz && a.sensitivityDb == b.sensitivityDb && a.tailMs == b.tailMs
        && a.depthDb == b.depthDb && a.cleanPercent == b.cleanPercent;
}

std::string describe (const Settings& s)
{
    return std::to_string ((int) s.drum) + " " + std::to_string (s.focusHz) + " " + std::to_string (s.sensitivityDb) + " "
         + std::to_string (s.tailMs) + " " + std::to_string (s.depthDb) + " " + std::to_string (s.cleanPercent);
}
} // namespace

TEST (BusyHost, SurvivesAndKeepsTheLastSettings)
{
    const int seconds = std::max (1, envInt ("HUSHLING_STRESS_SECONDS", 10));
    const unsigned seed = (unsigned) envInt ("HUSHLING_STRESS_SEED", 20261216);
    SCOPED_TRACE ("seed " + std::to_string (seed) + ", " + std::to_string (seconds) + " s");
    std::mt19937 random (seed);
    auto chance = [&random] (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p; };
    auto pick = [&random] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (random); };
    auto between = [&random] (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (random); };

    // Every source peaks at 0.5: a renderer plays at most its regions' sum.
    constexpr float sourcePeak = 0.5f;

    std::vector<std::unique_ptr<QuorbleProcessor>> processors;
    std::vector<std::unique_ptr<FixedPlayHead>> heads;
    Document doc;
    auto& host = doc.host;

    std::vector<HostTrack> tracks;
    int nextOrder = 0;
    auto addTrack = [&]
    {
        static const char* names[] = { "Kick In", "Snare Top", "Snare Bottom", "Tom 1", "Floor Tom", "Kick Out" };
        HostTrack t;
        t.name = names[nextOrder % 6];
        // Two live tracks of one name are numbered apart, and renumbered as
        // they come and go, which the settings model here does not follow
        // (the DAW edit tests cover it): names stay distinct.
        if (std::any_of (tracks.begin(), tracks.end(), [&t] (const HostTrack& other) { return other.name == t.name; }))
            t.name << " " << nextOrder;
        t.order = nextOrder++;
        // Now and then a source at another rate: its regions play silence.
        const double sourceRate = chance (0.15) ? 44100.0 : rate;
        t.seconds = between (1.0, 3.0);
        const auto samples = drumTrack (1 + pick (2), (int) (t.seconds * sourceRate), sourceRate, between (60.0, 300.0),
                                        (unsigned) random(), sourcePeak);
        const arahost::ScriptedHost::EditScope edit (host);
        t.source = host.addSource (t.name + ".wav", samples, sourceRate, true);
        t.modification = host.addModification (t.source);
        t.sequence = host.addSequence (t.name, t.order);
        t.regions.push_back (host.addRegion (t.modification, t.sequence, between (0.0, 2.0), t.seconds, 0.0, t.seconds));
        tracks.push_back (t);
    };
    for (int i = 0; i < 4; ++i)
        addTrack();

    // Three instances, bound for the whole run: two real-time, one offline.
    for (int i = 0; i < 3; ++i)
    {
        processors.push_back (std::make_unique<QuorbleProcessor>());
        heads.push_back (std::make_unique<FixedPlayHead>());
        auto& p = *processors.back();
        ASSERT_TRUE (host.bind (p));
        p.setPlayHead (heads.back().get());
        p.setNonRealtime (i == 2);
        host.prepare (p, rate, blockSize);
        host.assignRegion (p, tracks[(size_t) i].regions.front());
    }
    std::vector<std::vector<arahost::HostPlaybackRegion*>> assigned (processors.size());
    for (size_t i = 0; i < processors.size(); ++i)
        assigned[i].push_back (tracks[i].regions.front());
    // Regions per instance, for the audio thread's loudness bound.
    std::vector<std::atomic<int>> regionCounts (processors.size());
    auto countRegions = [&]
    {
        for (size_t i = 0; i < processors.size(); ++i)
            regionCounts[i] = (int) assigned[i].size();
    };
    countRegions();

    // The audio side: a thread that keeps the host's audio thread playing
    // blocks of every instance, with the transport running, looping and
    // stopping now and then.
    OutputWatch watch;
    std::atomic<bool> stop { false };
    std::thread audioDriver ([&]
    {
        std::vector<juce::AudioBuffer<float>> buffers (processors.size(), juce::AudioBuffer<float> (2, blockSize));
        juce::MidiBuffer midi;
        long long position = 0;
        long long k = 0;
        while (! stop.load())
        {
            host.runOnAudioThread ([&]
            {
                for (size_t i = 0; i < processors.size(); ++i)
                {
                    auto& b = buffers[i];
                    heads[i]->info.setTimeInSamples (position);
                    heads[i]->info.setIsPlaying (k % 500 < 450);
                    for (int c = 0; c < b.getNumChannels(); ++c)
                        juce::FloatVectorOperations::fill (b.getWritePointer (c), 7.0f, b.getNumSamples());
                    processors[i]->processBlock (b, midi);

                    const float bound = sourcePeak * (float) std::max (1, regionCounts[i].load()) * 1.5f + 1e-6f;
                    for (int c = 0; c < b.getNumChannels(); ++c)
                    {
                        const float* x = b.getReadPointer (c);
                        for (int j = 0; j < b.getNumSamples(); ++j)
                        {
                            if (! std::isfinite (x[j]))
                                watch.nonFinite.fetch_add (1);
                            else if (std::abs (x[j]) > bound)
                                watch.tooLoud.fetch_add (1);
                            else if (x[j] != 0.0f)
                                watch.nonSilent.fetch_add (1);
                            if (std::isfinite (x[j]) && std::abs (x[j]) > watch.loudest.load())
                                watch.loudest.store (std::abs (x[j]));
                        }
                    }
                }
            });
            watch.blocks.fetch_add (1);
            ++k;
            position = (k % 700 == 699) ? 0 : position + blockSize; // a loop back to the start
            std::this_thread::yield();
        }
    });

    // The message side: what the host and the user do, at random.
    std::map<std::string, Settings> written;                        // last settings per track key
    std::vector<std::pair<arahost::DocumentArchive, std::map<std::string, Settings>>> archives;
    std::vector<std::pair<juce::MemoryBlock, std::string>> chunks;  // a state chunk and its track key
    long long actions = 0, restores = 0, analysesStarted = 0, published = 0;
    int lastGeneration = doc.controller.generation.load();

    auto randomSettings = [&]
    {
        Settings s;
        s.drum = quorble::clampDrum (pick (4));
        s.focusHz = chance (0.5) ? 0.0f : (float) between (40.0, 400.0);
        s.sensitivityDb = (float) between (0.0, 48.0);
        s.tailMs = (float) between (20.0, 2000.0);
        s.depthDb = (float) between (0.0, 60.0);
        s.cleanPercent = (float) between (0.0, 100.0);
        return s;
    };
    auto anyRegion = [&]() -> std::pair<HostTrack*, arahost::HostPlaybackRegion*>
    {
        std::vector<std::pair<HostTrack*, arahost::HostPlaybackRegion*>> all;
        for (auto& t : tracks)
            for (auto* r : t.regions)
                all.emplace_back (&t, r);
        if (all.empty())
            return { nullptr, nullptr };
        return all[(size_t) pick ((int) all.size())];
    };
    auto forgetRegion = [&] (arahost::HostPlaybackRegion* r)
    {
        for (auto& a : assigned)
            a.erase (std::remove (a.begin(), a.end(), r), a.end());
    };

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (seconds * 1000);
    while (juce::Time::getMillisecondCounter() < end)
    {
        ++actions;
        auto& p = *processors[(size_t) pick ((int) processors.size())];
        switch (pick (17))
        {
            case 0: // a new source with a region
                if (tracks.size() < 8)
                    addTrack();
                break;
            case 1: // a source removed with all it has
                if (tracks.size() > 2)
                {
                    const auto i = (size_t) pick ((int) tracks.size());
                    for (auto* r : tracks[i].regions)
                        forgetRegion (r);
                    countRegions();
                    host.removeSource (tracks[i].source);
                    tracks.erase (tracks.begin() + (long) i);
                }
                break;
            case 2: // a region moved
                if (auto [t, r] = anyRegion(); r != nullptr)
                    host.moveRegion (r, between (0.0, 4.0));
                break;
            case 3: // a region resized: longer or shorter than its audio
                if (auto [t, r] = anyRegion(); r != nullptr)
                {
                    arahost::PlaybackRegionProperties props;
                    props.startInPlaybackTime = between (0.0, 3.0);
                    props.durationInPlaybackTime = between (0.05, 2.0 * t->seconds);
                    props.startInModificationTime = between (0.0, t->seconds * 0.8);
                    props.durationInModificationTime = props.durationInPlaybackTime;
                    props.name = t->name.toStdString();
                    props.regionSequence = t->sequence;
                    host.updateRegion (r, props);
                }
                break;
            case 4: // a region added to a track, maybe given to an instance
            {
                auto& t = tracks[(size_t) pick ((int) tracks.size())];
                if (t.regions.size() < 3)
                {
                    t.regions.push_back (host.addRegion (t.modification, t.sequence, between (0.0, 4.0), t.seconds * 0.5,
                                                         between (0.0, t.seconds * 0.5), t.seconds * 0.5));
                    if (chance (0.5))
                    {
                        const auto i = (size_t) pick ((int) processors.size());
                        assigned[i].push_back (t.regions.back());
                        countRegions();
                        host.assignRegion (*processors[i], t.regions.back());
                    }
                }
                break;
            }
            case 5: // a region removed
                if (auto [t, r] = anyRegion(); r != nullptr)
                {
                    forgetRegion (r);
                    countRegions();
                    host.removeRegion (r);
                    t->regions.erase (std::remove (t->regions.begin(), t->regions.end(), r), t->regions.end());
                }
                break;
            case 6: // a region taken from or given to an instance
                if (auto [t, r] = anyRegion(); r != nullptr)
                {
                    const auto i = (size_t) pick ((int) processors.size());
                    auto& a = assigned[i];
                    if (std::find (a.begin(), a.end(), r) != a.end())
                    {
                        host.unassignRegion (*processors[i], r);
                        a.erase (std::remove (a.begin(), a.end(), r), a.end());
                    }
                    else
                    {
                        a.push_back (r);
                        countRegions();
                        host.assignRegion (*processors[i], r);
                    }
                    countRegions();
                }
                break;
            case 7: // settings of the instance's track, or of any track
            {
                const auto mine = p.mine().id;
                const auto id = (! mine.empty() && chance (0.7)) ? mine
                              : quorbleara::trackKey (quorbleara::cleanTrackName (tracks[(size_t) pick ((int) tracks.size())].name.toStdString()), pick (8));
                const auto s = randomSettings();
                p.setSettings (id, s);
                written[id] = s;
                break;
            }
            case 8: // listen, solo, bypass
                if (chance (0.4))
                    p.setListen (chance (0.5));
                else if (chance (0.5))
                    p.setSolo (chance (0.5) ? p.mine().id : std::string());
                else
                    p.setBypassed (! p.isBypassed());
                break;
            case 9: // the host saves the project
            {
                bool ok = false;
                auto archive = host.storeArchive (&ok);
                ASSERT_TRUE (ok);
                archives.emplace_back (std::move (archive), written);
                juce::MemoryBlock chunk;
                p.getStateInformation (chunk);
                chunks.emplace_back (std::move (chunk), p.mine().id);
                break;
            }
            case 10: // the host restores an earlier save: its tracks take their settings then, others keep theirs
                if (! archives.empty())
                {
                    const auto& [archive, settingsThen] = archives[(size_t) pick ((int) archives.size())];
                    ASSERT_TRUE (host.restoreArchive (archive));
                    for (const auto& [id, s] : settingsThen)
                        written[id] = s;
                    ++restores;
                }
                break;
            case 11: // an instance gets an earlier state chunk back
                if (! chunks.empty())
                {
                    const auto& [chunk, id] = chunks[(size_t) pick ((int) chunks.size())];
                    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
                    p.timerCallback(); // hands it over: it only fills a track the document has nothing for
                    if (! id.empty() && written.count (id) == 0)
                        if (const auto c = StateChunk::read (chunk.getData(), (int) chunk.getSize()); c && c->track)
                            written[id] = c->track->settings;
                }
                break;
            case 12: // sample access off and on
            {
                auto& t = tracks[(size_t) pick ((int) tracks.size())];
                t.accessOn = ! t.accessOn;
                host.enableSampleAccess (t.source, t.accessOn);
                break;
            }
            case 13: // a long edit: several changes in one bracket, audio running meanwhile
            {
                const arahost::ScriptedHost::EditScope edit (host);
                for (int n = pick (4); n >= 0; --n)
                    if (auto [t, r] = anyRegion(); r != nullptr)
                        host.moveRegion (r, between (0.0, 4.0));
                std::this_thread::sleep_for (std::chrono::milliseconds (pick (5)));
                break;
            }
            case 14: // the host's disk stalls for a while
            {
                auto& t = tracks[(size_t) pick ((int) tracks.size())];
                host.setReadFailure (t.source, chance (0.5));
                break;
            }
            case 15: // the host rests now and then, long enough for an analysis to finish
                if (chance (0.05))
                {
                    const auto before = doc.controller.currentResults();
                    doc.quietSinceLongAgo();
                    arahost::ScriptedHost::runMessageThreadUntil ([&]
                    {
                        doc.tick();
                        return doc.controller.currentResults() != before;
                    }, 3000);
                    if (doc.controller.currentResults() != before)
                        ++published;
                }
                break;
            default: // time passes: the scheduler may start an analysis (and the next edit drops it)
                if (chance (0.3))
                    doc.quietSinceLongAgo();
                doc.tick();
                arahost::ScriptedHost::runMessageThread (pick (3));
                break;
        }
        if (doc.controller.generation.load() != lastGeneration)
        {
            lastGeneration = doc.controller.generation.load();
            ++analysesStarted;
        }
    }

    stop = true;
    audioDriver.join();

    // Let whatever analysis is running finish or be dropped.
    for (auto& t : tracks)
        host.setReadFailure (t.source, false);
    doc.quietSinceLongAgo();
    for (int i = 0; i < 20; ++i)
    {
        doc.tick();
        arahost::ScriptedHost::runMessageThread (10);
    }

    std::cout << "[ stress   ] " << actions << " host actions, " << watch.blocks.load() << " audio blocks, "
              << restores << " archive restores, " << analysesStarted << " analysis generations, "
              << watch.nonSilent.load() << " samples played, loudest " << watch.loudest.load()
              << ", " << published << " results published" << std::endl;

    EXPECT_EQ (watch.nonFinite.load(), 0);
    EXPECT_EQ (watch.tooLoud.load(), 0) << "loudest " << watch.loudest.load();
    EXPECT_GT (watch.blocks.load(), 100);
    EXPECT_GT (watch.nonSilent.load(), 0);
    EXPECT_GT (actions, 100);

    // The controller holds the last settings written...
    for (const auto& [id, s] : written)
        EXPECT_TRUE (sameSettings (doc.controller.getSettings (id, quorble::Drum::snare), s))
            << id << ": " << describe (doc.controller.getSettings (id, quorble::Drum::snare)) << " != " << describe (s);

    // ...the archive gives them back to a new document...
    bool stored = false;
    const auto archive = host.storeArchive (&stored);
    ASSERT_TRUE (stored);
    {
        Document fresh;
        ASSERT_TRUE (fresh.host.restoreArchive (archive));
        for (const auto& [id, s] : written)
            EXPECT_TRUE (sameSettings (fresh.controller.getSettings (id, quorble::Drum::snare), s)) << id;
    }

    // ...and each instance's state chunk carries its track's.
    for (auto& p : processors)
    {
        const auto id = p->mine().id;
        juce::MemoryBlock chunk;
        p->getStateInformation (chunk);
        const auto contents = StateChunk::read (chunk.getData(), (int) chunk.getSize());
        ASSERT_TRUE (contents.has_value());
        if (id.empty() || written.count (id) == 0)
            continue;
        ASSERT_TRUE (contents->track.has_value()) << id;
        EXPECT_EQ (contents->track->id, id);
        EXPECT_TRUE (sameSettings (contents->track->settings, written[id]))
            << id << ": " << describe (contents->track->settings) << " != " << describe (written[id]);
    }

    for (auto& p : processors)
        p->releaseResources();
    for (auto& p : processors)
        host.unbind (*p);
}
