#include "host/ScriptedHost.h"

#include <cstring>
#include <iostream>
#include <unordered_map>

namespace arahost
{
namespace
{
void ignoreAssert (ARA::ARAAssertCategory, const void*, const char*) {}

/** A factory made in this process, initialised on first use for the rest of
    the process: plug-in instances bound to a document may outlive the host
    that made it, and the factory must stay initialised while any does. */
juce::ARAFactoryWrapper wrapInProcessFactory (const ARA::ARAFactory* factory)
{
    if (factory == nullptr)
        return {};

    static std::mutex lock;
    static std::unordered_map<const ARA::ARAFactory*, std::shared_ptr<const ARA::ARAFactory>> initialised;
    const std::lock_guard<std::mutex> guard (lock);

    auto& slot = initialised[factory];
    if (slot != nullptr)
        return juce::ARAFactoryWrapper (slot);

    static ARA::ARAAssertFunction assertFunction = &ignoreAssert;
    const auto config = juce::makeARASizedStruct (&ARA::ARAInterfaceConfiguration::assertFunctionAddress,
                                                  std::min (factory->highestSupportedApiGeneration,
                                                            (ARA::ARAAPIGeneration) ARA::kARAAPIGeneration_2_X_Draft),
                                                  &assertFunction);
    factory->initializeARAWithConfiguration (&config);
    slot = std::shared_ptr<const ARA::ARAFactory> (factory, [] (const ARA::ARAFactory*) {});
    return juce::ARAFactoryWrapper (slot);
}

const char* orNull (const std::string& text, bool present)
{
    return present ? text.c_str() : nullptr;
}
} // namespace

//==============================================================================
// The host's side of ARA: what the plug-in may call back.

/** One reader the plug-in made of a source: it reads the source's samples as
    they are when each read happens. */
struct ScriptedHost::Reader
{
    SourceSamples* data = nullptr;
    int channels = 0;
    bool use64BitSamples = false;
};

class ScriptedHost::AudioAccess : public ARA::Host::AudioAccessControllerInterface
{
public:
    ARA::ARAAudioReaderHostRef createAudioReaderForSource (ARA::ARAAudioSourceHostRef sourceRef, bool use64BitSamples) noexcept override
    {
        auto* source = reinterpret_cast<HostAudioSource*> (sourceRef);
        if (source == nullptr || source->data == nullptr)
            return nullptr;
        auto* reader = new Reader { source->data, source->channelCount, use64BitSamples };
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

        const auto* samples = reader->data->samples.load();
        const bool ok = samples != nullptr && ! reader->data->failReads.load() && count >= 0 && position >= 0
                        && reader->channels == samples->getNumChannels()
                        && position + count <= samples->getNumSamples();

        for (int c = 0; c < reader->channels; ++c)
        {
            if (buffers[c] == nullptr)
                continue;
            if (reader->use64BitSamples)
            {
                auto* out = static_cast<double*> (buffers[c]);
                for (ARA::ARASampleCount i = 0; i < count; ++i)
                    out[i] = ok ? (double) samples->getSample (c, (int) (position + i)) : 0.0;
            }
            else if (ok)
            {
                std::memcpy (buffers[c], samples->getReadPointer (c, (int) position), sizeof (float) * (size_t) count);
            }
            else if (count > 0)
            {
                std::memset (buffers[c], 0, sizeof (float) * (size_t) count);
            }
        }
        return ok;
    }

    void destroyAudioReader (ARA::ARAAudioReaderHostRef readerRef) noexcept override
    {
        delete reinterpret_cast<Reader*> (readerRef);
    }
};

/** The bytes of one archive being written or read. */
struct ScriptedHost::ArchiveBytes
{
    juce::MemoryBlock* written = nullptr;
    const juce::MemoryBlock* read = nullptr;
    size_t limit = std::numeric_limits<size_t>::max();
    std::string archiveID;
};

class ScriptedHost::Archiving : public ARA::Host::ArchivingControllerInterface
{
public:
    ARA::ARASize getArchiveSize (ARA::ARAArchiveReaderHostRef ref) noexcept override
    {
        const auto* bytes = reinterpret_cast<const ArchiveBytes*> (ref);
        return bytes != nullptr && bytes->read != nullptr ? (ARA::ARASize) bytes->read->getSize() : 0;
    }

