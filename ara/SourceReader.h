#pragma once

// Reading an audio source's samples from the host.
//
// SourceReader is JUCE's reader of a source, answering the parts of a read
// that lie outside the source with silence: ARA lets a plug-in read only
// within a source, and JUCE's reader passes any read on to the host, which
// then fails it whole; buffering readers read in fixed blocks that may run
// past the end. JUCE's reader also looks at its source before it takes its
// own lock, while the message thread may be ending it (the source's samples
// changed or the source is going): a read and that ending exclude each other
// here. A read that meets such a notification waits for it (reads never run
// on an audio thread), and only the notifications that really end the
// reader's link to the host exclude reads: a rename, or a content update that
// leaves the samples as they are, lets reads go on.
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
class SourceReader : public juce::ARAAudioSourceReader
{
public:
    using juce::ARAAudioSourceReader::ARAAudioSourceReader;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        const ScopedReadLock lock (changing);

        const auto first = juce::jlimit ((juce::int64) 0, lengthInSamples, startSampleInFile);
        const auto end = juce::jlimit (first, lengthInSamples, startSampleInFile + numSamples);
        const int before = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, -startSampleInFile);
        const int inside = (int) (end - first);
        const int after = numSamples - before - inside;

        for (int c = 0; c < numDestChannels; ++c)
            if (destSamples[c] != nullptr)
            {
                if (before > 0)
                    juce::zeromem (destSamples[c] + startOffsetInDestBuffer, sizeof (int) * (size_t) before);
                if (after > 0)
                    juce::zeromem (destSamples[c] + startOffsetInDestBuffer + before + inside, sizeof (int) * (size_t) after);
            }

        return inside <= 0
            || juce::ARAAudioSourceReader::readSamples (destSamples, numDestChannels, startOffsetInDestBuffer + before, first, inside);
    }

    // The source's notifications, on the message thread. Those that end or
    // remake the reader's link to the host wait for a read under way.
    void willUpdateAudioSourceProperties (juce::ARAAudioSource* source, juce::ARAAudioSource::PropertiesPtr properties) override
    {
        if (source->getSampleCount() == properties->sampleCount && source->getSampleRate() == properties->sampleRate
            && source->getChannelCount() == properties->channelCount)
            return; // a new name or ID: the samples read stay the same
        const ScopedWriteLock lock (changing);
        juce::ARAAudioSourceReader::willUpdateAudioSourceProperties (source, properties);
    }

    void doUpdateAudioSourceContent (juce::ARAAudioSource* source, juce::ARAContentUpdateScopes scopes) override
    {
        if (! scopes.affectSamples())
            return;
        const ScopedWriteLock lock (changing);
        juce::ARAAudioSourceReader::doUpdateAudioSourceContent (source, scopes);
    }

    void willEnableAudioSourceSamplesAccess (juce::ARAAudioSource* source, bool enable) override
    {
        const ScopedWriteLock lock (changing);
        juce::ARAAudioSourceReader::willEnableAudioSourceSamplesAccess (source, enable);
    }

    void didEnableAudioSourceSamplesAccess (juce::ARAAudioSource* source, bool enable) override
    {
        const ScopedWriteLock lock (changing);
        juce::ARAAudioSourceReader::didEnableAudioSourceSamplesAccess (source, enable);
    }

    void willDestroyAudioSource (juce::ARAAudioSource* source) override
    {
        const ScopedWriteLock lock (changing);
        juce::ARAAudioSourceReader::willDestroyAudioSource (source);
    }

private:
    /** Written by hand rather than with JUCE's scoped lock: ours is the
        realtime read-write lock. */
    struct ScopedWriteLock
    {
        explicit ScopedWriteLock (const RealtimeReadWriteLock& l) : lock (l) { lock.enterWrite(); }
        ~ScopedWriteLock() { lock.exitWrite(); }
        const RealtimeReadWriteLock& lock;
    };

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
        const std::lock_guard<std::mutex> guard (lock);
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
        const std::lock_guard<std::mutex> guard (lock);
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
