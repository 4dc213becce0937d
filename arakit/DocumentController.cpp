/*
 * Carries out the host's calls on the document model, with the streams, sample reader and role
 * binding that go with it. Model changes run between beginEditing and endEditing: the controller
 * checks the bracket, checks by address that it owns the object, then updates its owning lists and
 * the pointers between objects. Parents are created before their children and destroyed after
 * them. Renderers handed to a plug-in instance stay listed in the controller until unbinding, so a
 * destroyed region is dropped from them too.
 */
#include "arakit/DocumentController.h"
#include "arakit/ARAAudioSourceReader.h"
#include "arakit/AudioProcessorARAExtension.h"

#include <algorithm>

namespace arakit
{
namespace
{
template <class T>
void eraseValue (std::vector<T*>& v, T* value)
{
    v.erase (std::remove (v.begin(), v.end(), value), v.end());
}

// Takes the object out of the list and gives ownership to the caller, who decides when it dies;
// empty when the list doesn't hold it.
template <class T>
std::unique_ptr<T> takeOwned (std::vector<std::unique_ptr<T>>& owned, T* object)
{
    for (auto it = owned.begin(); it != owned.end(); ++it)
    {
        if (it->get() == object)
        {
            auto p = std::move (*it);
            owned.erase (it);
            return p;
        }
    }
    return {};
}

// Compares addresses only and doesn't read the object, so a host's pointer can be tested before it
// is used.
template <class T>
bool isOwned (const std::vector<std::unique_ptr<T>>& owned, const T* object)
{
    return std::any_of (owned.begin(), owned.end(), [object] (const auto& p) { return p.get() == object; });
}
} // namespace

//==============================================================================
ARAAudioSource::ARAAudioSource (ARADocument* doc, HostRef ref)
    : document (doc), hostRef (ref), accessState (std::make_shared<AudioSourceAccessState>())
{
    accessState->hostRef = ref;
}

ARAAudioSource::~ARAAudioSource()
{
    // Readers made of this source may live on: tell them it is gone.
    const ScopedWriteLock lock (accessState->lock);
    accessState->alive = false;
    accessState->accessEnabled = false;
}

//==============================================================================
bool ARAInputStream::setPosition (juce::int64 newPosition)
{
    // An out-of-range position is clamped and still reported as success: with 100 bytes, 120
    // becomes 100 and -5 becomes 0. The failure flag stays as it was.
    position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
    return true;
}

// Gives what is left when asked for too much, and marks the stream: with 10 bytes left, asking for
// 16 copies 10 and sets failure, asking for 10 does not.
int ARAInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (maxBytesToRead <= 0)
        return 0;

    const auto available = getTotalLength() - position;
    const auto n = (int) std::min ((juce::int64) maxBytesToRead, available);
    if (n < maxBytesToRead)
        failure = true;
    if (n > 0)
    {
        std::memcpy (destBuffer, static_cast<const char*> (data.getData()) + position, (size_t) n);
        position += n;
    }
    return n;
}

bool ARAOutputStream::write (const void* source, size_t numBytes)
{
    // All or nothing, and bytes already in the target count: with a limit of 100 and 90 held, 10
    // more fit, while 11 are refused and nothing is appended.
    if (data.getSize() + numBytes > limit)
        return false;
    data.append (source, numBytes);
    return true;
}

