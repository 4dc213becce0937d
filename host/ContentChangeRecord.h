#pragma once

// The record of the content changes the plug-in announced to the host
// through its model update controller (audio sources, modifications, playback
// regions), so tests can ask what it said of one object since a point in
// time. Notifications arrive on the message thread, questions from any.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace arahost
{
/** What the plug-in told the host of one object after a mark. */
struct ContentChanges
{
    int notifications = 0;
    bool samples = false;   // one of them said the samples changed
};

class ContentChangeRecord
{
public:
    void record (const void* object, bool samples)
    {
        ++count;
        const std::lock_guard<std::mutex> guard (lock);
        changes.push_back ({ object, ++serial, samples });
    }

    /** For an object that is gone: a later one may be made at the same address. */
    void forget (const void* object)
    {
        const std::lock_guard<std::mutex> guard (lock);
        changes.erase (std::remove_if (changes.begin(), changes.end(), [object] (const auto& c) { return c.object == object; }),
                       changes.end());
    }

    /** A point in the record, for `since`. */
    long long mark() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return serial;
    }

    ContentChanges since (const void* object, long long mark) const
    {
        ContentChanges result;
        const std::lock_guard<std::mutex> guard (lock);
        for (const auto& c : changes)
            if (c.object == object && c.serial > mark)
            {
                ++result.notifications;
                result.samples = result.samples || c.samples;
            }
        return result;
    }

    /** Every notification ever recorded, forgotten objects' too. */
    int notifications() const noexcept { return count.load(); }

private:
    struct Change
    {
        const void* object;
        long long serial;
        bool samples;
    };

    std::atomic<int> count { 0 };
    mutable std::mutex lock;
    std::vector<Change> changes;
    long long serial = 0;
};
} // namespace arahost
