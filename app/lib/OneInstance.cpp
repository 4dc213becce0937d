#include "app/lib/OneInstance.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hushlingapp
{
namespace
{
// The header of every message on the pipe, so that nothing else is read as one.
constexpr juce::uint32 messageMagic = 0x31485348; // "HSH1"

juce::MemoryBlock lines (const juce::StringArray& parts)
{
    const auto text = parts.joinIntoString ("\n");
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::StringArray linesOf (const juce::MemoryBlock& block)
{
    return juce::StringArray::fromLines (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize()));
}

/** A connection that only sends: to the running app, or back to a start. */
class Sender : public juce::InterprocessConnection
{
public:
    Sender() : juce::InterprocessConnection (false, messageMagic) {}
    ~Sender() override { disconnect(); }
    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock&) override {}
};
} // namespace

//==============================================================================
/** The running app's end: reads what later starts send, on the message
    thread, and answers each on the start's own pipe once its files are on
    their way. Nothing is ever written to a pipe that no one may be reading:
    an answer that cannot be given in a second is not given. */
class OneInstance::Listener : public juce::InterprocessConnection, private juce::Timer
{
public:
    Listener (OneInstance& o) : juce::InterprocessConnection (true, messageMagic), owner (o) {}
    ~Listener() override
    {
        stopTimer();
        disconnect();
    }

    bool listen()
    {
        // What is no message of ours (or a start that died halfway through
        // one) ends JUCE's reading, without a word: the pipe is then opened
        // afresh, so the next start is heard.
        startTimer (500);
        const auto pipe = pipePathFor (owner.home);
        return pipe.isNotEmpty() && createPipe (pipe, -1, false);
    }

    void connectionMade() override {}
    void connectionLost() override {}

    void messageReceived (const juce::MemoryBlock& message) override
    {
        // "open", the start's token, the pipe it waits on, then the paths.
        auto parts = linesOf (message);
        if (parts.size() < 3 || parts[0] != "open")
            return;
        const auto token = parts[1];
        const juce::File answerPipe (parts[2]);
        parts.removeRange (0, 3);
        parts.removeEmptyStrings();
        // Only to a start of this app's own, beside its own pipe.
        const juce::File own (pipePathFor (owner.home));
        if (answerPipe.getParentDirectory() == own.getParentDirectory() && answerPipe.getFileName().startsWith (own.getFileName() + "-"))
        {
            Sender answer;
            if (answer.connectToPipe (answerPipe.getFullPathName(), 1000))
                answer.sendMessage (lines ({ "taken", token }));
        }
        // A start that heard no answer in time asks again: its files open once.
        if (handled.contains (token))
            return;
        handled.add (token);
        if (handled.size() > 32)
            handled.remove (0);
        if (owner.onHandedOver != nullptr)
            owner.onHandedOver (parts);
    }

private:
    void timerCallback() override
    {
        if (! isConnected())
            listen();
    }

    OneInstance& owner;
    juce::StringArray handled;   // the tokens of the latest starts heard
};

/** A later start's own pipe, on which it waits for the answer (on the
    connection's thread: the message loop does not run yet). */
class OneInstance::Caller : public juce::InterprocessConnection
{
public:
    explicit Caller (juce::String t) : juce::InterprocessConnection (false, messageMagic), token (std::move (t)) {}
    ~Caller() override { disconnect(); }

    void connectionMade() override {}
    void connectionLost() override {}

    void messageReceived (const juce::MemoryBlock& message) override
    {
        const auto parts = linesOf (message);
        if (parts.size() >= 2 && parts[0] == "taken" && parts[1] == token)
            answered.signal();
    }

    const juce::String token;
    juce::WaitableEvent answered;
};

//==============================================================================
/** An exclusive lock on a file of the user's private folder (flock), which
    nobody else can make, open or hold: the system lets go of it when the
    process ends, however it ends, so an app that crashed blocks no later
    start. Two locks of one file exclude each other in one process too. */
