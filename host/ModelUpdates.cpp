// The host's model update controller: the plug-in's notifications, taken
// only inside notifyModelUpdates, which the host asks for on the message
// thread every 50 ms outside edit brackets; and what they said of each object.

#include "host/HostCall.h"

namespace arahost
{
// Carries news of changed content from the plug-in to whoever asks the host about it. A timer tick
// or a direct call reaches requestModelUpdates, which marks the thread as being in that host call
// and asks the plug-in for updates. Its notifications come back through this class, which checks
// that mark and adds content changes to the host's contentRecord. Callers take a mark first and
// later ask what was recorded for one object since then.
class ScriptedHost::ModelUpdates : public ARA::Host::ModelUpdateControllerInterface
{
public:
    explicit ModelUpdates (ScriptedHost& h) : host (h) {}

    void notifyAudioSourceAnalysisProgress (ARA::ARAAudioSourceHostRef ref, ARA::ARAAnalysisProgressState, float) noexcept override
    {
        // Progress is only checked, never recorded, so it does not add to
        // contentChangeNotifications.
        HostCall::checkInsideModelUpdates (host, ref, "notifyAudioSourceAnalysisProgress outside notifyModelUpdates");
    }
    void notifyAudioSourceContentChanged (ARA::ARAAudioSourceHostRef ref, const ARA::ARAContentTimeRange*,
                                          ARA::ContentUpdateScopes scopes) noexcept override
    {
        HostCall::checkInsideModelUpdates (host, ref, "notifyAudioSourceContentChanged outside notifyModelUpdates");
        // Runs whatever the check found. The time range is dropped: a change to one second and one
        // to the whole source are recorded alike.
        host.contentRecord.record (ref, scopes.affectSamples());
    }
    void notifyAudioModificationContentChanged (ARA::ARAAudioModificationHostRef ref, const ARA::ARAContentTimeRange*,
                                                ARA::ContentUpdateScopes scopes) noexcept override
    {
        HostCall::checkInsideModelUpdates (host, ref, "notifyAudioModificationContentChanged outside notifyModelUpdates");
        host.contentRecord.record (ref, scopes.affectSamples());
    }
    void notifyPlaybackRegionContentChanged (ARA::ARAPlaybackRegionHostRef ref, const ARA::ARAContentTimeRange*,
                                             ARA::ContentUpdateScopes scopes) noexcept override
    {
        HostCall::checkInsideModelUpdates (host, ref, "notifyPlaybackRegionContentChanged outside notifyModelUpdates");
        host.contentRecord.record (ref, scopes.affectSamples());
    }

private:
    // Stays valid because the host's destructor resets the document controller before its members,
    // contentRecord among them, are destroyed.
    ScriptedHost& host;
};

std::unique_ptr<ARA::Host::ModelUpdateControllerInterface> ScriptedHost::makeModelUpdates()
{
    return std::make_unique<ModelUpdates> (*this);
}

void ScriptedHost::timerCallback()
{
    // Tested here too, so that a tick during a bracket passes silently instead of being reported
    // as misuse; a later tick asks again.
    if (controller != nullptr && ! editing)
        requestModelUpdates();
}

void ScriptedHost::requestModelUpdates()
{
    if (controller == nullptr || editing)
        return reportMisuse ("requestModelUpdates without a document controller or inside a bracket");
    // Must be a named local made before the call below, so that it lasts until notifyModelUpdates
    // returns.
    const HostCall call (*this, HostCall::modelUpdates);
    documentController().notifyModelUpdates();
}

long long ScriptedHost::contentChangeMark() const
{
    return contentRecord.mark();
}

ScriptedHost::ContentChanges ScriptedHost::contentChangesSince (const HostPlaybackRegion* region, long long mark) const
{
    return contentRecord.since (region, mark);
}

ScriptedHost::ContentChanges ScriptedHost::contentChangesSince (const HostAudioModification* modification, long long mark) const
{
    return contentRecord.since (modification, mark);
}

ScriptedHost::ContentChanges ScriptedHost::contentChangesSince (const HostAudioSource* source, long long mark) const
{
    return contentRecord.since (source, mark);
}
} // namespace arahost
