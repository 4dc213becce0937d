#pragma once

// The host's audio thread: a DAW renders on a thread other than the message
// thread, so the host runs the blocks its callers play there, one job at a
// time, each waited for.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace arahost
{
class AudioThread
{
public:
    AudioThread() = default;
    ~AudioThread() { stop(); }
    AudioThread (const AudioThread&) = delete;
    AudioThread& operator= (const AudioThread&) = delete;

    void start();
    /** Ends the thread once the job it runs, if any, is done. */
    void stop();
    /** Runs the function on the thread and waits for it. */
    void run (const std::function<void()>& fn);

    /** Held by each job while it runs: whoever holds it knows no block is
        being played (the host holds it to release a prepared instance). */
    std::mutex& renderLock() noexcept { return rendering; }

private:
    std::mutex rendering;
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> job;
    bool jobDone = false;
    bool quit = false;
};
} // namespace arahost
