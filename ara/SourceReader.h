#pragma once

// Reading an audio source's samples from the host.
//
// SourceReader reads a source through a host reader of its own, answering the
// parts of a read that lie outside the source with silence: ARA lets a
// plug-in read only within a source, and a host may fail a read that runs
// past either end; buffering readers read in fixed blocks that may do so.
// It is JUCE's reader of a source done again for two reasons. JUCE's takes a
// read-write lock that allocates and locks a mutex on every read, which a
// render thread must not do; and a read here that meets one of the source's
// notifications waits for it (reads never run on an audio thread), while
// only the notifications that really end the reader's link to the host keep
// reads out: a rename, or a content update that leaves the samples as they
// are, lets reads go on.
//
// SharedSourceReader is the one reader of a source that one side of the
// plug-in shares: the background jobs share one, the renderers another, so
// playback never waits behind an analysis read. ARA lets a plug-in make and
// destroy host readers only inside that source's own management calls or at
// the end of an edit, so the reader inside is made and replaced only there
// (by the document controller); everybody else holds the shared object and
// finds it empty or stale, never touching the host.

#include "ara/RealtimeReadWriteLock.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace quorbleara
{
class SourceReader : public juce::AudioFormatReader,
                     private juce::ARAAudioSource::Listener
{
public:
    /** A reader of the source, reading from the host while the host lets the
        plug-in read it; one read at a time. Made and destroyed on the message
        thread, where ARA lets a plug-in make and destroy host readers. */
    explicit SourceReader (juce::ARAAudioSource* source)
        : juce::AudioFormatReader (nullptr, "SourceReader"), reading (source)
    {
        bitsPerSample = 32;
        usesFloatingPointData = true;
        sampleRate = source->getSampleRate();
        numChannels = (unsigned int) juce::jmax (0, source->getChannelCount());
        lengthInSamples = source->getSampleCount();
        pointers.resize (numChannels);
        source->addListener (this);
        if (source->isSampleAccessEnabled())
            host = std::make_unique<ARA::PlugIn::HostAudioReader> (source);
    }

    ~SourceReader() override { invalidate(); }

    /** False once the source's samples or format changed, or the source is
        gone: such a reader never reads again. */
    bool isValid() const noexcept { return reading != nullptr; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        const ScopedReadLock lock (changing);

        const auto first = juce::jlimit ((juce::int64) 0, lengthInSamples, startSampleInFile);
        const auto end = juce::jlimit (first, lengthInSamples, startSampleInFile + numSamples);
        const int before = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, -startSampleInFile);
        const int inside = (int) (end - first);
        const int after = numSamples - before - inside;

        const auto clear = [&] (int from, int count)
        {
            if (count > 0)
                for (int c = 0; c < numDestChannels; ++c)
                    if (destSamples[c] != nullptr)
                        juce::zeromem (destSamples[c] + startOffsetInDestBuffer + from, sizeof (int) * (size_t) count);
        };
        clear (0, before);
        clear (before + inside, after);
        if (inside <= 0)
            return true;

        if (reading == nullptr || host == nullptr)
        {
            clear (before, inside);
            return false;
        }

        // The host writes every channel of the source: channels the caller
        // does not want go to a scratch buffer (rare: every reader here asks
        // for all of them).
        for (size_t c = 0; c < pointers.size(); ++c)
        {
            if ((int) c < numDestChannels && destSamples[c] != nullptr)
                pointers[c] = destSamples[c] + startOffsetInDestBuffer + before;
            else
            {
                if (unwanted.size() < (size_t) inside)
                    unwanted.resize ((size_t) inside);
                pointers[c] = unwanted.data();
            }
        }
        if (host->readAudioSamples (first, inside, pointers.data()))
            return true;
        clear (before, inside);
        return false;
    }

private:
    // The source's notifications, on the message thread, inside the source's
    // own calls. Those that end or remake the link to the host wait for a
    // read under way.
    void willUpdateAudioSourceProperties (juce::ARAAudioSource* source, juce::ARAAudioSource::PropertiesPtr properties) override
    {
        if (source->getSampleCount() != properties->sampleCount || source->getSampleRate() != properties->sampleRate
            || source->getChannelCount() != properties->channelCount)
            invalidate(); // a new name or ID leaves the samples read the same
    }

    void doUpdateAudioSourceContent (juce::ARAAudioSource*, juce::ARAContentUpdateScopes scopes) override
    {
        if (scopes.affectSamples())
            invalidate();
    }

    void willEnableAudioSourceSamplesAccess (juce::ARAAudioSource*, bool enable) override
    {
        if (! enable)
        {
            const ScopedWriteLock lock (changing);
            host.reset();
        }
    }

    void didEnableAudioSourceSamplesAccess (juce::ARAAudioSource* source, bool enable) override
    {
        if (enable && reading != nullptr)
        {
            const ScopedWriteLock lock (changing);
            host = std::make_unique<ARA::PlugIn::HostAudioReader> (source);
        }
    }

    void willDestroyAudioSource (juce::ARAAudioSource*) override { invalidate(); }

    void invalidate()
    {
        const ScopedWriteLock lock (changing);
        auto* source = reading.load();
        if (source == nullptr)
            return;
        host.reset();
        source->removeListener (this);
        reading = nullptr;
    }

    /** Written by hand rather than with JUCE's scoped lock: ours is the
        realtime read-write lock. */
    struct ScopedWriteLock
    {
        explicit ScopedWriteLock (const RealtimeReadWriteLock& l) : lock (l) { lock.enterWrite(); }
        ~ScopedWriteLock() { lock.exitWrite(); }
        const RealtimeReadWriteLock& lock;
    };

    // Atomic: isValid() reads it without the lock, while invalidate() clears it.
    std::atomic<juce::ARAAudioSource*> reading;
    std::unique_ptr<ARA::PlugIn::HostAudioReader> host;
    std::vector<void*> pointers;
    std::vector<int> unwanted;
    RealtimeReadWriteLock changing;
};