//==============================================================================
ARAAudioSourceReader::ARAAudioSourceReader (ARAAudioSource* source)
    : AudioFormatReader (nullptr, "ARAAudioSourceReader"), state (source->getAccessState())
{
    // The format is copied once, so a reader keeps the rate, channels and length of its creation
    // even if the source's properties change later.
    sampleRate = source->getSampleRate();
    numChannels = (unsigned int) juce::jmax (0, source->getChannelCount());
    lengthInSamples = source->getSampleCount();
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

bool ARAAudioSourceReader::isValid() const
{
    // A lock that can't be had at once also gives false, so false can be temporary. True holds
    // only for the moment, and readSamples checks again.
    const ScopedTryReadLock lock (state->lock);
    return lock.isLocked() && state->alive && state->accessEnabled;
}

// Works out which part of the request lies inside the source, silences the rest and lets the host
// fill the inside. False from the first checks leaves the buffers untouched; false from the host
// leaves the silence already written.
bool ARAAudioSourceReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    // A try-lock: this may run on an audio thread, and a source being torn
    // down on the message thread simply makes this read fail.
    const ScopedTryReadLock lock (state->lock);
    if (! lock.isLocked() || ! state->alive || ! state->accessEnabled || state->access == nullptr)
        return false;

    // Bounds the pointer arrays, which live on the stack so that a read needs no allocation for
    // them. A source with more channels can't be read.
    constexpr int maxChannels = 64;
    const int channels = (int) numChannels;
    if (channels <= 0 || channels > maxChannels || numSamples < 0)
        return false;

    // Channels the caller did not ask for are skipped (null target).
    float* targets[maxChannels] {};
    for (int c = 0; c < channels && c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            targets[c] = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;

    // Like any reader, answer for samples outside the source with silence:
    // buffering readers ask for whole blocks, also across the end.
    const auto first = juce::jlimit ((juce::int64) 0, lengthInSamples, startSampleInFile);
    const auto last = juce::jlimit ((juce::int64) 0, lengthInSamples, startSampleInFile + numSamples);
    // For a source of 1000 samples and a request of 200: from 900, before is 0 and inside 100,
    // leaving 100 silent at the end; from -50, before is 50 and inside 150; from 1200, first and
    // last are both 1000, so inside is 0 and the whole block is silent.
    const int before = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, first - startSampleInFile);
    const int inside = (int) juce::jlimit ((juce::int64) 0, (juce::int64) (numSamples - before), last - first);
    for (int c = 0; c < channels; ++c)
    {
        if (targets[c] == nullptr)
            continue;
        juce::FloatVectorOperations::clear (targets[c], before);
        juce::FloatVectorOperations::clear (targets[c] + before + inside, numSamples - before - inside);
    }

    if (inside > 0)
    {
        float* insideTargets[maxChannels] {};
        // The host writes from the start of what it is given, so the targets move past the leading
        // silence.
        for (int c = 0; c < channels; ++c)
            insideTargets[c] = targets[c] != nullptr ? targets[c] + before : nullptr;
        if (! state->access->readAudioSamples (state->hostRef, first, inside, insideTargets, channels))
            return false;
    }

    // A mono source read into a stereo buffer gets silence in the second channel, not a copy of
    // the first.
    for (int c = channels; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer, numSamples);

    return true;
}

//==============================================================================
DocumentController::DocumentController (const ARAFactory* f, const DocumentControllerHostInstance& instance)
    : factory (f), hostInstance (instance)
{
}

DocumentController::~DocumentController()
{
    // The product goes first: it stops its background work, which may still
    // look at the model.
    specialisation.reset();

    for (auto* role : roles)
        juce::ignoreUnused (role);
    roles.clear();

    // Children go before the parents they point to; sources come last, and their destructors turn
    // off readers still in use.
    ownedRegions.clear();
    ownedSequences.clear();
    ownedModifications.clear();
    ownedSources.clear();
}

// Takes ownership. It has to come before the first edit bracket or role request, as those call the
// specialisation directly.
void DocumentController::setSpecialisation (std::unique_ptr<ARADocumentControllerSpecialisation> s)
{
    specialisation = std::move (s);
}

void DocumentController::requireEditing (const char* what) const
{
    if (! editing)
        throw ProtocolError (std::string ("the host changed the document outside an edit bracket: ") + what);
}

bool DocumentController::holds (const ARAAudioSource* source) const
{
    return isOwned (ownedSources, source);
}

void DocumentController::beginEditing()
{
    if (editing)
        throw ProtocolError ("edit brackets do not nest");
    editing = true;
    specialisation->willBeginEditing (&document);
}

void DocumentController::endEditing()
{
    if (! editing)
        throw ProtocolError ("endEditing without beginEditing");
    // Told while editing is still true, so calls that need an open bracket still pass during this
    // callback.
    specialisation->didEndEditing (&document);
    editing = false;
}

//==============================================================================
ARAAudioSource* DocumentController::createAudioSource (HostRef hostRef, const AudioSourceProperties& props)
{
    requireEditing ("createAudioSource");
    // The specialisation may supply a derived source; ownership is taken from it at once. The
    // properties come afterwards, so the constructor can't see them.
    std::unique_ptr<ARAAudioSource> source (specialisation->doCreateAudioSource (&document, hostRef));
    source->properties = props;
    // The source itself doesn't know the host's access object. Reads still fail until
    // enableAudioSourceSamplesAccess turns access on.
    source->accessState->access = hostInstance.audioAccess;
    auto* raw = source.get();
    ownedSources.push_back (std::move (source));
    document.audioSources.push_back (raw);
    return raw;
}

