/*
 * Serves sample reads from preallocated blocks that a time-slice callback fills from the wrapped
 * reader. readSamples publishes its position and any jump, then copies block by block through
 * copyFromBlock; useTimeSlice turns that position and the jump targets into a list of wanted
 * blocks and fills one per call. The two threads coordinate through atomics: a block's state,
 * start and user count decide who may touch its samples. The jump bookkeeping is partly plain
 * data, so reads must come from one thread at a time.
 */
#include "render/RealtimeBufferingReader.h"

namespace quorbleara
{
RealtimeBufferingReader::RealtimeBufferingReader (juce::AudioFormatReader* sourceReader, juce::TimeSliceThread& t,
                                                  int samplesToBuffer)
    : juce::AudioFormatReader (nullptr, sourceReader->getFormatName()),
      source (sourceReader),
      thread (t)
{
    sampleRate = source->sampleRate;
    lengthInSamples = source->lengthInSamples;
    numChannels = source->numChannels;
    metadataValues = source->metadataValues;
    bitsPerSample = 32;
    usesFloatingPointData = true;

    for (auto& a : anchors)
        a.store (-1);
    // One block more than the whole blocks in the read-ahead, because a position usually lies
    // inside its first block: 40000 samples give 1 + 2 = 3 blocks, and with 2 * 2 for the jumps 7
    // are allocated.
    windowBlocks = 1 + std::max (0, samplesToBuffer) / samplesPerBlock;
    const int count = windowBlocks + anchorCount * blocksPerAnchor;
    for (int i = 0; i < count; ++i)
    {
        blocks.push_back (std::make_unique<Block>());
        blocks.back()->buffer.setSize ((int) numChannels, samplesPerBlock);
    }

    // Registered last, since the thread may call useTimeSlice at once and needs the blocks and
    // anchors in place.
    thread.addTimeSliceClient (this);
}

RealtimeBufferingReader::~RealtimeBufferingReader()
{
    // Waits for a running callback to finish, so the blocks and the source outlive their last use.
    thread.removeTimeSliceClient (this);
}

//==============================================================================
RealtimeBufferingReader::Block* RealtimeBufferingReader::readyBlockAt (juce::int64 pos) const noexcept
{
    for (const auto& b : blocks)
    {
        const auto s = b->start.load (std::memory_order_acquire);
        if (b->state.load() == ready && s >= 0 && pos >= s && pos < s + samplesPerBlock)
            return b.get();
    }
    return nullptr;
}

int RealtimeBufferingReader::copyFromBlock (juce::int64 pos, int count, int* const* dest, int numDestChannels,
                                            int destOffset, bool& complete) noexcept
{
    for (const auto& b : blocks)
    {
        // A first look without taking the block: announcing a use writes to
        // a counter the reading thread also writes, which costs far more than
        // reading, so only the block that seems to hold pos is announced.
        {
            const auto s = b->start.load (std::memory_order_acquire);
            if (b->state.load (std::memory_order_acquire) != ready || s < 0 || pos < s || pos >= s + samplesPerBlock)
                continue;
        }

        // Announce the use first, then check the block again: the reading
        // thread marks a block before it waits for its users to leave, so
        // one of the two always sees the other.
        b->users.fetch_add (1);
        // These operations use the default sequentially consistent order, which the handshake
        // needs: with weaker ones this thread could miss the filling mark while the other misses
        // the new user.
        const auto s = b->start.load();
        if (b->state.load() == ready && s >= 0 && pos >= s && pos < s + samplesPerBlock)
        {
            const int offset = (int) (pos - s);
            // Stops at the block's end; the caller asks again for the rest. For pos 20000 in the
            // block at 16384 the offset is 3616 and at most 12768 samples are copied.
            const int n = std::min (count, samplesPerBlock - offset);
            for (int c = 0; c < numDestChannels; ++c)
            {
                auto* d = reinterpret_cast<float*> (dest[c]);
                if (d == nullptr)
                    continue;
                if (c < (int) numChannels)
                    juce::FloatVectorOperations::copy (d + destOffset, b->buffer.getReadPointer (c, offset), n);
                else
                    juce::FloatVectorOperations::clear (d + destOffset, n);
            }
            // Read before the use is given up, because afterwards the block may be refilled for
            // another position.
            complete = b->complete.load();
            b->users.fetch_sub (1);
            return n;
        }
        b->users.fetch_sub (1);
    }
    return 0;
}

bool RealtimeBufferingReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                           juce::int64 startSampleInFile, int numSamples)
{
    const auto startTime = juce::Time::getMillisecondCounter();
    // Silences what lies past the source's end and shortens numSamples to match, so the loop below
    // never waits for samples that cannot come.
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    noteRead (startSampleInFile, numSamples);
    // Set before the loop, so that a read that waits has already moved the read-ahead window to
    // the samples it is waiting for.
    nextReadPosition.store (startSampleInFile);

    bool allRead = true, waited = false;
    while (numSamples > 0)
    {
        bool complete = true;
        const int n = copyFromBlock (startSampleInFile, numSamples, destSamples, numDestChannels, startOffsetInDestBuffer, complete);
        if (n > 0)
        {
            allRead = allRead && complete;
            startOffsetInDestBuffer += n;
            startSampleInFile += n;
            numSamples -= n;
            continue;
        }

        const int timeout = timeoutMs.load();
        // The timeout covers the whole call, not each block. The unsigned difference stays right
        // when the millisecond counter wraps.
        if (timeout <= 0 || juce::Time::getMillisecondCounter() - startTime >= (juce::uint32) timeout)
        {
            // Only the part not yet copied is silenced; samples delivered by earlier rounds stay.
            for (int c = 0; c < numDestChannels; ++c)
                if (auto* d = reinterpret_cast<float*> (destSamples[c]))
                    juce::FloatVectorOperations::clear (d + startOffsetInDestBuffer, numSamples);
            return false;
        }
        if (! waited)
            waitedReads.fetch_add (1);
        waited = true;
        juce::Thread::yield();
    }
    return allRead;
}

