/*
 * Keeps the object tree that the plug-in reads: a document lists its audio sources and region
 * sequences, a source its modifications, and a playback region sits in the list of its
 * modification and, if it has one, of its region sequence. The links are plain pointers and own
 * nothing; DocumentController owns the objects and, as a friend, fills their private properties
 * and lists. Constructors only store the parent, so an object appears in the tree when the
 * controller adds it. AudioSourceAccessState is the part shared with readers, which may outlive
 * their source.
 */
#pragma once

// The document model that a host describes to the plug-in: audio sources,
// their audio modifications, region sequences (host tracks) and playback
// regions. The plug-in only reads these objects; the host changes them through
// the DocumentController, and only inside edit brackets.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "arakit/RealtimeReadWriteLock.h"

#include <memory>
#include <string>
#include <vector>

namespace arakit
{
class DocumentController;
class ARADocument;
class ARAAudioSource;
class ARAAudioModification;
class ARARegionSequence;
class ARAPlaybackRegion;

/** The host's own reference for an object (opaque to the plug-in). */
using HostRef = const void*;

/** What changed in an audio source's content. */
class ARAContentUpdateScopes
{
public:
    /** Bit 0 of the flags: the signal (the samples) did not change. */
    static constexpr juce::uint32 signalScopeRemainsUnchanged = 1u << 0;

    ARAContentUpdateScopes() = default;
    static ARAContentUpdateScopes fromFlags (juce::uint32 f) { ARAContentUpdateScopes s; s.flags = f; return s; }
    static ARAContentUpdateScopes samplesAreAffected() { return fromFlags (0); }
    static ARAContentUpdateScopes nothingIsAffected() { return fromFlags (signalScopeRemainsUnchanged); }

    // The flag says unchanged, so the test is inverted: flags 0 gives true, flags 1 gives false,
    // flags 2 gives true again. A default object therefore counts as samples affected.
    bool affectSamples() const noexcept { return (flags & signalScopeRemainsUnchanged) == 0; }
    juce::uint32 getFlags() const noexcept { return flags; }

private:
    juce::uint32 flags = 0;
};

// Copied whole on create and update. Sample count, rate and channel count must stay as they are
// while sample access is enabled; updateAudioSourceProperties throws otherwise.
struct AudioSourceProperties
{
    std::string name;            // empty with hasName false: no name
    bool hasName = true;
    std::string persistentID;
    long long sampleCount = 0;
    double sampleRate = 44100.0;
    int channelCount = 1;
};

struct AudioModificationProperties
{
    std::string name;
    bool hasName = true;
    std::string persistentID;
};

struct RegionSequenceProperties
{
    std::string name;
    bool hasName = true;
    // Stored for the plug-in to read; the document's list stays in creation order whatever this
    // says.
    int orderIndex = 0;
};

struct PlaybackRegionProperties
{
    double startInModificationTime = 0.0;
    double durationInModificationTime = 0.0;
    double startInPlaybackTime = 0.0;
    double durationInPlaybackTime = 0.0;
    // Null puts the region on no sequence. Otherwise it has to be a sequence the same controller
    // owns, or creating and updating the region throws.
    ARARegionSequence* regionSequence = nullptr;
    std::string name;
    bool hasName = true;
};

//==============================================================================
class ARADocument
{
public:
    explicit ARADocument (DocumentController* dc) : documentController (dc) {}

    DocumentController* getDocumentController() const noexcept { return documentController; }
    // Non-owning pointers in creation order; an entry goes away when its source is destroyed, so
    // don't keep one past that point.
    const std::vector<ARAAudioSource*>& getAudioSources() const noexcept { return audioSources; }
    const std::vector<ARARegionSequence*>& getRegionSequences() const noexcept { return regionSequences; }

private:
    friend class DocumentController;
    DocumentController* documentController;
    std::vector<ARAAudioSource*> audioSources;
    std::vector<ARARegionSequence*> regionSequences;
};

//==============================================================================
/** Shared between a source and the readers made of it, so a reader can find
    out safely, from any thread, that its source is gone or no longer readable. */
struct AudioSourceAccessState
{
    // Taken for writing to change alive or accessEnabled, and tried for reading by
    // ARAAudioSourceReader, which keeps it through the host's read.
    RealtimeReadWriteLock lock;
    bool alive = true;
    bool accessEnabled = false;
    // A copy of the source's reference, so that a read can call the host without going through the
    // source.
    HostRef hostRef = nullptr;
    // The class keyword declares the type on the spot, as ARAInterfaces.h includes this header and
    // can't be included back. Null makes reads fail.
    class AudioAccessController* access = nullptr;
};

class ARAAudioSource
{
public:
    ARAAudioSource (ARADocument* document, HostRef hostRef);
    // Virtual because the specialisation may return a derived source, which the controller deletes
    // through this base.
    virtual ~ARAAudioSource();