void DocumentController::updateAudioSourceProperties (ARAAudioSource* source, const AudioSourceProperties& props)
{
    requireEditing ("updateAudioSourceProperties");
    if (! holds (source))
        return;
    const bool sampleShapeChanges = props.sampleCount != source->properties.sampleCount
                                 || props.sampleRate != source->properties.sampleRate
                                 || props.channelCount != source->properties.channelCount;
    // Existing readers rely on these values, so the host must first disable access, then update,
    // then enable again. A change from 44100 to 48000 with access on throws and keeps the old
    // properties; a new name alone goes through.
    if (sampleShapeChanges && source->sampleAccessEnabled)
        throw ProtocolError ("sample count, rate or channels changed while sample access is enabled");
    source->properties = props;
}

void DocumentController::updateAudioSourceContent (ARAAudioSource* source, ARAContentUpdateScopes scopes)
{
    if (! holds (source))
        return;
    specialisation->doUpdateAudioSourceContent (source, scopes);
}

void DocumentController::enableAudioSourceSamplesAccess (ARAAudioSource* source, bool enable)
{
    if (! holds (source))
        return;
    {
        // A reader holds its read lock through the host call, so the switch can't happen in the
        // middle of a read. The inner scope frees the lock before the specialisation is told, so
        // readers can lock again during that callback.
        const ScopedWriteLock lock (source->accessState->lock);
        source->accessState->accessEnabled = enable;
    }
    source->sampleAccessEnabled = enable;
    specialisation->didEnableAudioSourceSamplesAccess (source, enable);
}

void DocumentController::destroyAudioSource (ARAAudioSource* source)
{
    requireEditing ("destroyAudioSource");
    if (! holds (source))
        return;
    if (! source->audioModifications.empty())
        throw ProtocolError ("an audio source was destroyed before its audio modifications");

    specialisation->willDestroyAudioSource (source);
    eraseValue (document.audioSources, source);
    // Unlinked first, deleted last: the destructor marks the shared state, and readers made of
    // this source fail from then on.
    takeOwned (ownedSources, source).reset();
}

//==============================================================================
ARAAudioModification* DocumentController::createAudioModification (ARAAudioSource* source, HostRef hostRef,
                                                                   const AudioModificationProperties& props)
{
    requireEditing ("createAudioModification");
    if (! holds (source))
        throw ProtocolError ("audio modification for an unknown audio source");
    auto modification = std::make_unique<ARAAudioModification> (source, hostRef);
    modification->properties = props;
    auto* raw = modification.get();
    ownedModifications.push_back (std::move (modification));
    source->audioModifications.push_back (raw);
    return raw;
}

void DocumentController::updateAudioModificationProperties (ARAAudioModification* modification,
                                                            const AudioModificationProperties& props)
{
    requireEditing ("updateAudioModificationProperties");
    if (isOwned (ownedModifications, modification))
        modification->properties = props;
}

void DocumentController::destroyAudioModification (ARAAudioModification* modification)
{
    requireEditing ("destroyAudioModification");
    if (! isOwned (ownedModifications, modification))
        return;
    if (! modification->playbackRegions.empty())
        throw ProtocolError ("an audio modification was destroyed before its playback regions");
    eraseValue (modification->audioSource->audioModifications, modification);
    takeOwned (ownedModifications, modification).reset();
}

//==============================================================================
ARARegionSequence* DocumentController::createRegionSequence (HostRef hostRef, const RegionSequenceProperties& props)
{
    requireEditing ("createRegionSequence");
    auto sequence = std::make_unique<ARARegionSequence> (&document, hostRef);
    sequence->properties = props;
    auto* raw = sequence.get();
    ownedSequences.push_back (std::move (sequence));
    document.regionSequences.push_back (raw);
    return raw;
}

void DocumentController::updateRegionSequenceProperties (ARARegionSequence* sequence, const RegionSequenceProperties& props)
{
    requireEditing ("updateRegionSequenceProperties");
    if (isOwned (ownedSequences, sequence))
        sequence->properties = props;
}

