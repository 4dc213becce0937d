#pragma once

// One running app per user: a second start (a project opened from the file
// manager while the app runs, say) hands its files to the app that runs and
// ends, instead of opening a second window with a second audio client.
//
// JUCE's own single-instance support does not do it on Linux: its lock is
// one per machine (/var/tmp/juceAppLock_Hushling), and handing the command
// line over is not implemented there. So a lock of a file in a folder of the
// user's own says whether an app runs (not JUCE's InterProcessLock either,
// whose file in the shared /var/tmp another user could make first), and a
// named pipe in the same folder carries the files to it. Both are named
// after the home folder, so that each user, and each test in a home of its
// own, has an app of its own.

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace hushlingapp
{
class OneInstance
{
public:
    /** For the user of this home folder. */
    explicit OneInstance (const juce::File& home = juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    ~OneInstance();

    /** True when no app of this user runs: this one is it from now on, and
        listens for the files later starts hand over (true as well, without
        listening, when the user has no private folder to lock and listen
        in). */
    bool becomeTheOne();

    /** Hands files (absolute paths; none only brings the window to the
        front) to the app that runs. True once it answered that it took them;
        false when it did not answer within `timeoutMs`. */
    bool handOver (const juce::StringArray& paths, int timeoutMs = 10000);

    /** Called on the message thread with the files another start handed
        over (perhaps none); set before becomeTheOne(). */
    std::function<void (const juce::StringArray& paths)> onHandedOver;

    /** The name the lock and the pipe share for a home folder. */
    static juce::String nameFor (const juce::File& home);
    /** The pipe's path, in privateFolder(); empty when there is none. The
        lock files are beside it: its name and ".lock". */
    static juce::String pipePathFor (const juce::File& home);
    /** This user's own folder for the pipes, made when missing: in
        $XDG_RUNTIME_DIR when that is set, else in the temporary folder; a
        real folder, owned by this user and closed to all others. None
        (juce::File()) when something else is in its place. */
    static juce::File privateFolder();

private:
    class Listener;
    class Caller;
    class FileLock;

    juce::File home;
    std::unique_ptr<FileLock> running;
    std::unique_ptr<Listener> listener;
};
} // namespace hushlingapp
