#pragma once

// What every fuzz target needs before its first input: a private home folder
// (the controller writes its log there) and JUCE's message manager (the
// document controller runs a timer).

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

namespace fuzzsupport
{
inline void startJuce()
{
    static bool started = false;
    if (started)
        return;
    started = true;

    std::string pattern = "/tmp/hushling-fuzz-home-XXXXXX";
    if (char* dir = ::mkdtemp (pattern.data()))
        ::setenv ("HOME", dir, 1);

    juce::MessageManager::getInstance();
}
} // namespace fuzzsupport
