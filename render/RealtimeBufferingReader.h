#pragma once

// A reader that reads its source ahead on a background thread and serves
// reads from that buffer, for the audio thread: a read takes no lock,
// allocates nothing and waits (yielding) at most its timeout for samples
// that are not buffered yet; then it plays silence for them and says so.
// juce::BufferingAudioReader does the same job, but every read of it
// enters a mutex the reading thread holds while it swaps its blocks.
//
// The buffer is a fixed set of blocks made up front. A block being played
// is never refilled: the audio thread marks its use, and the reading thread
// waits for a block to be free before it takes it for another position.
//
// Besides the read-ahead after the current position, the buffer keeps the
// places playback last jumped to (a loop's start, where playback started):
// a loop that restarts finds its start read already, where the read-ahead
// alone would have moved past it.

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace quorbleara
{
class RealtimeBufferingReader : public juce::AudioFormatReader,
                                private juce::TimeSliceClient
{
public:
    /** Takes ownership of the source reader; samplesToBuffer is the read-ahead. */
    RealtimeBufferingReader (juce::AudioFormatReader* sourceReader, juce::TimeSliceThread& thread, int samplesToBuffer);
    ~RealtimeBufferingReader() override;

    /** The reader it reads ahead from. */
    juce::AudioFormatReader* getSource() const noexcept { return source.get(); }

    /** How long a read may wait for samples to arrive; 0 never waits. */
    void setReadTimeout (int milliseconds) noexcept { timeoutMs.store (milliseconds); }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Reads that had to wait for the reading thread (only a read with a
        timeout ever does). */
    std::atomic<int32_t> waitedReads { 0 };

    static constexpr int samplesPerBlock = 16384;
    /** Jump targets kept, and blocks kept from each. */
    static constexpr int anchorCount = 2;
    static constexpr int blocksPerAnchor = 2;

private:
    enum State : int { empty, filling, ready };

    struct Block
    {
        juce::AudioBuffer<float> buffer;
        std::atomic<int> state { empty };
        std::atomic<int> users { 0 };
        std::atomic<juce::int64> start { -1 };
        std::atomic<bool> complete { false };
    };

    int useTimeSlice() override;

    /** Copies from the ready block holding pos: the samples copied, 0 when
        no block holds it. */
    int copyFromBlock (juce::int64 pos, int count, int* const* dest, int numDestChannels, int destOffset, bool& complete) noexcept;
    Block* readyBlockAt (juce::int64 pos) const noexcept;

    /** Notes a read's start, and a jump when it is far from where the last
        read ended. Audio thread. */
    void noteRead (juce::int64 start, int count) noexcept;
    /** Whether block position p (a multiple of samplesPerBlock) is one the
        buffer wants: in the read-ahead window from pos, or kept from a jump. */
    bool wanted (juce::int64 p, juce::int64 pos) const noexcept;

    std::unique_ptr<juce::AudioFormatReader> source;
    juce::TimeSliceThread& thread;
    std::vector<std::unique_ptr<Block>> blocks;
    int windowBlocks = 1;
    std::atomic<juce::int64> nextReadPosition { 0 };
    std::atomic<int> timeoutMs { 0 };
    juce::int64 lastReadEnd = -1;                     // audio thread only
    std::atomic<juce::int64> anchors[anchorCount];    // block-aligned jump targets, -1 when none
    int nextAnchor = 0;                               // audio thread only

    JUCE_DECLARE_NON_COPYABLE (RealtimeBufferingReader)
};
} // namespace quorbleara
