// The largest documents the plug-in is built for: a time line of four hours
// (the longest display grid, 1,440,000 steps of 10 ms) and sources at 8 kHz
// and 192 kHz, analysed and played. These take minutes and gigabytes at
// most, so they run on request only:
//
//   build/tests/tests_stress --gtest_also_run_disabled_tests --gtest_filter='ResourceLimits.*'
//
// Each prints its time and the process's peak memory.
#include "demo/DemoKit.h"
#include "render/QuorblePlaybackRenderer.h"
#include "shell/PluginProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>

using namespace testing_support;

namespace
{
double peakMegabytes()
{
    rusage u {};
    getrusage (RUSAGE_SELF, &u);
    return (double) u.ru_maxrss / 1024.0;
}

juce::AudioBuffer<float> bufferOf (const std::vector<float>& samples)
{
    juce::AudioBuffer<float> b (1, (int) samples.size());
    b.copyFrom (0, 0, samples.data(), (int) samples.size());
    return b;
}

struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

/** Analyses the document as the scheduler does; the seconds it took. */
double analyse (Document& doc, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    if (! doc.measureAll (timeoutMs))
        return -1.0;
    arahost::ScriptedHost::runMessageThreadUntil ([&]
    {
        doc.tick();
        return doc.controller.currentResults() != nullptr && ! doc.controller.analysing.load();
    }, timeoutMs);
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

/** Plays `seconds` from `from` through a processor on the kick track at the
    given rate; the real-time factor and the loudest sample (NaN when any
    sample was not finite). */
std::pair<double, float> play (Document& doc, arahost::HostPlaybackRegion* region, double rate, double from, double seconds)
{
    QuorbleProcessor p;
    FixedPlayHead head;
    doc.host.bind (p);
    doc.host.assignRegion (p, region);
    p.setPlayHead (&head);
    p.setNonRealtime (true);
    p.prepareToPlay (rate, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    head.info.setIsPlaying (true);
    const auto blocks = (long long) (seconds * rate / 512);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (long long k = 0; k < blocks; ++k)
    {
        head.info.setTimeInSamples ((long long) (from * rate) + 512 * k);
        doc.host.runOnAudioThread ([&]
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        });
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 512; ++j)
            {
                const float x = buffer.getSample (c, j);
                loudest = std::isfinite (x) ? std::max (loudest, std::abs (x)) : NAN;
            }
    }
    const double took = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    p.releaseResources();
    doc.host.unbind (p);
    return { seconds / std::max (took, 1e-6), loudest };
}
} // namespace

TEST (ResourceLimits, DISABLED_FourHourTimeLine)
{
    // Six 30-second mics, half of them at the start of the time line and
    // half ending at four hours: the grid runs its full length.
    constexpr double rate = 48000.0;
    constexpr double fourHours = 4.0 * 3600.0;
    const auto take = quorble::demo::DemoKit::render (rate, 3, 30.0);
    Document doc;
    std::vector<arahost::HostPlaybackRegion*> late;
    for (size_t i = 0; i < take.tracks.size(); ++i)
    {
        const auto t = doc.host.addTrack (take.tracks[i].name, bufferOf (take.tracks[i].samples), rate, (int) i);
        if (i % 2 == 1)
        {
            doc.host.moveRegion (t.region, fourHours - 30.0);
            late.push_back (t.region);
        }
    }

    const double seconds = analyse (doc, 600000);
    ASSERT_GT (seconds, 0.0) << "no analysis within 10 minutes";
    const auto results = doc.controller.currentResults();
    ASSERT_NE (results, nullptr);
    ASSERT_FALSE (results->display.lanes.empty());
    const auto gridSteps = results->display.lanes.front().levels.size();
    EXPECT_EQ (gridSteps, 1440000u);

    const auto [speed, loudest] = play (doc, late.front(), rate, fourHours - 30.0, 20.0);
    EXPECT_TRUE (std::isfinite (loudest));
    EXPECT_GT (loudest, 0.0f);
    std::cout << "[ limits   ] four-hour time line: " << gridSteps << " grid steps, analysed in " << seconds
              << " s, played at " << speed << "x real time, peak memory " << peakMegabytes() << " MB" << std::endl;
}

TEST (ResourceLimits, DISABLED_SourcesAt8kAnd192k)
{
    for (const double rate : { 8000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto take = quorble::demo::DemoKit::render (rate, 5, 60.0);
        Document doc;
        std::vector<arahost::ScriptedHost::Track> tracks;
        for (size_t i = 0; i < take.tracks.size(); ++i)
            tracks.push_back (doc.host.addTrack (take.tracks[i].name, bufferOf (take.tracks[i].samples), rate, (int) i));

        const double seconds = analyse (doc, 600000);
        ASSERT_GT (seconds, 0.0) << "no analysis within 10 minutes";
        const auto results = doc.controller.currentResults();
        ASSERT_NE (results, nullptr);
        size_t stretches = 0;
        for (const auto& lane : results->lanes)
            stretches += lane.stretches.size();
        EXPECT_GT (stretches, 0u);

        const auto [speed, loudest] = play (doc, tracks.front().region, rate, 0.0, 20.0);
        EXPECT_TRUE (std::isfinite (loudest));
        EXPECT_GT (loudest, 0.0f);
        std::cout << "[ limits   ] " << rate << " Hz, six 60 s mics: analysed in " << seconds << " s, played at "
                  << speed << "x real time, peak memory " << peakMegabytes() << " MB" << std::endl;
    }
}