    bool readBytesFromArchive (ARA::ARAArchiveReaderHostRef ref, ARA::ARASize position, ARA::ARASize length,
                               ARA::ARAByte buffer[]) noexcept override
    {
        const auto* bytes = reinterpret_cast<const ArchiveBytes*> (ref);
        if (bytes == nullptr || bytes->read == nullptr || position > bytes->read->getSize()
            || length > bytes->read->getSize() - position)
            return false;
        if (length > 0)
            std::memcpy (buffer, static_cast<const char*> (bytes->read->getData()) + position, length);
        return true;
    }

    bool writeBytesToArchive (ARA::ARAArchiveWriterHostRef ref, ARA::ARASize position, ARA::ARASize length,
                              const ARA::ARAByte buffer[]) noexcept override
    {
        auto* bytes = reinterpret_cast<ArchiveBytes*> (ref);
        if (bytes == nullptr || bytes->written == nullptr || position > bytes->limit || length > bytes->limit - position)
            return false;
        try
        {
            if (bytes->written->getSize() < position + length)
                bytes->written->setSize (position + length, true);
        }
        catch (...)
        {
            return false;
        }
        if (length > 0)
            std::memcpy (static_cast<char*> (bytes->written->getData()) + position, buffer, length);
        return true;
    }

    void notifyDocumentArchivingProgress (float) noexcept override {}
    void notifyDocumentUnarchivingProgress (float) noexcept override {}

    ARA::ARAPersistentID getDocumentArchiveID (ARA::ARAArchiveReaderHostRef ref) noexcept override
    {
        const auto* bytes = reinterpret_cast<const ArchiveBytes*> (ref);
        return bytes != nullptr ? bytes->archiveID.c_str() : "";
    }
};

class ScriptedHost::ModelUpdates : public ARA::Host::ModelUpdateControllerInterface
{
public:
    explicit ModelUpdates (std::atomic<int>& counter) : notifications (counter) {}

    void notifyAudioSourceAnalysisProgress (ARA::ARAAudioSourceHostRef, ARA::ARAAnalysisProgressState, float) noexcept override {}
    void notifyAudioSourceContentChanged (ARA::ARAAudioSourceHostRef, const ARA::ARAContentTimeRange*, ARA::ContentUpdateScopes) noexcept override
    {
        ++notifications;
    }
    void notifyAudioModificationContentChanged (ARA::ARAAudioModificationHostRef, const ARA::ARAContentTimeRange*, ARA::ContentUpdateScopes) noexcept override
    {
        ++notifications;
    }
    void notifyPlaybackRegionContentChanged (ARA::ARAPlaybackRegionHostRef, const ARA::ARAContentTimeRange*, ARA::ContentUpdateScopes) noexcept override
    {
        ++notifications;
    }

private:
    std::atomic<int>& notifications;
};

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

/** A bound instance: its extension and the renderers' region registries. */
struct ScriptedHost::Binding
{
    juce::AudioProcessor* processor = nullptr;
    juce::ARAHostModel::PlugInExtensionInstance extension;
    juce::ARAHostModel::PlaybackRendererInterface playback;
    juce::ARAHostModel::EditorRendererInterface editor;
    std::vector<HostPlaybackRegion*> playbackRegions, editorRegions;

    static bool holds (const std::vector<HostPlaybackRegion*>& list, const HostPlaybackRegion* region)
    {
        return std::find (list.begin(), list.end(), region) != list.end();
    }

    void add (HostPlaybackRegion* region, unsigned roles)
    {
        if ((roles & playbackRendererRole) != 0 && playback.isValid() && ! holds (playbackRegions, region))
        {
            playback.add (*region->handle);
            playbackRegions.push_back (region);
        }
        if ((roles & editorRendererRole) != 0 && editor.isValid() && ! holds (editorRegions, region))
        {
            editor.add (*region->handle);
            editorRegions.push_back (region);
        }
    }

    void remove (HostPlaybackRegion* region)
    {
        if (holds (playbackRegions, region))
        {
            playback.remove (*region->handle);
            playbackRegions.erase (std::find (playbackRegions.begin(), playbackRegions.end(), region));
        }
        if (holds (editorRegions, region))
        {
            editor.remove (*region->handle);
            editorRegions.erase (std::find (editorRegions.begin(), editorRegions.end(), region));
        }
    }

