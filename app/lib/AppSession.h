#pragma once

// One open drum multitrack in the app, its tracks and their playback: the app
// is its own ARA host. It holds one document with one audio source,
// modification, region sequence and playback region per track, and one
// Hushling instance per track bound with the playback renderer and editor
// view roles, as a DAW would. It plays the mix of every instance through the
// audio device, keeps the transport, and opens, saves and exports. What ARA
// has no call for (settings by track, the analysis's progress, a track
// removed for good) goes through the plug-in's door for our own hosts.
//
// Everything but the audio callback runs on the message thread.

#include "app/lib/OpenRequest.h"
#include "app/lib/OutputConverter.h"
#include "host/ScriptedHost.h"
#include "tool/lib/GateRun.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <vector>

class QuorbleProcessor;

namespace quorbleara
{
class OwnHostInterface;
}

namespace hushlingapp
{
/** What opening gave, for the window's banner. */
struct OpenOutcome
{
    juce::String problem;        // one line naming the file and what is wrong; nothing changed then
    juce::StringArray warnings;  // opened, but the user should know (a file that ends early)
    int added = 0;               // tracks added

    bool failed() const { return problem.isNotEmpty(); }
};

class AppSession : private juce::AudioIODeviceCallback
{
public:
    struct Track
    {
        juce::File file;
        juce::String name;          // its file's name without the extension
        juce::String trackName;     // what its track is called: the name cleaned, made distinct ("Tom 1 (2)")
        std::string id;
        arahost::HostAudioSource* source = nullptr;
        arahost::HostRegionSequence* sequence = nullptr;
        double sampleRate = 0.0;
        int channels = 0;
        long long length = 0;
        arahost::HostPlaybackRegion* region = nullptr;
        std::unique_ptr<QuorbleProcessor> processor;   // plays the track, whatever its channels
        juce::AudioBuffer<float> scratch;      // the instance's block, made before playing
    };

    /** The session plays through `devices` when it has a device; null or
        deviceless, everything but playing works. */
    explicit AppSession (juce::AudioDeviceManager* devices);
    ~AppSession() override;

    //==========================================================================
    // Opening and saving.
    /** Adds audio files as tracks, after the last one. Every file is checked
        first: on any problem nothing changes. */
    OpenOutcome addFiles (const juce::Array<juce::File>& files);
    /** What is wrong with any of these files as a track of its own (not an
        audio file, unreadable, too many channels), as addFiles says it;
        empty when each could open. */
    static juce::String problemOpening (const juce::Array<juce::File>& files);
    /** Opens a project into this (empty) session: its settings, then its tracks. */
    OpenOutcome openProject (const juce::File& file);
    /** Writes the project (settings and track files) under a temporary name
        and renames it into place. */
    bool saveProject (const juce::File& file, juce::String& error);
    /** Writes the project to a file without making it the session's project
        (a recovery copy). */
    bool saveCopy (const juce::File& file, juce::String& error);
    /** After opening a recovery copy: the project it came from (none when the
        tracks were never saved as one), and every setting counts as unsaved. */
    void markRecovered (const juce::File& originalProject);
    /** Removes a track with its instance and its settings, as a host deleting
        a track does. The caller first closes that instance's editor. */
    void removeTrack (int index);
    juce::File projectFile() const { return project; }
    /** True when there are tracks whose settings, hand edits or list differ
        from the project last saved or opened, or, with no project, from what
        opening their files gave (tracks opened and never changed lose
        nothing when they close). */
    bool hasUnsavedChanges();
    /** Grows with every change of the tracks, their settings and hand edits,
        and with every save and open: whoever keeps a copy of the work tells
        from it that there is something new to keep. */
    juce::int64 revision() const;

    //==========================================================================
    int trackCount() const { return (int) tracks.size(); }
    const Track& track (int i) const { return tracks[(size_t) i]; }
    QuorbleProcessor* instance (int i) const;
    arahost::ScriptedHost& host() { return *araHost; }
    /** True once every track is analysed and nothing is being analysed. */
    bool analysisDone() const;
    /** The document archive: every track's settings. */
    arahost::DocumentArchive settingsArchive();

    //==========================================================================
    // The output: the level the mix plays at, and what a meter shows of it.
    // Only playback is affected: export writes what the tool writes.
    /** The default leaves headroom for a whole kit: the plain sum of a kit's
        gated mics peaks above full scale where their hits meet. */
    static constexpr float defaultOutputDb = -6.0f;
    static constexpr float minOutputDb = -40.0f;
    static constexpr float maxOutputDb = 6.0f;
    void setOutputLevelDb (float db);
    float outputLevelDb() const { return outputDb.load(); }
    /** The highest absolute sample played since the last call (linear). */
    float takePeak() { return peak.exchange (0.0f); }
    /** Whether a sample went over full scale since the clip light was last cleared. */
    bool hasClipped() const { return clipped.load(); }
    void clearClip() { clipped.store (false); }

