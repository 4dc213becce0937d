#pragma once

// ARA's rules on what a plug-in may call back from where, and the host's
// checks of them. Which host call a thread is inside decides it: audio
// readers may be made or destroyed only inside that source's management calls
// or endEditing, model update notifications only inside notifyModelUpdates.
// For the host's own files, not its callers.

#include "host/ScriptedHost.h"

namespace arahost
{
/** The host call a thread is inside, for as long as it lives. */
struct ScriptedHost::HostCall
{
    enum Kind
    {
        sourceManagement,
        endEditing,
        modelUpdates
    };

    HostCall (const ScriptedHost& h, Kind k, const HostAudioSource* s = nullptr)
        : host (&h), kind (k), source (s), previous (current)
    {
        current = this;
    }

    ~HostCall() { current = previous; }

    static bool inside (const ScriptedHost& h, Kind k)
    {
        return current != nullptr && current->host == &h && current->kind == k;
    }

    static bool mayTouchReaders (const ScriptedHost& h, const HostAudioSource* source)
    {
        return inside (h, endEditing) || (inside (h, sourceManagement) && current->source == source);
    }

    /** Reports a reader of the source made or destroyed where ARA forbids it,
        when the host's options ask for the check. */
    static void checkReaderCall (const ScriptedHost& h, const HostAudioSource* source, const char* what);
    /** Reports a notification about the object sent outside notifyModelUpdates. */
    static void checkInsideModelUpdates (const ScriptedHost& h, const void* object, const char* what);

    const ScriptedHost* host;
    Kind kind;
    const HostAudioSource* source;
    HostCall* previous;
    static thread_local HostCall* current;

    JUCE_DECLARE_NON_COPYABLE (HostCall)
};
} // namespace arahost