    ~Binding()
    {
        // JUCE's registries must be empty when they go.
        while (! playbackRegions.empty())
            remove (playbackRegions.back());
        while (! editorRegions.empty())
            remove (editorRegions.back());
    }
};

//==============================================================================
ScriptedHost::ScriptedHost (const ARA::ARAFactory* f, Options o)
    : options (std::move (o)), factory (wrapInProcessFactory (f)), inProcess (true)
{
    start();
}

ScriptedHost::ScriptedHost (juce::ARAFactoryWrapper f, Options o)
    : options (std::move (o)), factory (std::move (f)), inProcess (false)
{
    start();
}

void ScriptedHost::start()
{
    if (factory.get() != nullptr)
    {
        controller = juce::ARAHostDocumentController::create (
            factory, options.documentName, std::make_unique<AudioAccess>(), std::make_unique<Archiving>(), nullptr,
            std::make_unique<ModelUpdates> (contentNotifications),
            options.providePlaybackController ? std::make_unique<Playback> (*this) : nullptr);
    }

    if (controller == nullptr)
        reportMisuse ("the factory made no document controller");
    else
        startTimer (50);

    if (controller != nullptr)
        musicalContext = std::make_unique<juce::ARAHostModel::MusicalContext> (
            nullptr, documentController(),
            juce::makeARASizedStruct (&ARA::ARAMusicalContextProperties::color, "Song", 0, nullptr));

    audioThread = std::thread ([this]
    {
        juce::Thread::setCurrentThreadName ("scripted host audio");
        std::unique_lock<std::mutex> lock (audioLock);
        for (;;)
        {
            audioWake.wait (lock, [this] { return audioQuit || (audioJob && ! audioJobDone); });
            if (audioQuit)
                return;
            auto job = audioJob;
            lock.unlock();
            job();
            lock.lock();
            audioJobDone = true;
            audioWake.notify_all();
        }
    });
}

ScriptedHost::~ScriptedHost()
{
    stopTimer();
    stopAudioThread();
    destroyDocumentController();
}

void ScriptedHost::stopAudioThread()
{
    {
        std::lock_guard<std::mutex> lock (audioLock);
        audioQuit = true;
    }
    audioWake.notify_all();
    if (audioThread.joinable())
        audioThread.join();
}

void ScriptedHost::timerCallback()
{
    if (controller != nullptr && ! editing)
        documentController().notifyModelUpdates();
}

ARA::ARADocumentControllerRef ScriptedHost::documentControllerRef() const
{
    return controller != nullptr ? controller->getDocumentController().getRef() : nullptr;
}

void ScriptedHost::reportMisuse (const juce::String& what)
{
    std::cerr << "scripted host: " << what << " (ignored)" << std::endl;
}

void ScriptedHost::destroyDocumentController()
{
    if (controller == nullptr)
        return;

    {
        EditScope edit (*this);
        // Renderers first (they must never hold a region that is gone), then
        // the model from the leaves up.
        bindings.clear();
        while (! sources.empty())
            removeSource (sources.back().get());
        while (! sequences.empty())
            removeSequence (sequences.back().get());
        musicalContext.reset();
    }
    openBracket.reset();
    editing = false;
    stopTimer();
    controller.reset();
}

//==============================================================================
void ScriptedHost::beginEditing()
{
    if (controller == nullptr || editing)
        return reportMisuse ("beginEditing without a document controller or inside a bracket");
    openBracket = std::make_unique<juce::ARAEditGuard> (documentController());
    editing = true;
}

void ScriptedHost::endEditing()
{
    if (! editing)
        return reportMisuse ("endEditing outside a bracket");
    editing = false;
    openBracket.reset();
}

//==============================================================================
SourceSamples* ScriptedHost::keepSamples (juce::AudioBuffer<float> samples)
{
    auto entry = std::make_unique<SourceSamples>();
    auto* raw = entry.get();
    swapSamples (*raw, std::move (samples));
    const std::lock_guard<std::mutex> lock (samplesLock);
    entries.push_back (std::move (entry));
    return raw;
}

void ScriptedHost::swapSamples (SourceSamples& entry, juce::AudioBuffer<float> samples)
{
    auto kept = std::make_unique<juce::AudioBuffer<float>> (std::move (samples));
    entry.samples.store (kept.get());
    const std::lock_guard<std::mutex> lock (samplesLock);
    allSamples.push_back (std::move (kept));
}

void ScriptedHost::sendSourceProperties (HostAudioSource& source)
{
    const auto props = juce::makeARASizedStruct (&ARA::ARAAudioSourceProperties::merits64BitSamples,
                                                 orNull (source.name, source.hasName), source.persistentID.c_str(),
                                                 (ARA::ARASampleCount) source.sampleCount, source.sampleRate,
                                                 (ARA::ARAChannelCount) source.channelCount, (ARA::ARABool) false);
    if (source.handle == nullptr)
        source.handle = std::make_unique<juce::ARAHostModel::AudioSource> (reinterpret_cast<ARA::ARAAudioSourceHostRef> (&source),
                                                                            documentController(), props);
    else
        source.handle->update (props);
}

HostAudioSource* ScriptedHost::createSource (const juce::String& name, bool hasName, juce::AudioBuffer<float> samples,
                                             double sampleRate, bool enableAccess)
{
    if (controller == nullptr)
        return nullptr;

    auto source = std::make_unique<HostAudioSource>();
    source->name = name.toStdString();
    source->hasName = hasName;
    source->persistentID = "source-" + std::to_string (nextId++);
    source->sampleCount = samples.getNumSamples();
    source->sampleRate = sampleRate;
    source->channelCount = samples.getNumChannels();
    source->data = keepSamples (std::move (samples));

    auto* raw = source.get();
    sources.push_back (std::move (source));
    {
        EditScope edit (*this);
        sendSourceProperties (*raw);
    }
    if (enableAccess)
        enableSampleAccess (raw, true);
    return raw;
}

HostAudioSource* ScriptedHost::addSource (const juce::String& name, const juce::AudioBuffer<float>& samples,
                                          double sampleRate, bool enableAccess)
{
    return createSource (name, true, samples, sampleRate, enableAccess);
}

HostAudioSource* ScriptedHost::adoptSource (const juce::String& name, juce::AudioBuffer<float>&& samples, double sampleRate,
                                            bool enableAccess)
{
    return createSource (name, true, std::move (samples), sampleRate, enableAccess);
}

HostAudioSource* ScriptedHost::addUnnamedSource (const juce::AudioBuffer<float>& samples, double sampleRate, bool enableAccess)
{
    return createSource ({}, false, samples, sampleRate, enableAccess);
}

HostAudioSource* ScriptedHost::addSourceFromFile (const juce::File& file, juce::String* error, bool enableAccess,
                                                  AudioFileLengths* lengths)
{
    // Only the audio the file holds, however long its header says it is.
    auto contents = readAudioFile (file);
    if (contents.error.isNotEmpty())
    {
        if (error != nullptr)
            *error = contents.error;
        return nullptr;
    }
    if (lengths != nullptr)
        *lengths = contents.lengths;
    return createSource (file.getFileName(), true, std::move (contents.samples), contents.lengths.sampleRate, enableAccess);
}

void ScriptedHost::replaceSamples (HostAudioSource* source, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    if (! owns (source))
        return reportMisuse ("replaceSamples of an unknown source");

    enableSampleAccess (source, false);
    swapSamples (*source->data, samples);
    source->sampleCount = samples.getNumSamples();
    source->sampleRate = sampleRate;
    source->channelCount = samples.getNumChannels();
    {
        EditScope edit (*this);
        sendSourceProperties (*source);
        documentController().updateAudioSourceContent (source->getPlugInRef(), nullptr, ARA::kARAContentUpdateEverythingChanged);
    }
    enableSampleAccess (source, true);
}

void ScriptedHost::renameSource (HostAudioSource* source, const juce::String& name)
{
    if (! owns (source))
        return reportMisuse ("renameSource of an unknown source");
    EditScope edit (*this);
    source->name = name.toStdString();
    source->hasName = true;
    sendSourceProperties (*source);
}

void ScriptedHost::enableSampleAccess (HostAudioSource* source, bool enable)
{
    if (! owns (source))
        return reportMisuse ("enableSampleAccess of an unknown source");
    // Allowed outside edit brackets: no bracket is opened for it.
    documentController().enableAudioSourceSamplesAccess (source->getPlugInRef(), enable);
    source->accessEnabled = enable;
}

void ScriptedHost::signalContentChanged (HostAudioSource* source, juce::uint32 flags)
{
    if (! owns (source))
        return reportMisuse ("signalContentChanged of an unknown source");
    EditScope edit (*this);
    documentController().updateAudioSourceContent (source->getPlugInRef(), nullptr, (ARA::ARAContentUpdateFlags) flags);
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

void ScriptedHost::removeSource (HostAudioSource* source)
{
    if (! owns (source))
        return reportMisuse ("removeSource of an unknown source");
    EditScope edit (*this);
    while (! source->modifications.empty())
        removeModification (source->modifications.back());
    source->handle.reset();
    forget (sources, source);
}

//==============================================================================
HostAudioModification* ScriptedHost::addModification (HostAudioSource* source, const juce::String& name)
{
    if (! owns (source))
        return reportMisuse ("addModification to an unknown source"), nullptr;

    auto modification = std::make_unique<HostAudioModification>();
    modification->source = source;
    modification->name = name.toStdString();
    modification->hasName = name.isNotEmpty();
    modification->persistentID = "modification-" + std::to_string (nextId++);

    EditScope edit (*this);
    const auto props = juce::makeARASizedStruct (&ARA::ARAAudioModificationProperties::persistentID,
                                                 orNull (modification->name, modification->hasName),
                                                 modification->persistentID.c_str());
    modification->handle = std::make_unique<juce::ARAHostModel::AudioModification> (
        reinterpret_cast<ARA::ARAAudioModificationHostRef> (modification.get()), documentController(), *source->handle, props);

    auto* raw = modification.get();
    source->modifications.push_back (raw);
    modifications.push_back (std::move (modification));
    return raw;
}

void ScriptedHost::removeModification (HostAudioModification* modification)
{
    if (! owns (modification))
        return reportMisuse ("removeModification of an unknown modification");
    EditScope edit (*this);
    while (! modification->regions.empty())
        removeRegion (modification->regions.back());
    modification->handle.reset();
    auto& list = modification->source->modifications;
    list.erase (std::remove (list.begin(), list.end(), modification), list.end());
    forget (modifications, modification);
}

HostRegionSequence* ScriptedHost::addSequence (const juce::String& name, int orderIndex, bool hasName)
{
    if (controller == nullptr)
        return nullptr;

    auto sequence = std::make_unique<HostRegionSequence>();
    auto* raw = sequence.get();
    sequences.push_back (std::move (sequence));
    updateSequence (raw, name, orderIndex, hasName);
    return raw;
}

void ScriptedHost::updateSequence (HostRegionSequence* sequence, const juce::String& name, int orderIndex, bool hasName)
{
    if (! owns (sequence))
        return reportMisuse ("updateSequence of an unknown sequence");

    sequence->name = name.toStdString();
    sequence->hasName = hasName;
    sequence->orderIndex = orderIndex;

    EditScope edit (*this);
    const auto props = juce::makeARASizedStruct (&ARA::ARARegionSequenceProperties::color,
                                                 orNull (sequence->name, sequence->hasName), (ARA::ARAInt32) orderIndex,
                                                 musicalContext->getPluginRef(), nullptr);
    if (sequence->handle == nullptr)
        sequence->handle = std::make_unique<juce::ARAHostModel::RegionSequence> (
            reinterpret_cast<ARA::ARARegionSequenceHostRef> (sequence), documentController(), props);
    else
        sequence->handle->update (props);
}

void ScriptedHost::removeSequence (HostRegionSequence* sequence)
{
    if (! owns (sequence))
        return reportMisuse ("removeSequence of an unknown sequence");
    EditScope edit (*this);
    while (! sequence->regions.empty())
        removeRegion (sequence->regions.back());
    sequence->handle.reset();
    forget (sequences, sequence);
}

void ScriptedHost::sendRegionProperties (HostPlaybackRegion& region)
{
    const auto& p = region.properties;
    const auto props = juce::makeARASizedStruct (&ARA::ARAPlaybackRegionProperties::color,
                                                 (ARA::ARAPlaybackTransformationFlags) ARA::kARAPlaybackTransformationNoChanges,
                                                 p.startInModificationTime, p.durationInModificationTime,
                                                 p.startInPlaybackTime, p.durationInPlaybackTime,
                                                 musicalContext->getPluginRef(),
                                                 p.regionSequence != nullptr ? p.regionSequence->getPlugInRef() : nullptr,
                                                 orNull (p.name, p.hasName), nullptr);
    if (region.handle == nullptr)
        region.handle = std::make_unique<juce::ARAHostModel::PlaybackRegion> (
            reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&region), documentController(), *region.modification->handle, props);
    else
        region.handle->update (props);
}

HostPlaybackRegion* ScriptedHost::addRegion (HostAudioModification* modification, HostRegionSequence* sequence,
                                             double startInPlayback, double durationInPlayback,
                                             double startInModification, double durationInModification,
                                             const juce::String& name, bool hasName)
{
    if (! owns (modification) || ! owns (sequence))
        return reportMisuse ("addRegion with an unknown modification or sequence"), nullptr;

    auto region = std::make_unique<HostPlaybackRegion>();
    region->modification = modification;
    auto& p = region->properties;
    p.startInPlaybackTime = startInPlayback;
    p.durationInPlaybackTime = durationInPlayback;
    p.startInModificationTime = startInModification;
    p.durationInModificationTime = durationInModification;
    p.regionSequence = sequence;
    p.name = name.toStdString();
    p.hasName = hasName && name.isNotEmpty();

    EditScope edit (*this);
    sendRegionProperties (*region);
    auto* raw = region.get();
    modification->regions.push_back (raw);
    sequence->regions.push_back (raw);
    regions.push_back (std::move (region));
    return raw;
}

void ScriptedHost::updateRegion (HostPlaybackRegion* region, const PlaybackRegionProperties& props)
{
    if (! owns (region) || (props.regionSequence != nullptr && ! owns (props.regionSequence)))
        return reportMisuse ("updateRegion of an unknown region or to an unknown sequence");
    if (props.regionSequence == nullptr)
        return reportMisuse ("updateRegion without a region sequence");

    EditScope edit (*this);
    auto* before = region->properties.regionSequence;
    region->properties = props;
    if (before != props.regionSequence)
    {
        auto& list = before->regions;
        list.erase (std::remove (list.begin(), list.end(), region), list.end());
        props.regionSequence->regions.push_back (region);
    }
    sendRegionProperties (*region);
}

void ScriptedHost::moveRegion (HostPlaybackRegion* region, double newStartInPlayback)
{
    if (! owns (region))
        return reportMisuse ("moveRegion of an unknown region");
    auto props = region->properties;
    props.startInPlaybackTime = newStartInPlayback;
    updateRegion (region, props);
}

void ScriptedHost::forgetRegionInBindings (HostPlaybackRegion* region)
{
    for (auto& b : bindings)
        b->remove (region);
}

void ScriptedHost::removeRegion (HostPlaybackRegion* region)
{
    if (! owns (region))
        return reportMisuse ("removeRegion of an unknown region");
    EditScope edit (*this);
    forgetRegionInBindings (region);
    region->handle.reset();
    auto& inModification = region->modification->regions;
    inModification.erase (std::remove (inModification.begin(), inModification.end(), region), inModification.end());
    if (auto* sequence = region->properties.regionSequence)
        sequence->regions.erase (std::remove (sequence->regions.begin(), sequence->regions.end(), region), sequence->regions.end());
    forget (regions, region);
}

ScriptedHost::Track ScriptedHost::addTrack (const juce::String& name, const juce::AudioBuffer<float>& samples,
                                            double sampleRate, int orderIndex)
{
    Track t;
    {
        EditScope edit (*this);
        t.source = addSource (name + ".wav", samples, sampleRate, false);
        t.modification = addModification (t.source);
        t.sequence = addSequence (name, orderIndex);
        const double seconds = samples.getNumSamples() / sampleRate;
        t.region = addRegion (t.modification, t.sequence, 0.0, seconds, 0.0, seconds);
    }
    if (t.source != nullptr)
        enableSampleAccess (t.source, true);
    return t;
}

//==============================================================================
ScriptedHost::Binding* ScriptedHost::bindingOf (const juce::AudioProcessor& processor) const
{
    for (auto& b : bindings)
        if (b->processor == &processor)
            return b.get();
    return nullptr;
}

bool ScriptedHost::isBound (const juce::AudioProcessor& processor) const
{
    return bindingOf (processor) != nullptr;
}

bool ScriptedHost::bind (juce::AudioProcessor& processor, unsigned roles)
{
    if (controller == nullptr || bindingOf (processor) != nullptr)
        return false;

    juce::ARAHostModel::PlugInExtensionInstance extension;
    if (inProcess)
    {
        if (auto* ara = dynamic_cast<juce::AudioProcessorARAExtension*> (&processor))
            if (! ara->isBoundToARA())
                extension = juce::ARAHostModel::PlugInExtensionInstance (
                    ara->bindToARA (documentControllerRef(), allRoles, (ARA::ARAPlugInInstanceRoleFlags) roles));
    }
    else if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&processor))
    {
        extension = controller->bindDocumentToPluginInstance (*instance, allRoles, (ARA::ARAPlugInInstanceRoleFlags) roles);
    }

    if (! extension.isValid())
    {
        reportMisuse ("the instance could not be bound (no ARA extension, or bound already)");
        return false;
    }

    auto binding = std::make_unique<Binding>();
    binding->processor = &processor;
    binding->extension = extension;
    binding->playback = extension.getPlaybackRendererInterface();
    binding->editor = extension.getEditorRendererInterface();
    bindings.push_back (std::move (binding));
    return true;
}