    //==========================================================================
    // The transport. The position is in samples at the tracks' rate, at
    // which the instances always play: an audio device at another rate gets
    // their mix converted (OutputConverter.h), so the analysis, and what the
    // window shows of it, is the one the tool and the export make.
    void play();
    void stop();
    void togglePlay() { isPlaying() ? stop() : play(); }
    void returnToStart() { seek (0.0); }
    void seek (double seconds);
    bool isPlaying() const { return playing.load(); }
    double positionSeconds() const;
    double lengthSeconds() const;
    double sampleRate() const { return tracks.empty() ? 0.0 : tracks.front().sampleRate; }
    /** Why the session cannot play now, or empty when it can. */
    juce::String whyNotPlaying() const;
    /** The audio callback's blocks so far (for the status and the tests). */
    long long blocksPlayed() const { return blocks.load(); }

    //==========================================================================
    // Export: the gated tracks into a folder as `hushling gate` writes them,
    // with the document's settings.
    struct ExportRequest
    {
        juce::File folder;
        bool hits = false;   // hits.csv in the folder
        bool midi = false;   // kept.mid in the folder
    };
    static juce::File hitsFileIn (const juce::File& folder) { return folder.getChildFile ("hits.csv"); }
    static juce::File midiFileIn (const juce::File& folder) { return folder.getChildFile ("kept.mid"); }
    /** The list of what the last export into a folder wrote, kept in it so
        that the next export knows its files from the user's. */
    static juce::File exportListIn (const juce::File& folder) { return folder.getChildFile (".hushling-export"); }

    /** What an export would do to files already in its folder: the names it
        would replace, and those of an earlier export it would not write again
        (removed once the export succeeds, so no file of an older export stays
        beside the new ones). */
    struct ExportClash
    {
        juce::StringArray replaced, stale;
        bool any() const { return ! replaced.isEmpty() || ! stale.isEmpty(); }
    };
    ExportClash exportClash (const ExportRequest& request) const;
    /** The file of a track that an export into `folder` would write over (the
        folder that holds the recordings), or none. */
    juce::File recordingIn (const juce::File& folder) const;
    /** Runs on the message thread and runs its loop while the analysis of the
        export works; `progress` reports and may cancel. Once it succeeded, the
        files of an earlier export it did not write again are removed and the
        folder's list of exported files is written. */
    quorble::GateOutcome exportTracks (const ExportRequest& request, quorble::Progress& progress);

    /** What the window's editor advises while one track is open. */
    static constexpr const char* oneTrackHint = "open every drum mic's track too";

    /** The audio callback, public so the real-time test can call it as the
        device would. */
    void renderBlock (float* const* outputs, int numOutputs, int numSamples) noexcept;

    /** Prepares for a device of that rate, block size and number of
        outputs: every instance at the tracks' rate, and the conversion to
        the device's rate where it differs. Public so tests without a device
        can prepare as a device would. */
    void prepare (double deviceRate, int blockSize, int outputs = 2);

private:
    class PlayHead;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void prepareTrack (Track& t);
    /** One block of every instance at the tracks' rate; while the transport
        rolls, their sound is added into `dest` from `offset` on and the
        transport moves on. */
    void playInstances (float* const* dest, int numDest, int offset, int numSamples) noexcept;
    /** A track's settings in the document (the defaults of its name's guess
        before it has any). */
    quorble::Settings settingsOf (const Track& t) const;
    OpenOutcome addChecked (const juce::Array<juce::File>& files);
    /** One file checked by the tool's rules; the problem, or empty. */
    static juce::String inspect (const juce::File& file, quorble::TrackFile& into);
    juce::StringArray exportedNames (const ExportRequest& request) const;
    void updateLength();
    /** Puts the tracks, and their region sequences' order, into kit order. */
    void arrangeInKitOrder();

    juce::AudioDeviceManager* devices;
    std::unique_ptr<arahost::ScriptedHost> araHost;
    quorbleara::OwnHostInterface* plugIn = nullptr;   // the plug-in's door for our own hosts
    std::vector<Track> tracks;
    juce::File project;
    arahost::DocumentArchive savedArchive;   // as last saved or opened
    int savedTracks = 0;
    juce::int64 listChanges = 0;             // opens, saves, tracks added and removed

    // Set by prepare(), read by the audio callback.
    int preparedBlock = 0;
    OutputConverter converter;
    juce::AudioBuffer<float> mix;            // the instances' mix before it is converted
    std::atomic<bool> deviceRunning { false };

    std::unique_ptr<PlayHead> playHead;
    juce::MidiBuffer midi;
    std::atomic<bool> playing { false };
    std::atomic<long long> position { 0 };
    std::atomic<long long> requestedPosition { -1 };
    std::atomic<long long> blocks { 0 };
    long long lengthSamples = 0;

    std::atomic<float> outputDb { defaultOutputDb };
    std::atomic<float> outputGain { juce::Decibels::decibelsToGain (defaultOutputDb) };
    float appliedGain = juce::Decibels::decibelsToGain (defaultOutputDb);   // audio thread only
    std::atomic<float> peak { 0.0f };
    std::atomic<bool> clipped { false };

    JUCE_DECLARE_NON_COPYABLE (AppSession)
};
} // namespace hushlingapp
