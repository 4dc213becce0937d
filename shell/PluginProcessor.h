#pragma once

// The audio processor the host creates once per drum track. It does no signal
// processing of its own: once bound to the ARA document it hands each block to
// the renderers the host gave it, and it serves the editor a narrow view of the
// one document controller that all instances share.

#include <juce_audio_processors/juce_audio_processors.h>
#include "analysis/HandEdits.h"
#include "shell/EditorHost.h"
#include "shell/UserOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>
#include <vector>

namespace quorbleara
{
class QuorbleDocumentController;
}

class QuorbleProcessor : public juce::AudioProcessor,
                         public juce::AudioProcessorARAExtension,
                         public quorble::EditorHost,
                         public juce::Timer
{
public:
    /** Which host track this instance sits on. */
    struct Mine
    {
        juce::ARARegionSequence* sequence = nullptr; // of the first region rendered, may be null
        std::string id;                                // the track key
        std::string name;                              // the cleaned track name, may be empty
    };

    QuorbleProcessor();
    ~QuorbleProcessor() override;

    //==========================================================================
    // Host-facing.
    const juce::String getName() const override { return "Hushling"; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    /** Hosts list the one program as a preset: it needs a name. */
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Every second: the state line, and the hand-over of a restored state
        once a controller can be found. Public so tests can step it. */
    void timerCallback() override;

    //==========================================================================
    // Editor-facing.
    quorble::Display getDisplay() const override;
    bool isBoundToHost() const override { return isBoundToARA(); }
    quorble::Settings getSettings (const std::string& id) const override;
    void setSettings (const std::string& id, const quorble::Settings& s) override;
    void setListen (bool on) override;
    quorble::Playhead playheadNow() const override;
    void setSolo (const std::string& id) override;
    void seekTo (double seconds) override;
    bool isDarkMode() const override { return theme.isDark(); }
    void setDarkMode (bool dark) override { theme.setDark (dark); }
    bool isBypassed() const override;
    void setBypassed (bool bypassed) override;
    bool editHit (const std::string& id, double seconds, quorble::HandAction action) override;
    std::vector<quorble::HandEdit> getHandEdits (const std::string& id) const override;
    void setHandEdits (const std::string& id, std::vector<quorble::HandEdit> edits) override;
    juce::String oneTrackHint() const override { return hostsOneTrackHint.isNotEmpty() ? hostsOneTrackHint : plugInOneTrackHint; }
    /** Our own hosts (the app, the tool) open tracks their own way and say
        so in place of the plug-in's advice. */
    void setOneTrackHint (const juce::String& hint) { hostsOneTrackHint = hint; }

    //==========================================================================
    // For hosts of our own (the command-line tool, the app).
    /** The most channels a track may have: what the renderer and the clean
        applier play. */
    static constexpr int maxChannels = 8;
    /** Lets our own host play a track of up to maxChannels channels through
        this instance (in and out the same discrete layout), so that Bypass,
        solo and listen act on it as on any other; called before the layout
        is set. A DAW is offered mono and stereo only. */
    void acceptDiscreteLayouts() { discreteLayoutsAccepted = true; }
    /** How often the playback found its track's audio not ready and played
        silence in its place, since the instance was made: a host that
        renders offline checks it, so silence is never written as the track. */
    int playbackReadFailures() const;
    /** What the playback did and what went wrong how often, as the log tells it. */
    juce::String playbackReport() const;

    //==========================================================================
    /** The playback renderer's regions, or the editor renderer's when the
        playback renderer has none; empty while unbound. */
    std::vector<juce::ARAPlaybackRegion*> allRegions() const;
    Mine mine() const;

    /** The shared controller, found through the first role that exists
        (editor view, playback renderer, editor renderer); null when unbound
        or when any link is missing. */
    quorbleara::QuorbleDocumentController* findController() const;

    /** playheadNow() for a given controller with a given millisecond counter,
        which is read once for the age and again for the advance. */
    static quorble::Playhead playheadFrom (const quorbleara::QuorbleDocumentController* controller,
                                           const std::function<juce::uint32()>& millisecondCounter);

    /** The state line of the log; written by the timer when it changes. */
    juce::String stateLine() const;
    void logStateIfChanged();

    //==========================================================================
    // Members, in the order the rest of the plug-in relies on. Public so the
    // state chunk, the tests and the tool can reach them as the editor cannot.
    juce::AudioParameterBool* bypass = nullptr;
    juce::ValueTree state { "QUORBLESTATE" };
    ThemeState theme { state };
    quorble::Settings localSettings;
    juce::String lastStateLine;
    bool pendingRestore = false;
    std::string pendingId;
    quorble::Settings pendingSettings;
    std::vector<quorble::HandEdit> pendingHand;
    juce::String hostsOneTrackHint;

protected:
    void didBindToARA() noexcept override;

private:
    bool discreteLayoutsAccepted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorbleProcessor)
};

