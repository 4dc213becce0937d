#include "ara/SharedTimeSliceThread.h"

namespace quorbleara
{
std::shared_ptr<SharedTimeSliceThread> getSharedTimeSliceThread()
{
    // A weak pointer, so the process keeps no reading thread once the last
    // renderer is gone.
    static juce::SpinLock lock;
    static std::weak_ptr<SharedTimeSliceThread> current;

    const juce::SpinLock::ScopedLockType scope (lock);
    if (auto live = current.lock())
        return live;

    // High priority: realtime blocks wait at most a few milliseconds for it.
    auto thread = std::make_shared<SharedTimeSliceThread>();
    thread->startThread (juce::Thread::Priority::high);
    current = thread;
    return thread;
}
} // namespace quorbleara
