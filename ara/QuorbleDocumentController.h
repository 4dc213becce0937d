#pragma once

// The one document controller of a project: it owns every drum track's
// settings, knows every audio source the host registers, measures and
// analyses them in the background, publishes the result for playback and the
// editor, and creates the playback renderers.

#include "analysis/Records.h"
#include "ara/Levels.h"
#include "ara/ProcessingLockInterface.h"
#include "ara/SourceReader.h"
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
/** The drum kind a track name suggests. */
quorble::Drum guessDrum (const std::string& name);

/** An audio source with the controller's measuring state. */
class QuorbleAudioSource : public juce::ARAAudioSource
{
public:
    using juce::ARAAudioSource::ARAAudioSource;

    std::atomic<bool> changed { true };
    std::shared_ptr<std::atomic<bool>> measuring = std::make_shared<std::atomic<bool>> (false);
    juce::SpinLock levelsLock;
    std::shared_ptr<const Levels> levels;
    std::atomic<int32_t> levelsRevision { 0 };
};

class QuorbleDocumentController : public juce::ARADocumentControllerSpecialisation,
                                  public ProcessingLockInterface,
                                  public juce::Timer
{
public:
    /** One drum track of the host, made from its longest playback region. */
    struct Piece
    {
        const void* key = nullptr;
        std::string id;
        std::string name;
        int32_t order = 0;
        double start = 0.0;
        double duration = 0.0;
        double sourceStart = 0.0;
        std::shared_ptr<const Levels> levels;
        QuorbleAudioSource* source = nullptr;
        double sampleRate = 0.0;
        int32_t channels = 0;
    };

    using Readers = std::map<const void*, std::unique_ptr<SourceReader>>;

    class LevelsJob;
    class AnalysisJob;

    QuorbleDocumentController (const ARA::PlugIn::PlugInEntry* entry,
                               const ARA::ARADocumentControllerHostInstance* instance);
    ~QuorbleDocumentController() override;

    /** "name', 44100 Hz, 2 ch, 1000 samples, access on" (closes a quote). */
    static juce::String describe (const juce::ARAAudioSource* source);

    //==========================================================================
    // Track settings.
    quorble::Settings getSettings (const std::string& id, quorble::Drum guess) const;
    void adoptSettings (const std::string& id, const quorble::Settings& s);
    void setSolo (const std::string& id);

    //==========================================================================
    // Results and the playhead report.
    void setResults (std::shared_ptr<const Results> r);
    std::shared_ptr<const Results> currentResults() const;

    quorbleara::ScopedTryReadLock getProcessingLock() override;
    const Results* tryGetResults() const override;
    bool listenWanted() const override;
    const void* soloKey() const override;
    void reportPlayhead (long long samplePosition, double sampleRate, bool playing) override;

    //==========================================================================
    // Pieces and readers (message thread).
    static std::vector<Piece> buildPieces (const std::vector<QuorbleAudioSource*>& sources);
    static Readers makeReaders (const std::vector<QuorbleAudioSource*>& sources);

    /** The scheduler; public so tests can step it deterministically. */
    void timerCallback() override;

    //==========================================================================
    // Members, in the order other parts of the system rely on.
    std::atomic<bool> editing { false };
    std::atomic<juce::uint32> lastEditEndMs;
    juce::CriticalSection settingsLock;
    std::map<std::string, quorble::Settings> settings;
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

    /** Readers are listeners of their audio source, so they may only die on
        the message thread: jobs hand theirs back here, and the next tick
        destroys them. Any thread. */
    void retireReaders (Readers r);
    void retireReader (std::unique_ptr<SourceReader> r);
    /** Destroys the readers handed back. Message thread. */
    void destroyRetiredReaders();

    /** Whether the source is still registered (takes sourcesLock). */
    bool isRegistered (const QuorbleAudioSource* source) const;

    /** The analysis job to start (full when previous is null). Tests may
        replace it to observe the scheduler's decisions. */
    std::function<juce::ThreadPoolJob* (std::vector<Piece>, std::map<std::string, quorble::Settings>,
                                        Readers, int, std::shared_ptr<const Results>)> makeAnalysisJob;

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

private:
    /** Stops the timer and every job (message thread). */
    void stopWork();

    juce::CriticalSection retiredReadersLock;
    std::vector<std::unique_ptr<SourceReader>> retiredReaderList;

    void startLevelsJob (QuorbleAudioSource* source);
    void notifyHostOfNewAudio (const std::vector<QuorbleAudioSource*>& snapshot);
    void logPickedUp (const Results& r);

    JUCE_DECLARE_NON_COPYABLE (QuorbleDocumentController)
};
} // namespace quorbleara
