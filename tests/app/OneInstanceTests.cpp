// One app per user: the names its lock and pipe take from the home folder,
// and a hand-over through the pipe in this process (a second process, as a
// user starts one, is the real-window test's).
#include "app/lib/OneInstance.h"

#include "host/ScriptedHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using hushlingapp::OneInstance;

namespace
{
juce::File home (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    dir.createDirectory();
    return dir;
}
} // namespace

// Every home folder its own app: two users, or two tests in homes of their
// own, never hand each other files.
TEST (OneInstance, EachHomeFolderHasAPlaceOfItsOwn)
{
    const auto a = home ("one"), b = home ("two");
    EXPECT_EQ (OneInstance::nameFor (a), OneInstance::nameFor (juce::File (a.getFullPathName())));
    EXPECT_NE (OneInstance::nameFor (a), OneInstance::nameFor (b));
    EXPECT_NE (OneInstance::pipePathFor (a), OneInstance::pipePathFor (b));
    EXPECT_TRUE (OneInstance::nameFor (a).startsWith ("Hushling-"));
    EXPECT_TRUE (juce::File::isAbsolutePath (OneInstance::pipePathFor (a)));

    // In a folder of the user's alone: in the runtime folder when there is
    // one, else in the temporary folder, which every user shares. A folder
    // in its place that others may enter, or a link, is never used: nobody
    // else may hand this user's app files to open.
    const auto runtime = home ("runtime");
    const char* before = std::getenv ("XDG_RUNTIME_DIR");
    const std::string kept = before != nullptr ? before : "";
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    const auto own = juce::File (OneInstance::pipePathFor (a)).getParentDirectory();
    EXPECT_EQ (own.getParentDirectory(), runtime);
    struct stat info {};
    ASSERT_EQ (::lstat (own.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (info.st_uid, ::getuid());
    ::chmod (own.getFullPathName().toRawUTF8(), 0777);
    EXPECT_TRUE (OneInstance::pipePathFor (a).isEmpty()) << "a folder open to others";
    EXPECT_FALSE (OneInstance (a).handOver ({ "/music/a.wav" }, 200));
    own.deleteRecursively();
    ASSERT_TRUE (juce::File ("/tmp").createSymbolicLink (own, true));
    EXPECT_TRUE (OneInstance::pipePathFor (a).isEmpty()) << "a link in its place";
    own.deleteFile();
    ::setenv ("XDG_RUNTIME_DIR", "relative/folder", 1);
    EXPECT_EQ (juce::File (OneInstance::pipePathFor (a)).getParentDirectory().getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::tempDirectory));
    if (before != nullptr)
        ::setenv ("XDG_RUNTIME_DIR", kept.c_str(), 1);
    else
        ::unsetenv ("XDG_RUNTIME_DIR");
}

// The running app hears each start's files, in order, a start with none
// too; with no app listening, a start is told so and goes on by itself.
TEST (OneInstance, FilesHandedOverReachTheRunningApp)
{
    const auto h = home ("handing");
    std::vector<juce::StringArray> heard;
    {
        OneInstance running (h);
        running.onHandedOver = [&] (const juce::StringArray& paths) { heard.push_back (paths); };
        ASSERT_TRUE (running.becomeTheOne());

        const juce::StringArray first { "/music/kit/Kick In.wav", "/music/kit/Tom 1, take 2.wav" };
        const juce::StringArray second { juce::String::fromUTF8 ("/music/Schlagzeug \xc3\xbc/Drums.hushling") };
        for (const auto& paths : { first, juce::StringArray(), second })
        {
            // A later start waits for the answer; the app answers on its
            // message thread, which runs here meanwhile.
            std::atomic<int> answered { -1 };
            std::thread start ([&] { answered = OneInstance (h).handOver (paths, 5000) ? 1 : 0; });
            arahost::ScriptedHost::runMessageThreadUntil ([&] { return answered.load() >= 0; }, 10000);
            start.join();
            EXPECT_EQ (answered.load(), 1) << paths.joinIntoString (", ");
        }
        ASSERT_EQ (heard.size(), 3u);
        EXPECT_EQ (heard[0], first);
        EXPECT_TRUE (heard[1].isEmpty());
        EXPECT_EQ (heard[2], second);
    }

    // The app has ended: nothing listens, and the start knows.
    EXPECT_FALSE (OneInstance (h).handOver ({ "/music/kit/Kick In.wav" }, 300));
    EXPECT_FALSE (OneInstance (home ("nobody")).handOver ({}, 300));
}

namespace
{
/** A start as it would talk if it went wrong: the pipe's own message header
    and words, or anything at all. */
struct RawStart : juce::InterprocessConnection
{
    RawStart() : juce::InterprocessConnection (false, 0x31485348) {}
    ~RawStart() override { disconnect(); }
    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock&) override {}
};

bool handOverWhileRunning (const juce::File& h, const juce::StringArray& paths)
{
    std::atomic<int> answered { -1 };
    std::thread start ([&] { answered = OneInstance (h).handOver (paths, 5000) ? 1 : 0; });
    arahost::ScriptedHost::runMessageThreadUntil ([&] { return answered.load() >= 0; }, 10000);
    start.join();
    return answered.load() == 1;
}
} // namespace

