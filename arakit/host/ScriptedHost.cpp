/*
 * Plays the host's part for a plug-in's document: it builds a model through the controller, serves
 * samples from memory and runs jobs on an audio thread of its own. The helpers that change the
 * model open an EditScope and call each other inside one, so scopes must nest. Each source's host
 * reference is the address of its SourceEntry, which readAudioSamples turns back into the sample
 * data. Sample buffers, seek requests and the audio job each have their own lock. Teardown stops
 * the audio thread, unbinds instances, removes the model and frees the controller, in that order.
 */
#include "arakit/host/ScriptedHost.h"
#include "arakit/host/AudioFileRead.h"

namespace arakit
{
ScriptedHost::ScriptedHost (const ARAFactory* factory, Options o) : options (o)
{
    DocumentControllerHostInstance instance;
    // The controller keeps pointers to this host for sample reads and, if the option is on,
    // transport requests, so the host has to outlive it.
    instance.audioAccess = this;
    instance.playbackController = options.providePlaybackController ? this : nullptr;
    controller = factory->createDocumentController (factory, instance);

    audioThread = std::thread ([this]
    {
        juce::Thread::setCurrentThreadName ("scripted host audio");
        std::unique_lock<std::mutex> lock (audioLock);
        for (;;)
        {
            // The wait lets go of the lock while asleep. Testing audioJobDone as well keeps a
            // finished job from running twice, because audioJob stays set until runOnAudioThread
            // wakes and clears it.
            audioWake.wait (lock, [this] { return audioQuit || (audioJob && ! audioJobDone); });
            if (audioQuit)
                return;
            // Runs a copy with the lock released, so the job does not hold audioLock while it
            // works. A job must not throw: an exception leaving a std::thread ends the program.
            auto job = audioJob;
            lock.unlock();
            job();
            lock.lock();
            audioJobDone = true;
            // The caller in runOnAudioThread sleeps on this same condition variable, so it has to
            // be woken here.
            audioWake.notify_all();
        }
    });
}

ScriptedHost::~ScriptedHost()
{
    {
        std::lock_guard<std::mutex> lock (audioLock);
        // Set under the lock so the thread cannot miss it between testing its condition and going
        // to sleep.
        audioQuit = true;
    }
    audioWake.notify_all();
    // Joining comes before the controller goes, so no job can still be using it.
    audioThread.join();

    // Already null if destroyDocumentController() was called earlier.
    if (controller != nullptr)
        destroyDocumentController();
}

void ScriptedHost::destroyDocumentController()
{
    if (controller == nullptr)
        return;

    // Instances let go of the document while it is still whole. The list holds raw pointers, so a
    // bound processor must either be unbound or still exist at this point.
    for (auto* ext : boundInstances)
        ext->unbindFromARA();
    boundInstances.clear();

    auto* doc = controller->getDocument();
    {
        // The inner block ends the edit before the controller is reset below; ending it afterwards
        // would need a controller that is gone.
        EditScope edit (*this);
        // Loops over a local list, because removeSource changes the document's own.
        const auto sources = doc->getAudioSources();
        for (auto* s : sources)
            removeSource (s);
        // Removing the sources has already removed their modifications and regions, so the
        // sequences are empty by now.
        const auto sequences = doc->getRegionSequences();
        for (auto* s : sequences)
            removeSequence (s);
    }
    controller.reset();
}

//==============================================================================
void ScriptedHost::beginEditing() { controller->beginEditing(); }
void ScriptedHost::endEditing() { controller->endEditing(); }
// Can be asked after the controller is gone, unlike the two calls above, which need one.
bool ScriptedHost::isEditing() const { return controller != nullptr && controller->isEditing(); }

//==============================================================================
const ScriptedHost::SourceData* ScriptedHost::keepData (juce::AudioBuffer<float> samples)
{
    auto data = std::make_unique<SourceData>();
    data->samples = std::move (samples);
    std::lock_guard<std::mutex> lock (dataLock);
    // Replaced buffers stay in allData, so a reader that loaded an older pointer still has valid
    // memory. Growing the vector moves the unique_ptrs and not the data they point to.
    allData.push_back (std::move (data));
    return allData.back().get();
}

ARAAudioSource* ScriptedHost::createSource (const juce::String& name, bool hasName, juce::AudioBuffer<float> samples,
                                            double sampleRate, bool enableAccess)
{
    // The sizes are read first because the samples are moved away two lines down.
    const int sampleCount = samples.getNumSamples(), channelCount = samples.getNumChannels();
    auto entry = std::make_unique<SourceEntry>();
    entry->data.store (keepData (std::move (samples)));
    // Moving the unique_ptr into entries leaves the entry at the same address, so this reference
    // stays good.
    const HostRef ref = entry.get();
    {
        std::lock_guard<std::mutex> lock (dataLock);
        entries.push_back (std::move (entry));
    }

    AudioSourceProperties props;
    props.name = name.toStdString();
    props.hasName = hasName;
    // Modifications draw from the same counter: with nextId at 4, this source becomes source-4 and
    // a modification made next becomes modification-5.
    props.persistentID = "source-" + std::to_string (nextId++);
    props.sampleCount = sampleCount;
    props.sampleRate = sampleRate;
    props.channelCount = channelCount;

    ARAAudioSource* source = nullptr;
    {
        EditScope edit (*this);
        source = controller->createAudioSource (ref, props);
    }
    // Access comes last, once the source exists and its data is in place for readAudioSamples.
    if (enableAccess)
        enableSampleAccess (source, true);
    return source;
}

ARAAudioSource* ScriptedHost::addSource (const juce::String& name, const juce::AudioBuffer<float>& samples,
                                         double sampleRate, bool enableAccess)
{
    // Copies the caller's samples; adoptSource moves them in instead, which spares a second copy
    // of long audio.
    return createSource (name, true, samples, sampleRate, enableAccess);
}

ARAAudioSource* ScriptedHost::adoptSource (const juce::String& name, juce::AudioBuffer<float>&& samples, double sampleRate,
                                           bool enableAccess)
{
    return createSource (name, true, std::move (samples), sampleRate, enableAccess);
}

ARAAudioSource* ScriptedHost::addUnnamedSource (const juce::AudioBuffer<float>& samples, double sampleRate, bool enableAccess)
{
    return createSource ({}, false, samples, sampleRate, enableAccess);
}

ARAAudioSource* ScriptedHost::addSourceFromFile (const juce::File& file, juce::String* error, bool enableAccess,
                                                 AudioFileLengths* lengths)
{
    // Only the audio the file holds, however long its header says it is.
    auto contents = readAudioFile (file);
    // On failure no source is made and lengths is left untouched; the text reaches the caller only
    // if error is not null.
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

void ScriptedHost::replaceSamples (ARAAudioSource* source, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    // Access is off while the data and the properties disagree, since reads are checked against
    // the new buffer as soon as it is stored. It is switched on at the end even if it was off
    // before the call.
    enableSampleAccess (source, false);
    auto* entry = static_cast<SourceEntry*> (const_cast<void*> (source->getHostRef()));
    entry->data.store (keepData (samples));
    {
        EditScope edit (*this);
        AudioSourceProperties props;
        props.name = source->getName() != nullptr ? source->getName() : "";
        props.hasName = source->getName() != nullptr;
        // Keeping the persistent ID makes this the same source with new audio rather than a new
        // one.
        props.persistentID = source->getPersistentID();
        props.sampleCount = samples.getNumSamples();
        props.sampleRate = sampleRate;
        props.channelCount = samples.getNumChannels();
        controller->updateAudioSourceProperties (source, props);
        controller->updateAudioSourceContent (source, ARAContentUpdateScopes::samplesAreAffected());
    }
    enableSampleAccess (source, true);
}

void ScriptedHost::renameSource (ARAAudioSource* source, const juce::String& name)
{
    EditScope edit (*this);
    // An update carries the whole set of properties, so the unchanged ones are copied over from
    // the source.
    AudioSourceProperties props;
    props.name = name.toStdString();
    props.persistentID = source->getPersistentID();
    props.sampleCount = source->getSampleCount();
    props.sampleRate = source->getSampleRate();
    props.channelCount = source->getChannelCount();
    controller->updateAudioSourceProperties (source, props);
}

void ScriptedHost::enableSampleAccess (ARAAudioSource* source, bool enable)
{
    controller->enableAudioSourceSamplesAccess (source, enable);
}

void ScriptedHost::signalContentChanged (ARAAudioSource* source, juce::uint32 flags)
{
    EditScope edit (*this);
    controller->updateAudioSourceContent (source, ARAContentUpdateScopes::fromFlags (flags));
}

void ScriptedHost::setReadFailure (ARAAudioSource* source, bool fail)
{
    // Makes readAudioSamples return false for this source from its next check on, until cleared
    // again.
    static_cast<SourceEntry*> (const_cast<void*> (source->getHostRef()))->failReads = fail;
}

void ScriptedHost::removeSource (ARAAudioSource* source)
{
    EditScope edit (*this);
    // Goes from the children up: regions, then modifications, then the source, so nothing is left
    // pointing at a destroyed parent.
    const auto modifications = source->getAudioModifications();
    for (auto* m : modifications)
        removeModification (m);
    controller->destroyAudioSource (source);
}

//==============================================================================
ARAAudioModification* ScriptedHost::addModification (ARAAudioSource* source, const juce::String& name)
{
    EditScope edit (*this);
    AudioModificationProperties props;
    props.name = name.toStdString();
    // An empty name means no name here, whereas addSequence leaves that choice to its hasName
    // argument.
    props.hasName = name.isNotEmpty();
    props.persistentID = "modification-" + std::to_string (nextId++);
    return controller->createAudioModification (source, nullptr, props);
}

void ScriptedHost::removeModification (ARAAudioModification* modification)
{
    EditScope edit (*this);
    const auto regions = modification->getPlaybackRegions();
    for (auto* r : regions)
        removeRegion (r);
    controller->destroyAudioModification (modification);
}

ARARegionSequence* ScriptedHost::addSequence (const juce::String& name, int orderIndex, bool hasName)
{
    EditScope edit (*this);
    RegionSequenceProperties props;
    props.name = name.toStdString();
    props.hasName = hasName;
    props.orderIndex = orderIndex;
    return controller->createRegionSequence (nullptr, props);
}

void ScriptedHost::updateSequence (ARARegionSequence* sequence, const juce::String& name, int orderIndex, bool hasName)
{
    EditScope edit (*this);
    RegionSequenceProperties props;
    props.name = name.toStdString();
    props.hasName = hasName;
    props.orderIndex = orderIndex;
    controller->updateRegionSequenceProperties (sequence, props);
}

void ScriptedHost::removeSequence (ARARegionSequence* sequence)
{
    EditScope edit (*this);
    // Regions hang from both a modification and a sequence, so removing a sequence also takes
    // regions away from modifications that stay.
    const auto regions = sequence->getPlaybackRegions();
    for (auto* r : regions)
        removeRegion (r);
    controller->destroyRegionSequence (sequence);
}

ARAPlaybackRegion* ScriptedHost::addRegion (ARAAudioModification* modification, ARARegionSequence* sequence,
                                            double startInPlayback, double durationInPlayback,
                                            double startInModification, double durationInModification,
                                            const juce::String& name, bool hasName)
{
    EditScope edit (*this);
    PlaybackRegionProperties props;
    props.startInPlaybackTime = startInPlayback;
    props.durationInPlaybackTime = durationInPlayback;
    props.startInModificationTime = startInModification;
    props.durationInModificationTime = durationInModification;
    props.regionSequence = sequence;
    props.name = name.toStdString();
    // An empty name counts as unnamed even when hasName is true.
    props.hasName = hasName && name.isNotEmpty();
    return controller->createPlaybackRegion (modification, nullptr, props);
}

void ScriptedHost::updateRegion (ARAPlaybackRegion* region, const PlaybackRegionProperties& props)
{
    EditScope edit (*this);
    controller->updatePlaybackRegionProperties (region, props);
}

void ScriptedHost::moveRegion (ARAPlaybackRegion* region, double newStartInPlayback)
{
    // Only the start changes. A region of 3 seconds at 2.0 moved to 5.0 then covers 5.0 to 8.0 and
    // still plays the same part of its modification.
    PlaybackRegionProperties props;
    props.startInPlaybackTime = newStartInPlayback;
    props.durationInPlaybackTime = region->getDurationInPlaybackTime();
    props.startInModificationTime = region->getStartInAudioModificationTime();
    props.durationInModificationTime = region->getDurationInAudioModificationTime();
    props.regionSequence = region->getRegionSequence();
    props.name = region->getName() != nullptr ? region->getName() : "";
    props.hasName = region->getName() != nullptr;
    updateRegion (region, props);
}

void ScriptedHost::removeRegion (ARAPlaybackRegion* region)
{
    EditScope edit (*this);
    controller->destroyPlaybackRegion (region);
}

ScriptedHost::Track ScriptedHost::addTrack (const juce::String& name, const juce::AudioBuffer<float>& samples,
                                            double sampleRate, int orderIndex)
{
    // Spans the nested scopes of the helpers. Sample access stays off until the region exists.
    EditScope edit (*this);
    Track t;
    t.source = addSource (name + ".wav", samples, sampleRate, false);
    t.modification = addModification (t.source);
    t.sequence = addSequence (name, orderIndex);
    // 88200 samples at 44100 Hz give 2.0 seconds, and the region plays all of it from time 0. The
    // rate must not be zero.
    const double seconds = samples.getNumSamples() / sampleRate;
    t.region = addRegion (t.modification, t.sequence, 0.0, seconds, 0.0, seconds);
    enableSampleAccess (t.source, true);
    return t;
}

//==============================================================================
AudioProcessorARAExtension& ScriptedHost::extensionOf (juce::AudioProcessor& processor)
{
    // Casting the pointer gives null on a mismatch, which becomes a ProtocolError below. The
    // result refers to the processor itself and lives as long as it does.
    auto* ext = dynamic_cast<AudioProcessorARAExtension*> (&processor);
    if (ext == nullptr)
        throw ProtocolError ("the processor has no ARA extension");
    return *ext;
}

bool ScriptedHost::bind (juce::AudioProcessor& processor, unsigned roles)
{
    auto& ext = extensionOf (processor);
    // A refused binding is not recorded, so teardown will not try to unbind it.
    if (! ext.bindToARA (*controller, roles))
        return false;
    boundInstances.push_back (&ext);
    return true;
}

void ScriptedHost::assignRegion (juce::AudioProcessor& processor, ARAPlaybackRegion* region)
{
    EditScope edit (*this);
    auto& ext = extensionOf (processor);
    // An instance may have been bound with only some roles, so each renderer is tested and a
    // missing one is skipped.
    if (auto* r = ext.getPlaybackRenderer())
        r->addPlaybackRegion (region);
    if (auto* r = ext.getEditorRenderer())
        r->addPlaybackRegion (region);
}

void ScriptedHost::unassignRegion (juce::AudioProcessor& processor, ARAPlaybackRegion* region)
{
    EditScope edit (*this);
    auto& ext = extensionOf (processor);
    if (auto* r = ext.getPlaybackRenderer())
        r->removePlaybackRegion (region);
    if (auto* r = ext.getEditorRenderer())
        r->removePlaybackRegion (region);
}

void ScriptedHost::unbind (juce::AudioProcessor& processor)
{
    auto& ext = extensionOf (processor);
    ext.unbindFromARA();
    // Taking it off the list keeps teardown from touching a processor that may be destroyed after
    // this.
    boundInstances.erase (std::remove (boundInstances.begin(), boundInstances.end(), &ext), boundInstances.end());
}

//==============================================================================
juce::MemoryBlock ScriptedHost::storeArchive (bool* ok, size_t maxBytes)
{
    juce::MemoryBlock archive;
    // The block is returned whether or not storing worked, so a caller who cares has to pass ok
    // and test it.
    const bool result = controller->storeObjectsToArchive (archive, maxBytes);
    if (ok != nullptr)
        *ok = result;
    return archive;
}

bool ScriptedHost::restoreArchive (const juce::MemoryBlock& archive)
{
    // Restoring changes the model and so needs an edit, while storing above opens none.
    EditScope edit (*this);
    return controller->restoreObjectsFromArchive (archive);
}

//==============================================================================
bool ScriptedHost::readAudioSamples (HostRef source, long long startSample, int numSamples,
                                     float* const* channels, int numChannels)
{
    const auto* entry = static_cast<const SourceEntry*> (source);
    // Loaded once, so the checks and the copy use the same buffer even if replaceSamples swaps in
    // another meanwhile.
    const auto* data = entry->data.load();
    if (data == nullptr || entry->failReads.load() || numSamples < 0 || startSample < 0)
        return false;

    const auto& buffer = data->samples;
    // A read is served whole or not at all: with 100 samples, 10 from position 90 pass, but 20
    // from there would end at 110 and fail. This bound also makes the cast to int below lossless.
    if (numChannels != buffer.getNumChannels() || startSample + numSamples > buffer.getNumSamples())
        return false;

    for (int c = 0; c < numChannels; ++c)
        if (channels[c] != nullptr)
            std::memcpy (channels[c], buffer.getReadPointer (c, (int) startSample), sizeof (float) * (size_t) numSamples);
    return true;
}

void ScriptedHost::requestSetPlaybackPosition (double seconds)
{
    // Requests are only noted down for seekRequests(), which returns a copy under the same lock,
    // so they may arrive from another thread.
    std::lock_guard<std::mutex> lock (seekLock);
    seeks.push_back (seconds);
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
        // Unsigned subtraction stays right when the millisecond counter wraps round to zero. A
        // negative timeout would turn into a huge one.
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return false;
        // Pumps messages in slices of 10 ms so that done() is asked again between them; it is
        // asked at least once, even with a timeout of 0.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

void ScriptedHost::runOnAudioThread (const std::function<void()>& fn)
{
    // Hands the job over and blocks until it has run. There is one job slot, so calls must come
    // one at a time, and never from inside a job, which would wait for itself. The function must
    // not be empty, because the thread skips an empty job and this wait would not end.
    std::unique_lock<std::mutex> lock (audioLock);
    audioJob = fn;
    audioJobDone = false;
    audioWake.notify_all();
    audioWake.wait (lock, [this] { return audioJobDone; });
    // Drops the copy, and with it whatever the function captured.
    audioJob = nullptr;
}
} // namespace arakit
