#pragma once

// The demo kit written as files for the app's tests, and waiting for a
// session's analysis.

#include "app/lib/AppSession.h"
#include "host/ScriptedHost.h"
#include "tool/lib/DemoFiles.h"

#include <gtest/gtest.h>

namespace apptest
{
/** A fresh folder in the test program's own home. */
inline juce::File freshFolder (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile (name, "");
    dir.createDirectory();
    return dir;
}

/** The demo kit's six mics as 24-bit WAVs, in mic order. */
inline juce::Array<juce::File> writeKit (const juce::File& folder, double seconds = 8.0)
{
    juce::String error;
    auto files = quorble::DemoFiles::write (folder, seconds, error);
    EXPECT_EQ (files.size(), 6) << error;
    return files;
}

inline bool waitForAnalysis (hushlingapp::AppSession& session, int timeoutMs = 90000)
{
    return arahost::ScriptedHost::runMessageThreadUntil ([&] { return session.analysisDone(); }, timeoutMs);
}

/** Byte-for-byte equality of two files, with a readable failure. */
inline ::testing::AssertionResult sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    if (! a.loadFileAsData (x))
        return ::testing::AssertionFailure() << "cannot read " << a.getFullPathName();
    if (! b.loadFileAsData (y))
        return ::testing::AssertionFailure() << "cannot read " << b.getFullPathName();
    if (x != y)
        return ::testing::AssertionFailure() << a.getFullPathName() << " and " << b.getFullPathName() << " differ ("
                                             << x.getSize() << " and " << y.getSize() << " bytes)";
    return ::testing::AssertionSuccess();
}
} // namespace apptest
