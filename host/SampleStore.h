#pragma once

// The samples the host serves its audio sources from, and the observer a test
// puts on a source's reads. Reads happen on the plug-in's threads while the
// host edits on the message thread, so samples, once kept, are never freed
// while the host lives: a reader that still holds an entry after its source
// is gone, or after its samples were replaced, only reads old samples or fails.

#include "host/StoredAudio.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace arahost
{
/** Told of every read the plug-in makes of one source, on the reading thread. */
class ReadObserver
{
public:
    virtual ~ReadObserver() = default;
    virtual void didRead (long long start, long long count) = 0;
};

/** The samples a source is read from. Never freed while the host lives, so
    a read on another thread never sees them vanish. */
struct SourceSamples
{
    std::atomic<const StoredAudio*> samples { nullptr };
    std::atomic<bool> failReads { false };
    std::atomic<ReadObserver*> observer { nullptr };
    std::atomic<int> observing { 0 };
};

/** Every entry and every buffer the host's sources were ever given. */
class SampleStore
{
public:
    /** A new entry reading the samples. */
    SourceSamples* keep (StoredAudio samples)
    {
        auto entry = std::make_unique<SourceSamples>();
        auto* raw = entry.get();
        swap (*raw, std::move (samples));
        const std::lock_guard<std::mutex> guard (lock);
        entries.push_back (std::move (entry));
        return raw;
    }

    /** Makes the entry read other samples; the ones it read are kept. */
    void swap (SourceSamples& entry, StoredAudio samples)
    {
        auto kept = std::make_unique<StoredAudio> (std::move (samples));
        entry.samples.store (kept.get());
        const std::lock_guard<std::mutex> guard (lock);
        buffers.push_back (std::move (kept));
    }

private:
    std::mutex lock;
    std::vector<std::unique_ptr<StoredAudio>> buffers;
    std::vector<std::unique_ptr<SourceSamples>> entries;
};
} // namespace arahost
