#pragma once

// Where every ARA contract violation seen in this process goes: those ARA's
// own validation finds on either side of the API (our host's calls checked by
// the in-process plug-in's side of the ARA library, the plug-in's calls and
// answers checked by the host's), and those the scripted host finds itself
// (a reader made at a time ARA forbids, an archive read past its end).
//
// A violation is handed to one handler for the whole process, on whatever
// thread found it (the message thread, the audio thread, a job thread): by
// default it prints one line on standard error and is counted. Tests install
// a handler that fails the running test.

#include <ARA_API/ARAInterface.h>

namespace arahost
{
/** Told of each violation; must be safe to call from any thread. */
using ApiViolationHandler = void (*) (ARA::ARAAssertCategory category, const void* problematicArgument,
                                      const char* diagnosis);

/** Installs the handler (null: the default one) and returns the one it replaced. */
ApiViolationHandler setApiViolationHandler (ApiViolationHandler handler) noexcept;

/** Hands one violation to the handler and counts it. */
void reportApiViolation (ARA::ARAAssertCategory category, const void* problematicArgument, const char* diagnosis) noexcept;

/** How many violations were reported in this process, whatever handled them. */
long long apiViolationCount() noexcept;

/** Whether this build runs ARA's own checks of every call (ARA_VALIDATE_API_CALLS);
    without them only the host's own checks report. */
bool araValidatesApiCalls() noexcept;

/** The address to put in an ARAInterfaceConfiguration: it leads to the handler. */
ARA::ARAAssertFunction* apiAssertFunctionAddress() noexcept;

/** Makes this process's side of the ARA library report to the handler. Called
    by every host made, after a factory was initialised (a plug-in's side or
    JUCE's hosting may have put their own function in its place). */
void routeApiValidationToHandler() noexcept;
} // namespace arahost
