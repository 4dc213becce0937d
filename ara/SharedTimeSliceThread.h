#pragma once

// The one background thread on which every playback renderer's buffering
// readers read ahead. Renderers share it for as long as any of them lives, so
// a project with many drum tracks still has a single reading thread.

#include <juce_core/juce_core.h>

#include <memory>

namespace quorbleara
{
class SharedTimeSliceThread : public juce::TimeSliceThread
{
public:
    SharedTimeSliceThread() : juce::TimeSliceThread ("Hushling ARA reading thread") {}

    // Stopped here, before the base destructors run: the thread is still in
    // its virtual run() while they change the object's type under it.
    ~SharedTimeSliceThread() override { stopThread (2000); }
};

/** The live reading thread, or a newly started one when none lives. The last
    holder to let go of it destroys it, which stops the thread. Any thread. */
std::shared_ptr<SharedTimeSliceThread> getSharedTimeSliceThread();
} // namespace quorbleara
