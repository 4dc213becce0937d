// The host's audio access controller: the readers the plug-in makes of its
// audio sources, which read the samples as they are at each read, and the
// host's controls of those reads (failing them, observing them).

#include "host/HostCall.h"

#include <thread>

namespace arahost
{
/** One reader the plug-in made of a source: it reads the source's samples as
    they are when each read happens. */
struct ScriptedHost::Reader
{
    SourceSamples* data = nullptr;
    int channels = 0;
    bool use64BitSamples = false;
    const HostAudioSource* source = nullptr; // only compared: it may be gone
};

class ScriptedHost::AudioAccess : public ARA::Host::AudioAccessControllerInterface
{
public:
    explicit AudioAccess (ScriptedHost& h) : host (h) {}

    ARA::ARAAudioReaderHostRef createAudioReaderForSource (ARA::ARAAudioSourceHostRef sourceRef, bool use64BitSamples) noexcept override
    {
        auto* source = reinterpret_cast<HostAudioSource*> (sourceRef);
        HostCall::checkReaderCall (host, source, "createAudioReaderForSource outside the source's management calls and endEditing");
        if (source == nullptr || source->data == nullptr)
            return nullptr;
        auto* reader = new Reader { source->data, source->channelCount, use64BitSamples, source };
        return reinterpret_cast<ARA::ARAAudioReaderHostRef> (reader);
    }

    bool readAudioSamples (ARA::ARAAudioReaderHostRef readerRef, ARA::ARASamplePosition position,
                           ARA::ARASampleCount count, void* const buffers[]) noexcept override
    {
        const auto* reader = reinterpret_cast<const Reader*> (readerRef);
        if (reader == nullptr || buffers == nullptr)
            return false;

        ++reader->data->observing;
        if (auto* observer = reader->data->observer.load())
            observer->didRead (position, count);
        --reader->data->observing;

        // Only a real failure fails (with silence); samples before the
        // source's start or past its end are silence, and the read succeeds.
        const auto* samples = reader->data->samples.load();
        const bool ok = samples != nullptr && ! reader->data->failReads.load() && count >= 0
                        && reader->channels == samples->getNumChannels();
        if (count <= 0)
            return ok;

        const long long length = ok ? samples->getNumSamples() : 0;
        const long long end = (position > 0 && count > std::numeric_limits<long long>::max() - position)
                                ? std::numeric_limits<long long>::max()
                                : position + count;
        const long long first = std::max<long long> (position, 0);
        const long long last = std::min<long long> (end, length);
        const long long inside = last > first ? last - first : 0;
        const long long before = inside > 0 ? first - position : count;

        for (int c = 0; c < reader->channels; ++c)
        {
            if (buffers[c] == nullptr)
                continue;
            // Silence around what the source holds, in the reader's precision.
            const auto fill = [&] (auto* out)
            {
                std::fill (out, out + before, 0);
                if (inside > 0)
                    samples->read (c, (int) first, (int) inside, out + before);
                std::fill (out + before + inside, out + count, 0);
            };
            if (reader->use64BitSamples)
                fill (static_cast<double*> (buffers[c]));
            else
                fill (static_cast<float*> (buffers[c]));
        }
        return ok;
    }

    void destroyAudioReader (ARA::ARAAudioReaderHostRef readerRef) noexcept override
    {
        auto* reader = reinterpret_cast<Reader*> (readerRef);
        HostCall::checkReaderCall (host, reader != nullptr ? reader->source : nullptr,
                                   "destroyAudioReader outside the source's management calls and endEditing");
        delete reader;
    }

private:
    ScriptedHost& host;
};

std::unique_ptr<ARA::Host::AudioAccessControllerInterface> ScriptedHost::makeAudioAccess()
{
    return std::make_unique<AudioAccess> (*this);
}

void ScriptedHost::setReadFailure (HostAudioSource* source, bool fail)
{
    if (owns (source))
        source->data->failReads = fail;
}

void ScriptedHost::observeReads (HostAudioSource* source, ReadObserver* observer)
{
    if (! owns (source))
        return reportMisuse ("observeReads of an unknown source");
    source->data->observer.store (observer);
    if (observer == nullptr)
        while (source->data->observing.load() > 0)
            std::this_thread::yield();
}
} // namespace arahost