class SharedSourceReader
{
public:
    SharedSourceReader() = default;

    /** Reads count samples of numChannels channels from source sample start
        (reads outside the source give silence). False, with silence, when
        there is no working reader or the host failed the read. Any thread
        but an audio thread; one read at a time. */
    bool read (float* const* dest, int numChannels, juce::int64 start, int count)
    {
        const auto guard = take();
        if (reader == nullptr || ! reader->isValid())
        {
            clear (dest, numChannels, count);
            return false;
        }
        return reader->read (dest, numChannels, start, count);
    }

    /** The same, in the form of AudioFormatReader::readSamples. */
    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 start, int numSamples)
    {
        const auto guard = take();
        if (reader == nullptr || ! reader->isValid())
        {
            for (int c = 0; c < numDestChannels; ++c)
                if (destSamples[c] != nullptr)
                    juce::zeromem (destSamples[c] + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);
            return false;
        }
        return reader->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, start, numSamples);
    }

    /** True when there is no reader, or the one there stopped reading for
        good (the source's samples or format changed). Message thread: the
        reader is only ever replaced, and only ever stops, on that thread, so
        this never waits for a read under way. */
    bool needsRenewal() const
    {
        return reader == nullptr || ! reader->isValid();
    }

    /** Makes a new reader of the source when needsRenewal(); waits for a
        read under way. Message thread, only where ARA lets a plug-in make
        host readers: inside the source's own management calls or at the end
        of an edit. */
    void renew (juce::ARAAudioSource& source)
    {
        std::unique_ptr<SourceReader> old;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (reader != nullptr && reader->isValid())
                return;
            old = std::move (reader);
            reader = std::make_unique<SourceReader> (&source);
            revisionCount.fetch_add (1);
        }
        // The old reader stopped reading already: letting it go touches no host.
    }

    /** Drops the reader (the source is going); waits for a read under way.
        Message thread, inside the source's own management calls. */
    void close()
    {
        std::unique_ptr<SourceReader> old;
        const std::lock_guard<std::mutex> guard (lock);
        old = std::move (reader);
        revisionCount.fetch_add (1);
    }

    /** Changes every time the reader is replaced or dropped: what was read
        before may differ from what is read now. */
    juce::uint32 revision() const noexcept { return revisionCount.load(); }

private:
    /** The lock for one read. Mostly nobody else reads the source at that
        moment: then taking it never calls a lock function that can wait
        (an offline render thread counts on that as an audio thread does). */
    std::unique_lock<std::mutex> take()
    {
        std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
        if (! guard.owns_lock())
            guard.lock();
        return guard;
    }

    static void clear (float* const* dest, int numChannels, int count)
    {
        for (int c = 0; c < numChannels; ++c)
            if (dest[c] != nullptr)
                juce::FloatVectorOperations::clear (dest[c], count);
    }

    mutable std::mutex lock;
    std::unique_ptr<SourceReader> reader;
    std::atomic<juce::uint32> revisionCount { 0 };
};

/** An audio source that can hand out its shared readers. */
class ReadableSource
{
public:
    virtual ~ReadableSource() = default;
    /** The reader the renderers share; never null. */
    virtual std::shared_ptr<SharedSourceReader> playbackReader() const = 0;
};

/** A reader over a source's shared playback reader, in the form renderers
    and JUCE's buffering take. It keeps the revision it was made at: once
    the shared reader has been replaced, this one no longer reads (what it
    read ahead may be stale) and is made anew. */
class SharedReaderClient : public juce::AudioFormatReader
{
public:
    SharedReaderClient (std::shared_ptr<SharedSourceReader> shared, const juce::ARAAudioSource& source)
        : juce::AudioFormatReader (nullptr, "SharedReaderClient"),
          reader (std::move (shared)),
          madeAt (reader->revision())
    {
        sampleRate = source.getSampleRate();
        numChannels = (unsigned int) juce::jmax (0, source.getChannelCount());
        lengthInSamples = source.getSampleCount();
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool isCurrent() const noexcept { return reader->revision() == madeAt; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (! isCurrent())
        {
            for (int c = 0; c < numDestChannels; ++c)
                if (destSamples[c] != nullptr)
                    juce::zeromem (destSamples[c] + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);
            return false;
        }
        return reader->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    }

private:
    std::shared_ptr<SharedSourceReader> reader;
    const juce::uint32 madeAt;
};
} // namespace quorbleara
