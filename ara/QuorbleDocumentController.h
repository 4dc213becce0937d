#pragma once

// The one document controller of a project: it owns every drum track's
// settings, knows every audio source the host registers, measures and
// analyses them in the background, publishes the result for playback and the
// editor, and creates the playback renderers. It is also the door our own
// hosts use for what ARA has no call for (OwnHostInterface.h).

#include "analysis/HandEdits.h"
#include "analysis/Records.h"
#include "ara/Levels.h"
#include "ara/OwnHostInterface.h"
#include "ara/ProcessingLockInterface.h"
#include "ara/SourceReader.h"
#include "ara/TrackName.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorbleara
{
/** An audio source with the controller's measuring state and its shared
    readers (one for the background jobs, one for the renderers). */
class QuorbleAudioSource : public juce::ARAAudioSource,
                           public ReadableSource
{
public:
    using juce::ARAAudioSource::ARAAudioSource;

    std::shared_ptr<SharedSourceReader> playbackReader() const override { return forPlayback; }

    std::atomic<bool> changed { true };
    std::shared_ptr<std::atomic<bool>> measuring = std::make_shared<std::atomic<bool>> (false);
    juce::SpinLock levelsLock;
    std::shared_ptr<const Levels> levels;
    std::atomic<int32_t> levelsRevision { 0 };
    /** Its last measuring stopped on a read the host failed (a later one
        that succeeds clears it). */
    std::atomic<bool> readFailed { false };
    /** The scheduler said it leaves the source out (message thread). */
    bool leftOut = false;
    const std::shared_ptr<SharedSourceReader> forJobs = std::make_shared<SharedSourceReader>();
    const std::shared_ptr<SharedSourceReader> forPlayback = std::make_shared<SharedSourceReader>();
};

class QuorbleDocumentController : public juce::ARADocumentControllerSpecialisation,
                                  public ProcessingLockInterface,
                                  public OwnHostInterface,
                                  public juce::Timer
{
public:
    /** One playback region of a track, as the time line hears it. */
    struct Region
    {
        double start = 0.0;         // on the time line, seconds
        double duration = 0.0;      // on the time line, seconds
        double sourceStart = 0.0;   // in its audio source, seconds
        double sourceDuration = 0.0; // in its audio source, seconds
        std::shared_ptr<const Levels> levels; // its source's overview when the piece was made
        QuorbleAudioSource* source = nullptr;
    };

    /** One region's audio within a segment. Its source is counted at the
        track's rate: a source recorded at another rate is read through a
        converter (ResamplingReader). */
    struct Layer
    {
        long long shift = 0;        // its source's sample (at the track's rate) = time-line sample + shift
        long long contentEnd = 0;   // time-line sample where the region's audio ends (silence after)
        QuorbleAudioSource* source = nullptr;
        int32_t channels = 0;
        double sourceRate = 0.0;    // the source's own rate
    };

    /** A stretch of a track's time line, in samples of the track's rate:
        [first, end), with every region heard there. Regions of a track that
        overlap sound together, so the track's audio is the sum of the
        layers. */
    struct Segment
    {
        long long first = 0;
        long long end = 0;
        std::vector<Layer> layers;
    };

    /** One drum track of the host (one region sequence) with every region
        it plays. Where regions of a track overlap they sound together, as
        ARA has it: the track's audio on the time line is their sum. */
    struct Piece
    {
        const void* key = nullptr;
        std::string id;
        std::string name;
        int32_t order = 0;
        double start = 0.0;         // the track's first region start, seconds
        double duration = 0.0;      // up to its last region end, seconds
        QuorbleAudioSource* source = nullptr; // its longest region's source
        double sampleRate = 0.0;    // the rate the track is analysed at (see buildPieces)
        int32_t channels = 0;
        std::vector<Region> regions;    // in order of their start on the time line
        std::vector<Segment> segments;  // in time order, not overlapping
        /** None of the audio its clips play could be read (the scheduler
            left every one out): it cannot be analysed, and is not gated. */
        bool unreadable = false;

        bool hasLevels() const;
        /** The track's time line covers samples [firstSample(), endSample()). */
        long long firstSample() const { return segments.empty() ? 0 : segments.front().first; }
        long long endSample() const { return segments.empty() ? 0 : segments.back().end; }
    };

    /** Where each of a track's regions is heard, in samples at the given
        rate. Also what the renderers play. */
    static std::vector<Segment> segmentsOf (const std::vector<Region>& regions, double rate);

    /** One shared reader per audio source, for the background jobs. */
    using Readers = std::map<const void*, std::shared_ptr<SharedSourceReader>>;

    class LevelsJob;
    class AnalysisJob;

    QuorbleDocumentController (const ARA::PlugIn::PlugInEntry* entry,
                               const ARA::ARADocumentControllerHostInstance* instance);
    ~QuorbleDocumentController() override;

    /** "name', 44100 Hz, 2 ch, 1000 samples, access on" (closes a quote). */
    static juce::String describe (const juce::ARAAudioSource* source);

    //==========================================================================
    // Track settings. A track's settings belong to the track: when the host
    // renames it, they follow it to its new id.
    quorble::Settings getSettings (const std::string& id, quorble::Drum guess) const override;
    /** Sets (or replaces) one track's settings. */
    void setSettings (const std::string& id, const quorble::Settings& s) override;
    /** Settings (and hand edits) from an instance's own state, for a track
        the document holds no settings for. */
    void adoptSettings (const std::string& id, const quorble::Settings& s, std::vector<quorble::HandEdit> hand = {});
    void setSolo (const std::string& id);
    void setListen (bool on) override;
    /** Takes a removed track's settings, hand edits and solo away (see
        OwnHostInterface). Message thread. */
    void forgetTrack (const std::string& id) override;
    /** The id a track has now: `id` itself, or, when `id` is what a track
        that the host renamed was called before, its new id. Message thread. */
    std::string currentId (const std::string& id) const;

    //==========================================================================
    // Hand edits. Each belongs to a track (by id, as its settings do) and to
    // a place in the track's audio: an audio source and a sample in it, so
    // it moves with a clip that is moved or copied, and one whose audio no
    // clip plays any more is kept but not applied.
    using HandEdit = quorble::HandEdit;
    using HandEdits = std::map<std::string, std::vector<HandEdit>>;

    std::vector<HandEdit> getHandEdits (const std::string& id) const;
    /** Replaces a track's hand edits; the track is finished again with them. */
    void setHandEdits (const std::string& id, std::vector<HandEdit> edits);
    /** Every track's hand edits. */
    HandEdits allHandEdits() const;
    /** A hand edit of track `id` at time-line second `seconds`, placed in the
        audio heard there: it replaces the track's edit of that hit (one
        within 10 ms, or an added hit's within the 20 ms it may have snapped),
        and handNone takes such an edit away. False when no audio of the
        track is heard there (message thread). */
    bool editHitAt (const std::string& id, double seconds, quorble::HandAction action) override;
    /** A track's hand edits at the places on its time line where its clips
        play their audio (time-line samples at the piece's rate); an edit
        whose audio two clips play is at both. Message thread. */
    static std::vector<quorble::HandMark> handMarksOf (const Piece& piece, const std::vector<HandEdit>& edits);
    /** Tells one list of a track's hand edits from another. */
    static uint64_t handHashOf (const std::vector<HandEdit>& edits);

    //==========================================================================
    // Results and the playhead report.
    void setResults (std::shared_ptr<const Results> r);
    std::shared_ptr<const Results> currentResults() const override;
    AnalysisState analysisState() const override;
    int32_t settingsChangeCount() const override { return settingsRevision.load(); }

    quorbleara::ScopedTryReadLock getProcessingLock() override;
    const Results* tryGetResults() const override;
    bool listenWanted() const override;
    const void* soloKey() const override;
    void reportPlayhead (long long samplePosition, double sampleRate, bool playing) override;

    //==========================================================================
    // Pieces and readers (message thread).
    /** The rate each track (by its key) is played at: that of a prepared
        renderer playing one of its regions. Message thread. */
    using TrackRates = std::map<const void*, double>;
    TrackRates playbackRates();

    /** The tracks of the sources, each counted at the rate it is played at
        (`rates`) or, when none plays it, at the rate of its longest region's
        source; takes at another rate are read converted. */
    static std::vector<Piece> buildPieces (const std::vector<QuorbleAudioSource*>& sources, const TrackRates& rates = {});
    static Readers makeReaders (const std::vector<QuorbleAudioSource*>& sources);

    /** Every track (region sequence) of the sources with its regions, in the
        host's order of them. */
    struct TrackRegions
    {
        const void* key = nullptr;
        std::vector<juce::ARAPlaybackRegion*> regions;
    };
    static std::vector<TrackRegions> tracksOf (const std::vector<QuorbleAudioSource*>& sources);
    /** The region whose names name its track: the longest (the first of
        equally long ones). */
    static const juce::ARAPlaybackRegion* namingRegion (const std::vector<juce::ARAPlaybackRegion*>& regions);
    /** The id and name of the track a region names: its region sequence's
        name, else its own, else its source's file name, cleaned. */
    static std::pair<std::string, std::string> trackIdentity (const juce::ARAPlaybackRegion& region);
    /** The ids of tracks (region sequences) as their names give them, made
        distinct by the tracks' order (their order index, then the host's
        order of them): the second "Tom" is "Tom (2)". */
    static std::map<const void*, std::string> distinctIds (const std::map<const void*, std::string>& ids);
    /** Every track's id now (key -> id), distinct. Message thread. */
    std::map<const void*, std::string> currentTrackIds() const;
    /** The id of the track `key` when its name gives `nameId`: `nameId`, or
        "Tom (2)" when an earlier track's name gives the same. */
    std::string distinctIdOf (const void* key, const std::string& nameId) const;

    //==========================================================================
    // The schedule, at a DAW's pace unless our own host asks for another.
    void setPace (Pace newPace) override;
    Pace getPace() const override { return pace; }

    /** The scheduler's step; public so tests can step it deterministically. */
    void timerCallback() override;

    //==========================================================================
    // Members, in the order other parts of the system rely on.
    std::atomic<bool> editing { false };
    std::atomic<juce::uint32> lastEditEndMs;
    juce::CriticalSection settingsLock;
    std::map<std::string, quorble::Settings> settings;
    HandEdits handEdits;                        // under settingsLock, as the settings
    std::atomic<int32_t> settingsRevision { 0 };
    bool fullAnalysisPending = true;
    std::atomic<bool> listen { false };
    std::atomic<const void*> soloLane { nullptr };
    std::string soloId;
    juce::CriticalSection resultsLock;
    std::shared_ptr<const Results> results;
    std::vector<std::pair<std::shared_ptr<const void>, unsigned int>> retired;
    std::atomic<const Results*> published { nullptr };
    juce::CriticalSection pendingLock;
    std::shared_ptr<const Results> pending;
    int32_t pendingGeneration = -1;
    std::atomic<int32_t> generation { 0 };
    std::atomic<bool> analysing { false };
    uint64_t lastHash = 0;
    int64_t lastSettingsRevision = -1;
    std::atomic<int32_t> trackCount { 0 };
    std::atomic<int32_t> measuredTrackCount { 0 };
    std::atomic<int64_t> playheadSample { 0 };
    std::atomic<double> playheadRate { 0.0 };
    std::atomic<bool> playheadPlaying { false };
    std::atomic<juce::uint32> playheadReportMs { 0 };
    quorbleara::RealtimeReadWriteLock processingLock;
    juce::CriticalSection sourcesLock;
    std::set<QuorbleAudioSource*> sources;
    int32_t ticks = 0;
    std::unique_ptr<juce::ThreadPool> levelsPool;
    std::unique_ptr<juce::ThreadPool> analysisPool;

    /** Whether the source is still registered (takes sourcesLock). */
    bool isRegistered (const QuorbleAudioSource* source) const;

    /** The analysis job to start (full when previous is null). Tests may
        replace it to observe the scheduler's decisions. */
    std::function<juce::ThreadPoolJob* (std::vector<Piece>, std::map<std::string, quorble::Settings>,
                                        Readers, int, std::shared_ptr<const Results>)> makeAnalysisJob;

    /** A track left out of an analysis because its audio could not be read
        is tried again after this long (doubling each time it fails again, up
        to a minute), or at once after the host's next edit. */
    static constexpr juce::uint32 firstRetryMs = 2000;

protected:
    void willBeginEditing (juce::ARADocument*) override;
    void didEndEditing (juce::ARADocument*) override;
    void willDestroyDocument (juce::ARADocument*) override;
    bool doRestoreObjectsFromStream (juce::ARAInputStream& stream, const juce::ARARestoreObjectsFilter*) override;
    bool doStoreObjectsToStream (juce::ARAOutputStream& stream, const juce::ARAStoreObjectsFilter*) override;
    juce::ARAPlaybackRenderer* doCreatePlaybackRenderer() override;
    juce::ARAAudioSource* doCreateAudioSource (juce::ARADocument* document, ARA::ARAAudioSourceHostRef hostRef) override;
    void didEnableAudioSourceSamplesAccess (juce::ARAAudioSource* source, bool enable) override;
    void doUpdateAudioSourceContent (juce::ARAAudioSource* source, juce::ARAContentUpdateScopes scopes) override;
    void willDestroyAudioSource (juce::ARAAudioSource* source) override;
    void willDestroyRegionSequence (juce::ARARegionSequence* sequence) override;

private:
    /** Stops the timer and every job (message thread). */
    void stopWork();

    void startLevelsJob (QuorbleAudioSource* source);
    /** Why the source's samples cannot be had (empty when they can). */
    static juce::String whyUnreadable (const QuorbleAudioSource& source);
    /** Tells the host that every region may now play differently; it hears
        of it at its next model update. Message thread. */
    void notifyRegionsChanged();
    void logPickedUp (const Results& r);

    /** Makes the shared readers that a source lacks or that stopped reading;
        only where ARA allows it (see SharedSourceReader). */
    void renewReaders (QuorbleAudioSource& source);

    /** After an edit: a track the host renamed takes its settings and its
        solo to its new id. */
    void followRenamedTracks();
    std::map<const void*, std::string> trackIds;      // key -> id, as last seen
    std::map<const void*, std::string> sequenceNames; // key -> its region sequence's own name, as last seen
    std::map<const void*, std::string> nameIds;       // key -> the id its name gives, before being made distinct, as last seen
    /** Every track's id as its name gives it (key -> id), not yet distinct. */
    std::map<const void*, std::string> trackIdsByName() const;
    std::map<std::string, const void*> formerIds;     // an id a renamed track had -> the track

    Pace pace;

    // A re-finish applied hand edits that the other tracks' bleed decisions
    // depend on: a full analysis follows (until then, new hand edits are
    // still heard at once through a re-finish).
    bool settleBleedPending = false;
    int32_t lastHandRevision = 0;
    std::atomic<int32_t> handRevision { 0 };

    // A result that left a track out for a failed read is retried.
    bool retryPending = false;
    juce::uint32 retryAtMs = 0;
    juce::uint32 retryDelayMs = firstRetryMs;

    JUCE_DECLARE_NON_COPYABLE (QuorbleDocumentController)
};
} // namespace quorbleara