void ScriptedHost::assignRegion (juce::AudioProcessor& processor, HostPlaybackRegion* region, unsigned toRoles)
{
    auto* b = bindingOf (processor);
    if (b == nullptr || ! owns (region))
        return reportMisuse ("assignRegion to an unbound instance or of an unknown region");

    // Inside a bracket, so the plug-in's renderers never see their regions
    // change while they render.
    EditScope edit (*this);
    b->add (region, toRoles);
}

void ScriptedHost::unassignRegion (juce::AudioProcessor& processor, HostPlaybackRegion* region)
{
    auto* b = bindingOf (processor);
    if (b == nullptr)
        return reportMisuse ("unassignRegion of an unbound instance");
    EditScope edit (*this);
    b->remove (region);
}

void ScriptedHost::unbind (juce::AudioProcessor& processor)
{
    EditScope edit (*this);
    bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                    [&processor] (const auto& b) { return b->processor == &processor; }),
                    bindings.end());
}

//==============================================================================
juce::MemoryBlock ScriptedHost::storeArchive (bool* ok, size_t maxBytes)
{
    juce::MemoryBlock archive;
    ArchiveBytes bytes;
    bytes.written = &archive;
    bytes.limit = maxBytes;
    const bool result = controller != nullptr
                        && documentController().storeObjectsToArchive (reinterpret_cast<ARA::ARAArchiveWriterHostRef> (&bytes), nullptr);
    if (ok != nullptr)
        *ok = result;
    return archive;
}

bool ScriptedHost::restoreArchive (const juce::MemoryBlock& archive)
{
    if (controller == nullptr)
        return false;
    ArchiveBytes bytes;
    bytes.read = &archive;
    bytes.archiveID = factory.get()->documentArchiveID;
    EditScope edit (*this);
    return documentController().restoreObjectsFromArchive (reinterpret_cast<ARA::ARAArchiveReaderHostRef> (&bytes), nullptr);
}

std::vector<double> ScriptedHost::seekRequests() const
{
    std::lock_guard<std::mutex> lock (seekLock);
    return seeks;
}

//==============================================================================
void ScriptedHost::runMessageThread (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool ScriptedHost::runMessageThreadUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

void ScriptedHost::runOnAudioThread (const std::function<void()>& fn)
{
    std::unique_lock<std::mutex> lock (audioLock);
    audioJob = fn;
    audioJobDone = false;
    audioWake.notify_all();
    audioWake.wait (lock, [this] { return audioJobDone; });
    audioJob = nullptr;
}
} // namespace arahost
