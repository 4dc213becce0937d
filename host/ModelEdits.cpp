// The host's model: its audio sources, audio modifications, region sequences
// and playback regions, made, changed and removed on the plug-in's side
// through the document controller, always inside an edit bracket.

#include "host/HostCall.h"

namespace arahost
{
namespace
{
// The pointer belongs to the string passed in, so it must be used before that string changes or
// goes away. Null tells the plug-in there is no name, which differs from an empty one.
const char* orNull (const std::string& text, bool present)
{
    return present ? text.c_str() : nullptr;
}

// Compares by content and skips the object itself, so giving an object the ID it already has is
// allowed. IDs need to differ within one list only: a source and a modification are never
// compared.
template <class T>
bool persistentIDIsFree (const std::vector<std::unique_ptr<T>>& list, const std::string& id, const T* except)
{
    return std::none_of (list.begin(), list.end(), [&] (const auto& p) { return p.get() != except && id == p->getPersistentID(); });
}
} // namespace

// Serves both creation and change: the first call for a source makes its handle, later ones update
// it. It opens no edit scope itself, so callers must hold one.
void ScriptedHost::sendSourceProperties (HostAudioSource& source)
{
    // Marks this thread as managing this source, so a reader of it that the plug-in makes or
    // destroys during the call passes checkReaderCall.
    const HostCall call (*this, HostCall::sourceManagement, &source);
    // Beyond stereo ARA wants the channels' arrangement, in the terms of the
    // plug-in's format (VST3): the first speakers of its list, one a channel,
    // in order. A drum file's channels are mics, so which speakers does not
    // matter; that each channel has one does.
    const auto channels = (ARA::ARAChannelCount) source.channelCount;
    // One bit per channel from the lowest up: 6 channels give 63, binary 111111. From 64 on the
    // mask is written out in full, because shifting a 64-bit value by 64 is undefined.
    const uint64_t speakers = channels >= 64 ? ~uint64_t (0) : (uint64_t (1) << std::max (channels, 0)) - 1;
    // The member named first is the last one the struct's size covers, so up to stereo the plug-in
    // sees no arrangement fields at all. The speakers are passed by address of a local, which
    // lives only until this method returns.
    const auto props = channels <= 2
        ? juce::makeARASizedStruct (&ARA::ARAAudioSourceProperties::merits64BitSamples,
                                    orNull (source.name, source.hasName), source.persistentID.c_str(),
                                    (ARA::ARASampleCount) source.sampleCount, source.sampleRate, channels, (ARA::ARABool) false)
        : juce::makeARASizedStruct (&ARA::ARAAudioSourceProperties::channelArrangement,
                                    orNull (source.name, source.hasName), source.persistentID.c_str(),
                                    (ARA::ARASampleCount) source.sampleCount, source.sampleRate, channels, (ARA::ARABool) false,
                                    (ARA::ARAChannelArrangementDataType) ARA::kARAChannelArrangementVST3SpeakerArrangement,
                                    static_cast<const void*> (&speakers));
    // The host reference is the address of the source object itself, so that object must not move
    // while the handle lives. Being held by unique_ptr, it stays put when the list grows.
    if (source.handle == nullptr)
        source.handle = std::make_unique<juce::ARAHostModel::AudioSource> (reinterpret_cast<ARA::ARAAudioSourceHostRef> (&source),
                                                                            documentController(), props);
    else
        source.handle->update (props);
}

// The shared end of the methods that add a source. It gives null when there is no document
// controller, before an ID is used up or samples are stored.
HostAudioSource* ScriptedHost::createSource (const juce::String& name, bool hasName, StoredAudio samples,
                                             double sampleRate, bool enableAccess)
{
    if (controller == nullptr)
        return nullptr;

    auto source = std::make_unique<HostAudioSource>();
    source->name = name.toStdString();
    source->hasName = hasName;
    // The counter is shared with the modifications, so the numbers in one kind's IDs may have
    // gaps.
    source->persistentID = "source-" + std::to_string (nextId++);
    source->sampleCount = samples.getNumSamples();
    source->sampleRate = sampleRate;
    source->channelCount = samples.getNumChannels();
    // Moves the samples into the store, so their count and channels have to be read before this
    // line.
    source->data = sampleStore.keep (std::move (samples));

    auto* raw = source.get();
    // Listed before anything else is done with it, since enableSampleAccess below refuses a source
    // the host does not own.
    sources.push_back (std::move (source));
    {
        // A scope of its own, so that this bracket is closed before sample access is enabled.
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

// Like addSource, but takes over audio that is already in stored form by moving it.
HostAudioSource* ScriptedHost::adoptSource (const juce::String& name, StoredAudio&& samples, double sampleRate,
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
    // On failure no source is made, the message goes to the caller if asked for, and the caller's
    // lengths stay untouched.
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

// Puts other audio under the same source: modifications, regions and persistent ID stay.
// Afterwards sample access is on, even if it was off before.
void ScriptedHost::replaceSamples (HostAudioSource* source, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    if (! owns (source))
        return reportMisuse ("replaceSamples of an unknown source");

    // Access goes off first, so the plug-in is not reading while the samples, length and rate
    // change underneath it.
    enableSampleAccess (source, false);
    // Swaps the contents of the existing entry, so the source's data pointer stays as it is.
    sampleStore.swap (*source->data, StoredAudio (samples));
    source->sampleCount = samples.getNumSamples();
    source->sampleRate = sampleRate;
    source->channelCount = samples.getNumChannels();
    {
        EditScope edit (*this);
        sendSourceProperties (*source);
        // The new length, rate and channel count have been sent by now, so the plug-in hears of
        // the changed content with the matching properties in place. The null range stands for the
        // whole source.
        const HostCall call (*this, HostCall::sourceManagement, source);
        documentController().updateAudioSourceContent (source->getPlugInRef(), nullptr, ARA::kARAContentUpdateEverythingChanged);
    }
    enableSampleAccess (source, true);
}

// Also gives a name to a source that had none. An empty text is sent as an empty name, not as a
// missing one.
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
    const HostCall call (*this, HostCall::sourceManagement, source);
    documentController().enableAudioSourceSamplesAccess (source->getPlugInRef(), enable);
    // The host's own note of the state, set after the plug-in has been told; isSampleAccessEnabled
    // reads it.
    source->accessEnabled = enable;
}

// Only announces a change: unlike replaceSamples it leaves the samples, the properties and the
// access state alone, and passes the flags on as given.
void ScriptedHost::signalContentChanged (HostAudioSource* source, juce::uint32 flags)
{
    if (! owns (source))
        return reportMisuse ("signalContentChanged of an unknown source");
    EditScope edit (*this);
    const HostCall call (*this, HostCall::sourceManagement, source);
    documentController().updateAudioSourceContent (source->getPlugInRef(), nullptr, (ARA::ARAContentUpdateFlags) flags);
}

// The rule both setPersistentID overloads share; `send` carries the new ID to the plug-in for the
// type at hand. A refused ID leaves the object unchanged and returns false.
template <class T, class Send>
bool ScriptedHost::changePersistentID (const std::vector<std::unique_ptr<T>>& all, T* object, const juce::String& persistentID,
                                       Send&& send)
{
    const auto id = persistentID.toStdString();
    // Ownership is tested first, so the later tests run only for an object found in the list.
    if (! holds (all, object) || id.empty() || ! persistentIDIsFree (all, id, object))
        return reportMisuse ("setPersistentID of an unknown object, or an ID that is empty or another one's"), false;
    EditScope edit (*this);
    object->persistentID = id;
    send (*object);
    return true;
}

bool ScriptedHost::setPersistentID (HostAudioSource* source, const juce::String& persistentID)
{
    return changePersistentID (sources, source, persistentID, [this] (HostAudioSource& s) { sendSourceProperties (s); });
}

// Takes the source down from the leaves up: regions, then modifications, then the source's own
// handle, and last the host's object. The pointer must not be used afterwards.
void ScriptedHost::removeSource (HostAudioSource* source)
{
    if (! owns (source))
        return reportMisuse ("removeSource of an unknown source");
    EditScope edit (*this);
    // removeModification erases its argument from this very list, so the list shrinks on every
    // pass. Taking the last one avoids iterating over a list that is changing.
    while (! source->modifications.empty())
        removeModification (source->modifications.back());
    {
        // Destroying the handle destroys the plug-in's source, and its readers may go with it; the
        // mark lets those pass the reader check.
        const HostCall call (*this, HostCall::sourceManagement, source);
        source->handle.reset();
    }
    contentRecord.forget (source);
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
    // An empty name counts as none, so the plug-in then gets null.
    modification->hasName = name.isNotEmpty();
    modification->persistentID = "modification-" + std::to_string (nextId++);

    EditScope edit (*this);
    // The plug-in's side is made before the modification is linked into the source and the host's
    // list, so what those lists hold has a handle.
    sendModificationProperties (*modification);
    auto* raw = modification.get();
    source->modifications.push_back (raw);
    modifications.push_back (std::move (modification));
    return raw;
}

void ScriptedHost::sendModificationProperties (HostAudioModification& modification)
{
    const auto props = juce::makeARASizedStruct (&ARA::ARAAudioModificationProperties::persistentID,
                                                 orNull (modification.name, modification.hasName),
                                                 modification.persistentID.c_str());
    // Creation needs the handle of the source it belongs to; an update does not, as a modification
    // keeps its source.
    if (modification.handle == nullptr)
        modification.handle = std::make_unique<juce::ARAHostModel::AudioModification> (
            reinterpret_cast<ARA::ARAAudioModificationHostRef> (&modification), documentController(),
            *modification.source->handle, props);
    else
        modification.handle->update (props);
}

bool ScriptedHost::setPersistentID (HostAudioModification* modification, const juce::String& persistentID)
{
    return changePersistentID (modifications, modification, persistentID,
                               [this] (HostAudioModification& m) { sendModificationProperties (m); });
}

void ScriptedHost::removeModification (HostAudioModification* modification)
{
    if (! owns (modification))
        return reportMisuse ("removeModification of an unknown modification");
    EditScope edit (*this);
    // Each removeRegion takes its region out of this list as well as out of its sequence, so the
    // loop ends with no region left that points here.
    while (! modification->regions.empty())
        removeRegion (modification->regions.back());
    // Goes after its regions, whose handles were made from this one.
    modification->handle.reset();
    auto& list = modification->source->modifications;
    list.erase (std::remove (list.begin(), list.end(), modification), list.end());
    contentRecord.forget (modification);
    forget (modifications, modification);
}

HostRegionSequence* ScriptedHost::addSequence (const juce::String& name, int orderIndex, bool hasName)
{
    if (controller == nullptr)
        return nullptr;

    auto sequence = std::make_unique<HostRegionSequence>();
    auto* raw = sequence.get();
    // Has to be in the list before updateSequence, which reports an unknown sequence otherwise.
    // The plug-in's side is made there, as the handle is still null.
    sequences.push_back (std::move (sequence));
    updateSequence (raw, name, orderIndex, hasName);
    return raw;
}

// Sets name, order index and whether there is a name all at once, so a caller that wants to change
// one has to pass the others again, as renameSequence does with the index.
void ScriptedHost::updateSequence (HostRegionSequence* sequence, const juce::String& name, int orderIndex, bool hasName)
{
    if (! owns (sequence))
        return reportMisuse ("updateSequence of an unknown sequence");

    sequence->name = name.toStdString();
    sequence->hasName = hasName;
    sequence->orderIndex = orderIndex;

    EditScope edit (*this);
    // The sequence is tied to the document's musical context, which must exist by now. The closing
    // null leaves the colour unset.
    const auto props = juce::makeARASizedStruct (&ARA::ARARegionSequenceProperties::color,
                                                 orNull (sequence->name, sequence->hasName), (ARA::ARAInt32) orderIndex,
                                                 musicalContext->getPluginRef(), nullptr);
    if (sequence->handle == nullptr)
        sequence->handle = std::make_unique<juce::ARAHostModel::RegionSequence> (
            reinterpret_cast<ARA::ARARegionSequenceHostRef> (sequence), documentController(), props);
    else
        sequence->handle->update (props);
}

void ScriptedHost::renameSequence (HostRegionSequence* sequence, const juce::String& name)
{
    if (! owns (sequence))
        return reportMisuse ("renameSequence of an unknown sequence");
    updateSequence (sequence, name, sequence->orderIndex, true);
}

// Removes the sequence's regions too, but not the modifications they played; those stay with their
// sources.
void ScriptedHost::removeSequence (HostRegionSequence* sequence)
{
    if (! owns (sequence))
        return reportMisuse ("removeSequence of an unknown sequence");
    EditScope edit (*this);
    while (! sequence->regions.empty())
        removeRegion (sequence->regions.back());
    sequence->handle.reset();
    // No entry is cleared from the content record here, as that covers sources, modifications and
    // regions, not sequences.
    forget (sequences, sequence);
}

// Sends the full set of properties each time, taken from the region as it stands, so the host's
// copy has to be changed before this is called.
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

// The region is linked from both its modification and its sequence, and removing either one
// removes it. The region itself belongs to the host's list.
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
    // An empty name counts as none even when the flag is set, so copying an unnamed region gives
    // another unnamed one.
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
    // Every region sits in a sequence. The relinking below relies on that when it follows both the
    // old and the new pointer.
    if (props.regionSequence == nullptr)
        return reportMisuse ("updateRegion without a region sequence");

    EditScope edit (*this);
    // Read before the properties are overwritten, or the old sequence would be lost and keep a
    // pointer to this region.
    auto* before = region->properties.regionSequence;
    region->properties = props;
    // A region that changes sequence goes to the end of the new one's list, whatever its start
    // time; one that stays keeps its place.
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
    // A copy with just the start changed: a region from 4 s to 6 s moved to 10 s ends at 12 s and
    // plays the same stretch of its modification.
    auto props = region->properties;
    props.startInPlaybackTime = newStartInPlayback;
    updateRegion (region, props);
}

void ScriptedHost::removeRegion (HostPlaybackRegion* region)
{
    if (! owns (region))
        return reportMisuse ("removeRegion of an unknown region");
    EditScope edit (*this);
    // The bindings let go of the region while its handle still exists, since they need the
    // plug-in's reference to take it out of their renderers.
    forgetRegionInBindings (region);
    region->handle.reset();
    auto& inModification = region->modification->regions;
    inModification.erase (std::remove (inModification.begin(), inModification.end(), region), inModification.end());
    if (auto* sequence = region->properties.regionSequence)
        sequence->regions.erase (std::remove (sequence->regions.begin(), sequence->regions.end(), region), sequence->regions.end());
    contentRecord.forget (region);
    // Last of all, since this drops the host's own object; the steps above still read its links.
    forget (regions, region);
}

// Builds a source, a modification, a sequence and one region that plays the whole audio from time
// 0. The source's name gets the .wav ending, the sequence's does not.
ScriptedHost::Track ScriptedHost::addTrack (const juce::String& name, const juce::AudioBuffer<float>& samples,
                                            double sampleRate, int orderIndex)
{
    Track t;
    {
        EditScope edit (*this);
        t.source = addSource (name + ".wav", samples, sampleRate, false);
        t.modification = addModification (t.source);
        t.sequence = addSequence (name, orderIndex);
        // Playback and modification get the same length, so the audio runs at its own speed: 22050
        // samples at 44100 Hz give 0.5 s for both.
        const double seconds = samples.getNumSamples() / sampleRate;
        t.region = addRegion (t.modification, t.sequence, 0.0, seconds, 0.0, seconds);
    }
    // Waits for the bracket above to close, so the whole track has been described before the
    // plug-in may read its samples.
    if (t.source != nullptr)
        enableSampleAccess (t.source, true);
    return t;
}
} // namespace arahost
