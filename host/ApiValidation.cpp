/*
 * A failed ARA check calls assertFunction through a shared pointer, and that forwards to
 * reportApiViolation, which counts the violation and then calls the installed handler or, when
 * there is none, prints to stderr. Handler and count are atomics, so threads can report without a
 * lock.
 */
#include "host/ApiValidation.h"

#include <ARA_Library/Debug/ARADebug.h>

#include <atomic>
#include <cstdio>

namespace arahost
{
namespace
{
std::atomic<ApiViolationHandler> installed { nullptr };
std::atomic<long long> violations { 0 };

const char* categoryName (ARA::ARAAssertCategory category)
{
    switch (category)
    {
        case ARA::kARAAssertInvalidArgument: return "invalid argument";
        case ARA::kARAAssertInvalidState: return "invalid state";
        case ARA::kARAAssertInvalidThread: return "invalid thread";
        default: return "unspecified";
    }
}

void printViolation (ARA::ARAAssertCategory category, const void* argument, const char* diagnosis)
{
    // Passing null to %s is undefined behaviour, so a missing diagnosis prints as empty text.
    std::fprintf (stderr, "ARA API violation (%s, %p): %s\n", categoryName (category), argument,
                  diagnosis != nullptr ? diagnosis : "");
}

void ARA_CALL assertFunction (ARA::ARAAssertCategory category, const void* argument, const char* diagnosis)
{
    reportApiViolation (category, argument, diagnosis);
}

// What ARA calls through: a plug-in side built without NDEBUG may overwrite
// it with its own function while it is initialised, so it is put back after.
ARA::ARAAssertFunction assertFunctionPointer = &assertFunction;
} // namespace

ApiViolationHandler setApiViolationHandler (ApiViolationHandler handler) noexcept
{
    return installed.exchange (handler);
}

void reportApiViolation (ARA::ARAAssertCategory category, const void* problematicArgument, const char* diagnosis) noexcept
{
    // Counted first, because a handler may abort and never return.
    violations.fetch_add (1);
    // Loaded once, so a swap on another thread cannot make it null between the test and the call.
    if (auto* handler = installed.load())
        handler (category, problematicArgument, diagnosis);
    else
        printViolation (category, problematicArgument, diagnosis);
}

long long apiViolationCount() noexcept
{
    return violations.load();
}

bool araValidatesApiCalls() noexcept
{
    return ARA_VALIDATE_API_CALLS != 0;
}

ARA::ARAAssertFunction* apiAssertFunctionAddress() noexcept
{
    // Gives out the pointer's address, not its value, so whoever holds it also follows a function
    // put back later by routeApiValidationToHandler.
    return &assertFunctionPointer;
}

void routeApiValidationToHandler() noexcept
{
    assertFunctionPointer = &assertFunction;
#if ARA_VALIDATE_API_CALLS
    ARA::ARASetExternalAssertReference (&assertFunctionPointer);
#endif
}
} // namespace arahost