class OneInstance::FileLock
{
public:
    explicit FileLock (juce::String lockName) : name (std::move (lockName)) {}
    ~FileLock()
    {
        if (fd >= 0)
            ::close (fd);
    }

    /** True once held, waiting up to `timeoutMs` for another to let go;
        false too when there is no private folder to lock in. */
    bool enter (int timeoutMs)
    {
        if (fd >= 0)
            return true;
        const auto folder = privateFolder();
        if (folder == juce::File())
            return false;
        const auto path = folder.getChildFile (name + ".lock").getFullPathName();
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) std::max (0, timeoutMs);
        for (;;)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            const bool held = errno == EWOULDBLOCK || errno == EINTR;
            if (! held || (juce::int32) (juce::Time::getMillisecondCounter() - end) >= 0)
            {
                ::close (fd);
                fd = -1;
                return false;
            }
            juce::Thread::sleep (10);
        }
    }

private:
    const juce::String name;
    int fd = -1;
};

//==============================================================================
OneInstance::OneInstance (const juce::File& h) : home (h), running (std::make_unique<FileLock> (nameFor (h))) {}

// The listener goes before the lock, which lets go of the place as it goes.
OneInstance::~OneInstance() = default;

juce::String OneInstance::nameFor (const juce::File& home)
{
    return "Hushling-" + juce::String::toHexString (home.getFullPathName().hashCode64());
}

juce::File OneInstance::privateFolder()
{
    // The pipes are made writable by anyone the umask lets through, and the
    // temporary folder is everyone's: another user must not hand this app
    // files to open. So they live in a folder of this user's alone, which
    // must be a real folder (no link), ours, and closed to everyone else;
    // one that is not is never used.
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    const auto base = runtime != nullptr && juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory()
                          ? juce::File (runtime)
                          : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto folder = base.getChildFile ("hushling-" + juce::String ((int) ::getuid()));
    const auto path = folder.getFullPathName();
    ::mkdir (path.toRawUTF8(), 0700);
    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

juce::String OneInstance::pipePathFor (const juce::File& home)
{
    const auto folder = privateFolder();
    return folder == juce::File() ? juce::String() : folder.getChildFile (nameFor (home)).getFullPathName();
}

bool OneInstance::becomeTheOne()
{
    // Without a private folder there is nothing to lock and no pipe to
    // listen on: this start is an app of its own.
    if (privateFolder() == juce::File())
        return true;
    if (! running->enter (0))
        return false;
    listener = std::make_unique<Listener> (*this);
    listener->listen();
    return true;
}

bool OneInstance::handOver (const juce::StringArray& paths, int timeoutMs)
{
    // One start at a time speaks to the app, so that messages longer than
    // a pipe writes at once never mix.
    if (pipePathFor (home).isEmpty())
        return false; // no private place to speak in: this start is an app of its own
    FileLock speaking (nameFor (home) + "-handover");
    if (! speaking.enter (timeoutMs))
        return false;

    Caller caller (juce::Uuid().toString());
    const auto answerPipe = pipePathFor (home) + "-" + caller.token;
    if (! caller.createPipe (answerPipe, timeoutMs, true))
        return false;

    // The app that holds the lock may still be starting (its pipe comes a
    // moment after it), or may be opening its pipe afresh: a start that
    // hears no answer asks again, with the same token.
    juce::StringArray message { "open", caller.token, answerPipe };
    message.addArray (paths);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        const auto left = (int) std::max<juce::int64> (0, (juce::int64) end - (juce::int64) juce::Time::getMillisecondCounter());
        if (left == 0)
            return false;
        Sender request;
        if (request.connectToPipe (pipePathFor (home), left) && request.sendMessage (lines (message))
            && caller.answered.wait ((double) std::min (left, 1500)))
            return true;
        juce::Thread::sleep (50);
    }
}
} // namespace hushlingapp
