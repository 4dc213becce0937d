#pragma once

// What every fuzz target needs before its first input: a private home folder
// (the controller writes its log there) and JUCE's message manager (the
// document controller runs a timer); and the scripted host with our document
// controller that the targets feeding a document share.

#include "ara/QuorbleDocumentController.h"
#include "host/ScriptedHost.h"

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

/** One host for the whole run, made on first use and never destroyed (a
    fuzzer ends by exiting). The controller's timer is stopped: inputs are
    fed on this thread and nothing pumps messages. */
inline arahost::ScriptedHost& host()
{
    static auto* h = [] {
        startJuce();
        auto* made = new arahost::ScriptedHost (
            createARAFactory());
        made->specialisation<quorbleara::QuorbleDocumentController>()->stopTimer();
        return made;
    }();
    return *h;
}
} // namespace fuzzsupport
