#pragma once

// JUCE's reader of an audio source, answering the parts of a read that lie
// outside the source with silence. ARA lets a plug-in read only within a
// source, and JUCE's reader passes any read on to the host, which then fails
// it whole; buffering readers read in fixed blocks that may run past the end.
//
// JUCE's reader also looks at its source before it takes its own lock, while
// the message thread may be ending it (the source's samples changed or the
// source is going): a read and that ending exclude each other here.

#include "ara/RealtimeReadWriteLock.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace quorbleara
{
class SourceReader : public juce::ARAAudioSourceReader
{
public:
    using juce::ARAAudioSourceReader::ARAAudioSourceReader;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        const ScopedTryReadLock lock (changing);
        if (! lock.isLocked())
        {
            // Being ended right now: as JUCE's reader answers once it is.
            for (int c = 0; c < numDestChannels; ++c)
                if (destSamples[c] != nullptr)
                    juce::zeromem (destSamples[c] + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);
            return false;
        }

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

    // The source's notifications, on the message thread: each may end or
    // remake the reader's link to the host.
    void willUpdateAudioSourceProperties (juce::ARAAudioSource* source, juce::ARAAudioSource::PropertiesPtr properties) override
    {
        const ScopedWriteLock lock (changing);
        juce::ARAAudioSourceReader::willUpdateAudioSourceProperties (source, properties);
    }

    void doUpdateAudioSourceContent (juce::ARAAudioSource* source, juce::ARAContentUpdateScopes scopes) override
    {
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
    RealtimeReadWriteLock changing;
};
} // namespace quorbleara