// A start that is gone before its answer, or one that sends what is no
// message, neither stops the app nor loses what the next start hands over.
TEST (OneInstance, AStartThatGoesWrongLeavesTheAppListening)
{
    const auto h = home ("going-wrong");
    std::vector<juce::StringArray> heard;
    OneInstance running (h);
    running.onHandedOver = [&] (const juce::StringArray& paths) { heard.push_back (paths); };
    ASSERT_TRUE (running.becomeTheOne());

    {
        // Its files, and a pipe to answer on that is no longer there.
        RawStart gone;
        ASSERT_TRUE (gone.connectToPipe (OneInstance::pipePathFor (h), 1000));
        const juce::String text = juce::StringArray { "open", "t1", OneInstance::pipePathFor (h) + "-t1", "/music/a.wav" }
                                      .joinIntoString ("\n");
        ASSERT_TRUE (gone.sendMessage ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }));
    }
    EXPECT_TRUE (arahost::ScriptedHost::runMessageThreadUntil ([&] { return heard.size() == 1; }, 5000));
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (heard[0], juce::StringArray ({ "/music/a.wav" }));

    {
        // Bytes that are no message of this app's.
        juce::NamedPipe noise;
        ASSERT_TRUE (noise.openExisting (OneInstance::pipePathFor (h)));
        const char junk[] = "GET / HTTP/1.0\r\n\r\n";
        EXPECT_GT (noise.write (junk, (int) sizeof (junk), 1000), 0);
    }
    arahost::ScriptedHost::runMessageThread (200);

    EXPECT_TRUE (handOverWhileRunning (h, { "/music/b.wav" })) << "the app stopped answering";
    ASSERT_EQ (heard.size(), 2u);
    EXPECT_EQ (heard[1], juce::StringArray ({ "/music/b.wav" }));
}

// Whether an app runs is a lock of a file in the user's own folder: a second
// app of the user finds it held (in this process too), and whatever another
// user leaves in the shared temporary folders under the app's name (a file
// of theirs, a folder) keeps nobody from starting.
TEST (OneInstance, TheLockIsInTheUsersOwnFolder)
{
    const auto h = home ("locking");
    const auto name = OneInstance::nameFor (h);
    juce::Array<juce::File> planted;
    for (const auto* shared : { "/var/tmp", "/tmp" })
        if (juce::File (shared).isDirectory() && ! juce::File (shared).getChildFile (name).exists()
            && juce::File (shared).getChildFile (name).createDirectory().wasOk())
            planted.add (juce::File (shared).getChildFile (name));
    {
        OneInstance first (h);
        ASSERT_TRUE (first.becomeTheOne()) << "kept from starting by what is in the shared folders";
        const auto lock = juce::File (OneInstance::pipePathFor (h) + ".lock");
        EXPECT_TRUE (lock.existsAsFile());
        struct stat info {};
        ASSERT_EQ (::lstat (lock.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 077, 0u);
        EXPECT_FALSE (OneInstance (h).becomeTheOne()) << "a second app of this user";
    }
    EXPECT_TRUE (OneInstance (h).becomeTheOne()) << "let go when the app ends";
    for (auto& f : planted)
        f.deleteRecursively();
}
