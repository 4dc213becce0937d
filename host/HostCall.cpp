// The host's checks of ARA's rules on where the plug-in calls back from
// (see HostCall.h).

#include "host/HostCall.h"

namespace arahost
{
thread_local ScriptedHost::HostCall* ScriptedHost::HostCall::current = nullptr;

void ScriptedHost::HostCall::checkReaderCall (const ScriptedHost& h, const HostAudioSource* source, const char* what)
{
    if (h.options.checkReaderCalls && ! mayTouchReaders (h, source))
        reportApiViolation (ARA::kARAAssertInvalidState, source, what);
}

void ScriptedHost::HostCall::checkInsideModelUpdates (const ScriptedHost& h, const void* object, const char* what)
{
    if (! inside (h, modelUpdates))
        reportApiViolation (ARA::kARAAssertInvalidState, object, what);
}
} // namespace arahost
