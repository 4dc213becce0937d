#include "shell/Log.h"
#include "shell/UserFolders.h"

#include <mutex>

namespace quorblelog
{
namespace
{
std::recursive_mutex& logLock()
{
    // Made on first use, so lines written while static objects are being
    // constructed or destroyed still find a lock.
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

juce::String toCrLf (const juce::String& text)
{
    // A CR LF already in the text stays as it is; a lone LF becomes CR LF.
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 16);
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '\n' && previous != '\r')
            out << "\r\n";
        else
            out += juce::String::charToString (c);
        previous = c;
    }
    return out;
}
} // namespace

juce::File logFile()
{
   #if JUCE_LINUX || JUCE_BSD
    return userfolders::stateHome().getChildFile ("Quorble/quorble.log");
   #else
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library/Logs/Quorble/quorble.log");
   #endif
}

juce::String formatLine (const juce::String& text, const juce::Time& now)
{
    // Hours and minutes from the local time, seconds from the time in seconds
    // modulo 60: one reading of the clock gives all three.
    const auto seconds = (int) ((now.toMilliseconds() / 1000) % 60);
    return juce::String (now.getHours()) + ":" + juce::String (now.getMinutes()).paddedLeft ('0', 2)
         + ":" + juce::String (seconds).paddedLeft ('0', 2) + "  " + text;
}

void write (const juce::String& text)
{
    try
    {
        std::lock_guard<std::recursive_mutex> guard (logLock());

        auto file = logFile();
       #if JUCE_LINUX || JUCE_BSD
        // Earlier versions logged into the home folder as on a Mac.
        if (! file.existsAsFile())
        {
            const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
            file = userfolders::adoptOldFile (home.getChildFile ("Library/Logs/Quorble/quorble.log"), file, home);
        }
       #endif
        const auto folder = file.getParentDirectory();
        if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
            return;

        if (file.existsAsFile() && file.getSize() > maxBytes)
            file.deleteFile();

        const auto line = formatLine (text, juce::Time::getCurrentTime()) + "\n";

        juce::FileOutputStream out (file, 16384);
        if (! out.openedOk())
            return;

        // Written when the stream closes, without waiting for the disk as a
        // flush would: a line is in the file once the call returns, which is
        // all a crash of the process can take from it.
        out.writeText (toCrLf (line), false, false, nullptr);
    }
    catch (...)
    {
        // Logging must never disturb its caller.
    }
}
} // namespace quorblelog
