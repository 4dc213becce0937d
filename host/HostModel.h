#pragma once

// The ARA model objects as the host knows them: what it described to the
// plug-in of each audio source, audio modification, region sequence and
// playback region, the links between them, and the JUCE hosting handle
// through which each is created, updated and destroyed on the plug-in's side.
// Only ScriptedHost changes them (ModelEdits.cpp), always inside an edit
// bracket; callers read them.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace arahost
{
class ScriptedHost;
struct SourceSamples;
class HostAudioModification;
class HostRegionSequence;
class HostPlaybackRegion;

/** What the host knows of an audio source it described to the plug-in. */
class HostAudioSource
{
public:
    /** The name, or nullptr when the host gave none. */
    const char* getName() const noexcept { return hasName ? name.c_str() : nullptr; }
    const char* getPersistentID() const noexcept { return persistentID.c_str(); }
    long long getSampleCount() const noexcept { return sampleCount; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getChannelCount() const noexcept { return channelCount; }
    bool isSampleAccessEnabled() const noexcept { return accessEnabled; }
    const std::vector<HostAudioModification*>& getAudioModifications() const noexcept { return modifications; }
    ARA::ARAAudioSourceRef getPlugInRef() const noexcept { return handle != nullptr ? handle->getPluginRef() : nullptr; }

private:
    friend class ScriptedHost;
    std::unique_ptr<juce::ARAHostModel::AudioSource> handle;
    std::string name;
    bool hasName = true;
    std::string persistentID;
    long long sampleCount = 0;
    double sampleRate = 44100.0;
    int channelCount = 1;
    bool accessEnabled = false;
    SourceSamples* data = nullptr;
    std::vector<HostAudioModification*> modifications;
};

class HostAudioModification
{
public:
    HostAudioSource* getAudioSource() const noexcept { return source; }
    const char* getName() const noexcept { return hasName ? name.c_str() : nullptr; }
    const char* getPersistentID() const noexcept { return persistentID.c_str(); }
    const std::vector<HostPlaybackRegion*>& getPlaybackRegions() const noexcept { return regions; }
    ARA::ARAAudioModificationRef getPlugInRef() const noexcept { return handle != nullptr ? handle->getPluginRef() : nullptr; }

private:
    friend class ScriptedHost;
    std::unique_ptr<juce::ARAHostModel::AudioModification> handle;
    HostAudioSource* source = nullptr;
    std::string name;
    bool hasName = false;
    std::string persistentID;
    std::vector<HostPlaybackRegion*> regions;
};

class HostRegionSequence
{
public:
    const char* getName() const noexcept { return hasName ? name.c_str() : nullptr; }
    int getOrderIndex() const noexcept { return orderIndex; }
    const std::vector<HostPlaybackRegion*>& getPlaybackRegions() const noexcept { return regions; }
    ARA::ARARegionSequenceRef getPlugInRef() const noexcept { return handle != nullptr ? handle->getPluginRef() : nullptr; }

private:
    friend class ScriptedHost;
    std::unique_ptr<juce::ARAHostModel::RegionSequence> handle;
    std::string name;
    bool hasName = true;
    int orderIndex = 0;
    std::vector<HostPlaybackRegion*> regions;
};

/** A playback region's properties as the host sets them. */
struct PlaybackRegionProperties
{
    double startInModificationTime = 0.0;
    double durationInModificationTime = 0.0;
    double startInPlaybackTime = 0.0;
    double durationInPlaybackTime = 0.0;
    HostRegionSequence* regionSequence = nullptr;
    std::string name;
    bool hasName = true;
};

class HostPlaybackRegion
{
public:
    HostAudioModification* getAudioModification() const noexcept { return modification; }
    HostRegionSequence* getRegionSequence() const noexcept { return properties.regionSequence; }
    const char* getName() const noexcept { return properties.hasName ? properties.name.c_str() : nullptr; }
    const PlaybackRegionProperties& getProperties() const noexcept { return properties; }
    double getStartInPlaybackTime() const noexcept { return properties.startInPlaybackTime; }
    double getDurationInPlaybackTime() const noexcept { return properties.durationInPlaybackTime; }
    double getEndInPlaybackTime() const noexcept { return properties.startInPlaybackTime + properties.durationInPlaybackTime; }
    double getStartInAudioModificationTime() const noexcept { return properties.startInModificationTime; }
    double getDurationInAudioModificationTime() const noexcept { return properties.durationInModificationTime; }
    ARA::ARAPlaybackRegionRef getPlugInRef() const noexcept { return handle != nullptr ? handle->getPluginRef() : nullptr; }

private:
    friend class ScriptedHost;
    std::unique_ptr<juce::ARAHostModel::PlaybackRegion> handle;
    HostAudioModification* modification = nullptr;
    PlaybackRegionProperties properties;
};
} // namespace arahost