void RealtimeBufferingReader::noteRead (juce::int64 start, int count) noexcept
{
    // Reads near the last one (the next block, the clean applier's frames
    // around it) are no jump.
    const bool jump = lastReadEnd < 0 || std::abs (start - lastReadEnd) > samplesPerBlock;
    lastReadEnd = start + count;
    if (! jump)
        return;

    // Rounded down to a block start, so 40000 becomes 32768. A target already kept is not stored
    // again, so a repeating loop does not push out the other one.
    const auto target = (start / samplesPerBlock) * samplesPerBlock;
    for (const auto& a : anchors)
        if (a.load() == target)
            return;
    anchors[nextAnchor].store (target);
    nextAnchor = (nextAnchor + 1) % anchorCount;
}

bool RealtimeBufferingReader::wanted (juce::int64 p, juce::int64 pos) const noexcept
{
    if (p >= pos && p < pos + (juce::int64) windowBlocks * samplesPerBlock)
        return true;
    for (const auto& a : anchors)
    {
        const auto s = a.load();
        if (s >= 0 && p >= s && p < s + (juce::int64) blocksPerAnchor * samplesPerBlock)
            return true;
    }
    return false;
}

//==============================================================================
int RealtimeBufferingReader::useTimeSlice()
{
    const auto pos = (nextReadPosition.load() / samplesPerBlock) * samplesPerBlock;

    // The read-ahead window first, then the blocks kept from jumps.
    juce::int64 positions[64];
    // The list holds at most 64 positions; the window is entered first and so has the first claim
    // on them.
    int count = 0;
    for (int i = 0; i < windowBlocks && count < 64; ++i)
        positions[count++] = pos + (juce::int64) i * samplesPerBlock;
    for (const auto& a : anchors)
        if (const auto s = a.load(); s >= 0)
            for (int i = 0; i < blocksPerAnchor && count < 64; ++i)
                positions[count++] = s + (juce::int64) i * samplesPerBlock;

    // The next wanted block that is missing, or was read while the source
    // could not be read (tried again).
    for (int i = 0; i < count; ++i)
    {
        const auto p = positions[i];
        // Goes on rather than stopping, as a jump target later in the list may still lie within
        // the source.
        if (p >= lengthInSamples)
            continue;
        Block* target = readyBlockAt (p);
        // An incomplete block stays the target and is refilled in place, so no second block is
        // taken for the same position.
        if (target != nullptr && target->complete.load())
            continue;

        if (target == nullptr)
        {
            for (const auto& b : blocks)
            {
                const auto s = b->start.load();
                if (s < 0 || ! wanted (s, pos))
                {
                    target = b.get();
                    break;
                }
            }
        }
        if (target == nullptr)
            return 100;

        // Marked before the wait, so new readers turn away and the user count can fall to zero.
        target->state.store (filling);
        while (target->users.load() > 0)
            juce::Thread::yield();

        const int n = (int) std::min ((juce::int64) samplesPerBlock, lengthInSamples - p);
        // Leaves silence after a short last block: with 40000 samples, the block at 32768 gets
        // only 7232.
        target->buffer.clear();
        const bool ok = source->read (&target->buffer, 0, n, p, true, true);
        target->complete.store (ok);
        target->start.store (p);
        // Set last: a reader that sees ready also sees the new start, samples and complete flag. A
        // failed read is published too, marked incomplete.
        target->state.store (ready);
        // The result is the delay in milliseconds before the next call: soon after a success,
        // later after a failure.
        return ok ? 1 : 50;
    }
    return 100;
}
} // namespace quorbleara
