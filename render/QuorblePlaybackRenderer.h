#pragma once

// The renderer a host gives each bound instance: it makes its track's audio
// itself by reading the audio sources of its playback regions, applies the
// track's gate curve and clean plan from the published analysis, honours the
// document-wide listen and solo and the instance's bypass, and mixes the
// result into the host's buffer.
//
// The audio thread only ever tries locks; whatever it cannot get in time
// (the host editing, a reader not made yet, samples not buffered yet) plays
// silence for that part and is counted, so describe() can tell the user.

#include "ara/ProcessingLockInterface.h"
#include "ara/SourceReader.h"
#include "ara/SharedTimeSliceThread.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "render/CleanApplier.h"
#include "render/RealtimeBufferingReader.h"
#include "render/SampleSource.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace quorbleara
{
class QuorblePlaybackRenderer : public juce::ARAPlaybackRenderer,
                                private juce::ARADocument::Listener
{
public:
    /** A reader of one audio source at the renderer's rate: either a
        buffering reader that reads ahead on the shared reading thread (then
        `setTimeout` sets how long a read may wait for it), or the plain
        source reader (no `setTimeout`); either reads the source's shared
        reader through `client`, converted when the source was recorded at
        another rate. */
    struct PossiblyBufferedReader
    {
        PossiblyBufferedReader() = default;
        PossiblyBufferedReader (std::unique_ptr<RealtimeBufferingReader> buffered, SharedReaderClient* client);
        PossiblyBufferedReader (std::unique_ptr<juce::AudioFormatReader> plain, SharedReaderClient* client);

        /** False once the source's shared reader was replaced (its samples
            changed) or dropped (the source is gone): such a reader never
            reads again, and what it read ahead may be stale; it is made
            anew. */
        bool isValid() const { return client != nullptr && client->isCurrent(); }

        std::function<void (int)> setTimeout;
        std::unique_ptr<juce::AudioFormatReader> reader;
        SharedReaderClient* client = nullptr;        // inside reader
        RealtimeBufferingReader* buffered = nullptr; // reader itself, when it buffers
    };

    /** The unprocessed samples of one stretch of a track as one region plays
        them, for the clean applier, counted from the stretch's first sample
        on the time line. */
    class ReaderSource : public quorble::SampleSource
    {
    public:
        ReaderSource (PossiblyBufferedReader& r, int numChannels, long long firstSourceSample, Identity what)
            : reader (&r), channelCount (numChannels), offset (firstSourceSample), audio (what) {}

        bool read (long long start, int count, float* const* outputs) override;
        Identity identity() const override { return audio; }

    private:
        PossiblyBufferedReader* reader;
        int channelCount;
        long long offset;
        Identity audio;
    };

    QuorblePlaybackRenderer (ARA::PlugIn::DocumentController* documentController, ProcessingLockInterface* controller,
                             std::shared_ptr<SharedTimeSliceThread> readingThread);
    ~QuorblePlaybackRenderer() override;

    void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                        juce::AudioProcessor::ProcessingPrecision precision,
                        AlwaysNonRealtime alwaysNonRealtime = AlwaysNonRealtime::no) override;
    void releaseResources() override;
    bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;
    /** Makes the readers a block found missing or stale: the audio thread
        only raises `needReaders`, and the document controller's timer calls
        this on the message thread. */
    void createReadersIfAsked();
    void didAddPlaybackRegion (ARA::PlugIn::PlaybackRegion* region) noexcept override;

    /** Makes a reader for every audio source of the renderer's regions that
        has none yet, or whose reader stopped reading because the samples
        changed. Message thread only. */
    void createMissingReaders();

    /** The status text of the processor's log lines: what the renderer did
        and what went wrong how often. */
    juce::String describe() const;

    //==========================================================================
    // Members, in the order other parts of the plug-in rely on. Public so the
    // processor and the tests can reach the flags and counters.
    bool bypassed = false;                  // set by the processor before every block
    ProcessingLockInterface* controller;    // not owned
    std::shared_ptr<SharedTimeSliceThread> readingThread;
    quorbleara::RealtimeReadWriteLock readersLock; // written on the message thread only
    std::map<juce::ARAAudioSource*, PossiblyBufferedReader> readers;
    juce::AudioBuffer<float> scratch;       // the region samples of the current block
    juce::AudioBuffer<float> cleaned;       // their cleaned samples
    quorble::CleanApplier applier;
    std::atomic<bool> needReaders { false };
    std::atomic<int32_t> blockCount { 0 };
    std::atomic<int32_t> gatedCount { 0 };
    std::atomic<int32_t> noLaneCount { 0 };
    std::atomic<int32_t> unreadCount { 0 };    // blocks of a track whose audio could not be read at all
    std::atomic<int32_t> notADrumCount { 0 };
    std::atomic<int32_t> unanalysedCount { 0 };
    std::atomic<int32_t> readFailures { 0 };
    std::atomic<int32_t> cleanFailures { 0 };
    std::atomic<int32_t> lockMisses { 0 };
    std::atomic<int32_t> noResultBlocks { 0 };
    std::atomic<int32_t> resultChanges { 0 };
    const Results* lastResults = nullptr;
    uint64_t lastSerial = 0;                // the serial of lastResults: results are told apart by it
    float lastGain = 1.0f;
    float fadeFrom = 1.0f;
    int32_t fadeRemaining = 0;
    std::atomic<bool> lastPlaying { false };
    int64_t lastPrimedPosition = -1;
    bool mayBeRealtime = true;
    int32_t channels = 2;
    double sampleRate = 48000.0;
    int32_t maxBlockSize = 128;
    std::atomic<bool> prepared { false };   // between prepareToPlay and releaseResources
    /** Set by the processor before it prepares the renderer, when its host
        renders offline: the renderer then reads its sources directly. */
    bool rendersOffline = false;

    /** The most channels a source may have to be played. */
    static constexpr int maxSourceChannels = 8;

private:
    // A change of a source's samples ends its readers; the document
    // controller makes new ones at the end of the host's edit bracket,
    // before the renderers may play again.
    void willDestroyDocument (juce::ARADocument* document) override;

    juce::ARADocument* document = nullptr;

    /** What one block needs to know beside the region: fixed for the block. */
    struct BlockContext
    {
        const Results* results = nullptr;
        bool listen = false;
        const void* solo = nullptr;
        long long b0 = 0;
        int fadeLength = 1;
        int fadeAtStart = 0;
        juce::AudioProcessor::Realtime realtime = juce::AudioProcessor::Realtime::no;
    };

    void primeReaders (long long position);
    bool renderRegion (juce::ARAPlaybackRegion& region, juce::AudioBuffer<float>& buffer, const BlockContext& block);
    void gatePart (const Results::Lane& lane, PossiblyBufferedReader& reader, int numChannels, long long firstTimelineSample,
                   long long shift, const void* audio, int length, int off, const BlockContext& block);
    PossiblyBufferedReader* findReader (juce::ARAAudioSource* source);

    JUCE_DECLARE_NON_COPYABLE (QuorblePlaybackRenderer)
};
} // namespace quorbleara