void DocumentController::destroyRegionSequence (ARARegionSequence* sequence)
{
    requireEditing ("destroyRegionSequence");
    if (! isOwned (ownedSequences, sequence))
        return;
    // Empty it by destroying its regions or by moving them elsewhere with
    // updatePlaybackRegionProperties.
    if (! sequence->playbackRegions.empty())
        throw ProtocolError ("a region sequence was destroyed before its playback regions");
    eraseValue (document.regionSequences, sequence);
    takeOwned (ownedSequences, sequence).reset();
}

//==============================================================================
ARAPlaybackRegion* DocumentController::createPlaybackRegion (ARAAudioModification* modification, HostRef hostRef,
                                                             const PlaybackRegionProperties& props)
{
    requireEditing ("createPlaybackRegion");
    if (! isOwned (ownedModifications, modification))
        throw ProtocolError ("playback region for an unknown audio modification");
    // Both parents are checked before the region is made, so a throw here leaves no half-linked
    // region.
    if (props.regionSequence != nullptr && ! isOwned (ownedSequences, props.regionSequence))
        throw ProtocolError ("playback region on an unknown region sequence");

    auto region = std::make_unique<ARAPlaybackRegion> (modification, hostRef);
    region->properties = props;
    auto* raw = region.get();
    ownedRegions.push_back (std::move (region));
    modification->playbackRegions.push_back (raw);
    if (props.regionSequence != nullptr)
        props.regionSequence->playbackRegions.push_back (raw);
    return raw;
}

void DocumentController::updatePlaybackRegionProperties (ARAPlaybackRegion* region, const PlaybackRegionProperties& props)
{
    requireEditing ("updatePlaybackRegionProperties");
    if (! isOwned (ownedRegions, region))
        return;
    if (props.regionSequence != nullptr && ! isOwned (ownedSequences, props.regionSequence))
        throw ProtocolError ("playback region moved to an unknown region sequence");

    // Compared while the old sequence is still stored, since the assignment below overwrites it.
    // Moving between sequences erases the region from the old list and appends it to the new one;
    // an unchanged sequence keeps the region's place.
    if (region->properties.regionSequence != props.regionSequence)
    {
        if (region->properties.regionSequence != nullptr)
            eraseValue (region->properties.regionSequence->playbackRegions, region);
        if (props.regionSequence != nullptr)
            props.regionSequence->playbackRegions.push_back (region);
    }
    region->properties = props;
    specialisation->didUpdatePlaybackRegionProperties (region);
}

void DocumentController::destroyPlaybackRegion (ARAPlaybackRegion* region)
{
    requireEditing ("destroyPlaybackRegion");
    if (! isOwned (ownedRegions, region))
        return;
    // The order matters: the specialisation sees the region with its links intact, then renderers
    // and parent lists let go, and the delete comes last because the steps before still read the
    // region.
    specialisation->willDestroyPlaybackRegion (region);
    forgetRegionInRoles (region);
    eraseValue (region->audioModification->playbackRegions, region);
    if (region->properties.regionSequence != nullptr)
        eraseValue (region->properties.regionSequence->playbackRegions, region);
    takeOwned (ownedRegions, region).reset();
}

void DocumentController::forgetRegionInRoles (ARAPlaybackRegion* region)
{
    for (auto* role : roles)
        role->removePlaybackRegion (region);
}

//==============================================================================
bool DocumentController::storeObjectsToArchive (juce::MemoryBlock& archive, size_t maxBytes)
{
    ARAOutputStream stream (archive, maxBytes);
    const StoreObjectsFilter filter;
    return specialisation->doStoreObjectsToStream (stream, &filter);
}

bool DocumentController::restoreObjectsFromArchive (const juce::MemoryBlock& archive)
{
    requireEditing ("restoreObjectsFromArchive");
    ARAInputStream stream (archive);
    const RestoreObjectsFilter filter;
    return specialisation->doRestoreObjectsFromStream (stream, &filter);
}

//==============================================================================
std::unique_ptr<ARAPlaybackRenderer> DocumentController::createPlaybackRenderer()
{
    // The instance owns the renderer; the controller keeps a plain pointer, which willDestroyRole
    // has to remove before the renderer is deleted. If the specialisation returns null, nothing is
    // listed.
    std::unique_ptr<ARAPlaybackRenderer> r (specialisation->doCreatePlaybackRenderer());
    if (r != nullptr)
        roles.push_back (r.get());
    return r;
}

