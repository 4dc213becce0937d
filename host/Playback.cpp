// The host's playback controller: the plug-in's requests to start, stop and
// seek the host's transport, handed to the host's user, the seeks kept.

#include "host/ScriptedHost.h"

namespace arahost
{
class ScriptedHost::Playback : public ARA::Host::PlaybackControllerInterface
{
public:
    explicit Playback (ScriptedHost& h) : host (h) {}

    void requestStartPlayback() noexcept override
    {
        if (host.onStartRequest)
            host.onStartRequest();
    }

    void requestStopPlayback() noexcept override
    {
        if (host.onStopRequest)
            host.onStopRequest();
    }

    void requestSetPlaybackPosition (ARA::ARATimePosition seconds) noexcept override
    {
        {
            const std::lock_guard<std::mutex> lock (host.seekLock);
            host.seeks.push_back (seconds);
        }
        if (host.onSeekRequest)
            host.onSeekRequest (seconds);
    }

    void requestSetCycleRange (ARA::ARATimePosition, ARA::ARATimeDuration) noexcept override {}
    void requestEnableCycle (bool) noexcept override {}

private:
    ScriptedHost& host;
};

std::unique_ptr<ARA::Host::PlaybackControllerInterface> ScriptedHost::makePlayback()
{
    return std::make_unique<Playback> (*this);
}

std::vector<double> ScriptedHost::seekRequests() const
{
    std::lock_guard<std::mutex> lock (seekLock);
    return seeks;
}
} // namespace arahost
