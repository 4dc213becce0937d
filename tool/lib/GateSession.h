#pragma once

// The document of a gate run as a host holds it: our ARA host, one track per
// input file with its own plug-in instance, bound and prepared to render
// offline, and the wait for the analysis. The tool drives the plug-in as a
// host does, through ARA and the instances, and reaches what ARA has no call
// for (settings by track, the analysis's progress) through the plug-in's door
// for our own hosts.

#include "tool/lib/GateInputs.h"
#include "tool/lib/Progress.h"

#include "analysis/Records.h"
#include "ara/OwnHostInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class QuorbleProcessor;

namespace arahost
{
class ScriptedHost;
class HostRegionSequence;
class HostPlaybackRegion;
} // namespace arahost

namespace quorble
{
class GateSession
{
public:
    /** Every instance renders blocks of this many samples. */
    static constexpr int blockSize = 512;

    GateSession();
    /** Releases the instances and closes the document before the instances
        go, as a host closing a project does. */
    ~GateSession();

    /** Makes the document: the settings to start from, every file read (side
        by side) into a track of its own, every track's settings with the
        --set values, the --edits rows and listen, then one instance bound and
        prepared per track. A track's length is what could be read of it. */
    void build (GateInputs& inputs, Progress& progress);
    /** Runs the message loop, reporting progress, until every track is
        measured and analysed; fails when that takes far longer than it
        should. */
    void waitForAnalysis (const std::vector<TrackFile>& files, Progress& progress);
    quorbleara::OwnHostInterface::AnalysisState analysisState() const;

    /** Plays one block of a track's instance from the time-line sample
        `position`, offline. A track's blocks come one after another, on any
        thread. */
    void play (size_t track, juce::AudioBuffer<float>& block, long long position);
    /** See QuorbleProcessor::playbackReadFailures and playbackReport. */
    int readFailures (size_t track) const;
    juce::String playbackReport (size_t track) const;
    /** Runs `render` on the host's audio thread while the message loop runs
        on, so that a window showing the progress stays drawn and its Cancel
        button answers. Rethrows what `render` threw. */
    void renderOnAudioThread (const std::function<void()>& render);

    QuorbleProcessor& instance (size_t track);
    arahost::ScriptedHost& host() { return *araHost; }

private:
    class OfflinePlayHead;
    struct Track;

    void prepareOffline (Track& track, const TrackFile& file);

    std::vector<Track> tracks;
    std::unique_ptr<arahost::ScriptedHost> araHost;
    quorbleara::OwnHostInterface* plugIn = nullptr;

    JUCE_DECLARE_NON_COPYABLE (GateSession)
};
} // namespace quorble