std::unique_ptr<ARAEditorRenderer> DocumentController::createEditorRenderer()
{
    std::unique_ptr<ARAEditorRenderer> r (specialisation->doCreateEditorRenderer());
    if (r != nullptr)
        roles.push_back (r.get());
    return r;
}

std::unique_ptr<ARAEditorView> DocumentController::createEditorView()
{
    // Not listed in roles: a view holds no playback regions that would need forgetting.
    return std::unique_ptr<ARAEditorView> (specialisation->doCreateEditorView());
}

void DocumentController::willDestroyRole (ARARegionRole* role)
{
    eraseValue (roles, role);
}

//==============================================================================
AudioProcessorARAExtension::~AudioProcessorARAExtension()
{
    // Takes the renderers off the controller's list, so the controller has to outlive a bound
    // instance.
    unbindFromARA();
}

bool AudioProcessorARAExtension::bindToARA (DocumentController& dc, unsigned assignedRoles)
{
    if (boundController != nullptr)
        return false;

    boundController = &dc;
    // Bits pick the roles: 5 asks for the playback renderer and the editor view but no editor
    // renderer.
    if ((assignedRoles & playbackRendererRole) != 0)
        playbackRenderer = dc.createPlaybackRenderer();
    if ((assignedRoles & editorRendererRole) != 0)
        editorRenderer = dc.createEditorRenderer();
    if ((assignedRoles & editorViewRole) != 0)
        editorView = dc.createEditorView();

    didBindToARA();
    return true;
}

void AudioProcessorARAExtension::unbindFromARA()
{
    if (boundController == nullptr)
        return;
    // The controller forgets the renderers while they still exist; deleted first, they would stay
    // in its list and be called when a region is destroyed.
    if (playbackRenderer != nullptr)
        boundController->willDestroyRole (playbackRenderer.get());
    if (editorRenderer != nullptr)
        boundController->willDestroyRole (editorRenderer.get());
    playbackRenderer.reset();
    editorRenderer.reset();
    editorView.reset();
    boundController = nullptr;
}

bool AudioProcessorARAExtension::prepareToPlayForARA (double sampleRate, int samplesPerBlock, int numChannels,
                                                      juce::AudioProcessor::ProcessingPrecision precision)
{
    if (! isBoundToARA())
        return false;
    // This class is no AudioProcessor itself, so the cast works only when the plug-in's class
    // derives from both; otherwise alwaysNonRealtime is no.
    auto* processor = dynamic_cast<juce::AudioProcessor*> (this);
    const auto alwaysNonRealtime = processor != nullptr && processor->isNonRealtime()
                                     ? ARARenderer::AlwaysNonRealtime::yes
                                     : ARARenderer::AlwaysNonRealtime::no;
    if (playbackRenderer != nullptr)
        playbackRenderer->prepareToPlay (sampleRate, samplesPerBlock, numChannels, precision, alwaysNonRealtime);
    if (editorRenderer != nullptr)
        editorRenderer->prepareToPlay (sampleRate, samplesPerBlock, numChannels, precision, alwaysNonRealtime);
    // Also true when only the editor view was assigned: it reports the binding, not that a
    // renderer was prepared.
    return true;
}

bool AudioProcessorARAExtension::releaseResourcesForARA()
{
    if (! isBoundToARA())
        return false;
    if (playbackRenderer != nullptr)
        playbackRenderer->releaseResources();
    if (editorRenderer != nullptr)
        editorRenderer->releaseResources();
    return true;
}

bool AudioProcessorARAExtension::processBlockForARA (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                                                     const juce::AudioPlayHead::PositionInfo& positionInfo)
{
    if (! isBoundToARA())
        return false;
    bool ok = true;
    if (playbackRenderer != nullptr)
        ok = playbackRenderer->processBlock (buffer, realtime, positionInfo) && ok;
    // The call stands before && ok, so a failed playback render doesn't keep the editor renderer
    // from running. With no renderer assigned the buffer is left alone and the result is true.
    if (editorRenderer != nullptr)
        ok = editorRenderer->processBlock (buffer, realtime, positionInfo) && ok;
    return ok;
}
} // namespace arakit