    ARADocument* getDocument() const noexcept { return document; }
    HostRef getHostRef() const noexcept { return hostRef; }

    /** The name, or nullptr when the host gave none. */
    const char* getName() const noexcept { return properties.hasName ? properties.name.c_str() : nullptr; }
    // The pointer leads into the stored properties and holds only until the host next updates them
    // or the source is destroyed.
    const char* getPersistentID() const noexcept { return properties.persistentID.c_str(); }
    long long getSampleCount() const noexcept { return properties.sampleCount; }
    double getSampleRate() const noexcept { return properties.sampleRate; }
    int getChannelCount() const noexcept { return properties.channelCount; }
    bool isSampleAccessEnabled() const noexcept { return sampleAccessEnabled; }

    const std::vector<ARAAudioModification*>& getAudioModifications() const noexcept { return audioModifications; }

    // Hands out a share in the state, which keeps it alive for readers after the source has gone.
    std::shared_ptr<AudioSourceAccessState> getAccessState() const { return accessState; }

private:
    friend class DocumentController;
    ARADocument* document;
    HostRef hostRef;
    AudioSourceProperties properties;
    // The controller's flag for the model side; a reader on another thread goes by accessEnabled
    // in the shared state instead.
    bool sampleAccessEnabled = false;
    std::vector<ARAAudioModification*> audioModifications;
    std::shared_ptr<AudioSourceAccessState> accessState;
};

//==============================================================================
class ARAAudioModification
{
public:
    ARAAudioModification (ARAAudioSource* source, HostRef hostRef) : audioSource (source), hostRef (hostRef) {}
    virtual ~ARAAudioModification() = default;

    ARAAudioSource* getAudioSource() const noexcept { return audioSource; }
    HostRef getHostRef() const noexcept { return hostRef; }
    const char* getName() const noexcept { return properties.hasName ? properties.name.c_str() : nullptr; }
    const char* getPersistentID() const noexcept { return properties.persistentID.c_str(); }
    const std::vector<ARAPlaybackRegion*>& getPlaybackRegions() const noexcept { return playbackRegions; }

private:
    friend class DocumentController;
    ARAAudioSource* audioSource;
    HostRef hostRef;
    AudioModificationProperties properties;
    std::vector<ARAPlaybackRegion*> playbackRegions;
};

//==============================================================================
class ARARegionSequence
{
public:
    ARARegionSequence (ARADocument* document, HostRef hostRef) : document (document), hostRef (hostRef) {}
    virtual ~ARARegionSequence() = default;

    ARADocument* getDocument() const noexcept { return document; }
    HostRef getHostRef() const noexcept { return hostRef; }
    const char* getName() const noexcept { return properties.hasName ? properties.name.c_str() : nullptr; }
    int getOrderIndex() const noexcept { return properties.orderIndex; }
    // In the order the regions joined, not by time: a region moved here from another sequence goes
    // to the end.
    const std::vector<ARAPlaybackRegion*>& getPlaybackRegions() const noexcept { return playbackRegions; }

private:
    friend class DocumentController;
    ARADocument* document;
    HostRef hostRef;
    RegionSequenceProperties properties;
    std::vector<ARAPlaybackRegion*> playbackRegions;
};

//==============================================================================
class ARAPlaybackRegion
{
public:
    ARAPlaybackRegion (ARAAudioModification* modification, HostRef hostRef) : audioModification (modification), hostRef (hostRef) {}
    virtual ~ARAPlaybackRegion() = default;

    ARAAudioModification* getAudioModification() const noexcept { return audioModification; }
    ARARegionSequence* getRegionSequence() const noexcept { return properties.regionSequence; }
    HostRef getHostRef() const noexcept { return hostRef; }
    const char* getName() const noexcept { return properties.hasName ? properties.name.c_str() : nullptr; }

    double getStartInPlaybackTime() const noexcept { return properties.startInPlaybackTime; }
    double getDurationInPlaybackTime() const noexcept { return properties.durationInPlaybackTime; }
    // Derived on each call: start 2.0 with duration 3.5 ends at 5.5.
    double getEndInPlaybackTime() const noexcept { return properties.startInPlaybackTime + properties.durationInPlaybackTime; }
    double getStartInAudioModificationTime() const noexcept { return properties.startInModificationTime; }
    double getDurationInAudioModificationTime() const noexcept { return properties.durationInModificationTime; }
    double getEndInAudioModificationTime() const noexcept { return properties.startInModificationTime + properties.durationInModificationTime; }

private:
    friend class DocumentController;
    ARAAudioModification* audioModification;
    HostRef hostRef;
    PlaybackRegionProperties properties;
};
} // namespace arakit
