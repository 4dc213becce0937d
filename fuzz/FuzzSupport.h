#pragma once

// What every fuzz target needs before its first input: a private home folder
// (the controller writes its log there), JUCE's message manager (the
// document controller runs a timer) and an ARA contract violation made a
// crash, so the fuzzer keeps the input; and the scripted host with our
// document controller that the targets feeding a document share.

#include "ara/QuorbleDocumentController.h"
#include "host/ScriptedHost.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace fuzzsupport
{
inline void abortOnViolation (ARA::ARAAssertCategory, const void*, const char* diagnosis)
{
    std::fprintf (stderr, "ARA API violation: %s\n", diagnosis != nullptr ? diagnosis : "");
    std::abort();
}

inline void startJuce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    arahost::setApiViolationHandler (&abortOnViolation);

    std::string pattern = "/tmp/hushling-fuzz-home-XXXXXX";
    if (char* dir = ::mkdtemp (pattern.data()))
        ::setenv ("HOME", dir, 1);

    juce::MessageManager::getInstance();
}

/** A host with our document controller, its timer stopped: inputs are fed
    on this thread and nothing pumps messages. */
inline std::unique_ptr<arahost::ScriptedHost> makeHost()
{
    startJuce();
    auto made = std::make_unique<arahost::ScriptedHost> (
        createARAFactory());
    made->specialisation<quorbleara::QuorbleDocumentController>()->stopTimer();
    return made;
}

/** One host for the whole run, made on first use; it closes its document
    when the fuzzer exits, before the plug-in's factory is uninitialised. */
inline arahost::ScriptedHost& host()
{
    static const auto h = makeHost();
    return *h;
}
} // namespace fuzzsupport
