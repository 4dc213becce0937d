// The host's audio thread (see AudioThread.h).

#include "host/AudioThread.h"

#include <juce_core/juce_core.h>

namespace arahost
{
void AudioThread::start()
{
    thread = std::thread ([this]
    {
        juce::Thread::setCurrentThreadName ("scripted host audio");
        std::unique_lock<std::mutex> guard (lock);
        for (;;)
        {
            // A finished job stays set until run() wakes and clears it, so jobDone must be checked
            // too, or this loop could run the same job twice.
            wake.wait (guard, [this] { return quit || (job && ! jobDone); });
            if (quit)
                return;
            // Runs a copy with the lock released, so stop() can set quit during a job; the loop
            // sees it on its next wait.
            auto current = job;
            guard.unlock();
            {
                const std::lock_guard<std::mutex> playing (rendering);
                current();
            }
            guard.lock();
            jobDone = true;
            wake.notify_all();
        }
    });
}

void AudioThread::stop()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        quit = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void AudioThread::run (const std::function<void()>& fn)
{
    std::unique_lock<std::mutex> guard (lock);
    job = fn;
    jobDone = false;
    wake.notify_all();
    // Blocks until the thread, which must have been started, has finished the job.
    wake.wait (guard, [this] { return jobDone; });
    job = nullptr;
}
} // namespace arahost
