#pragma once

// For a document controller made in this process, the references ARA hands
// the host are the plug-in's own model objects: tests, benchmarks and tools
// may look at them (only ever on the message thread, as the plug-in does).

#include "host/ScriptedHost.h"

namespace arahost
{
template <class T = juce::ARAAudioSource>
T* inProcess (const HostAudioSource* s)
{
    auto* object = s != nullptr ? reinterpret_cast<ARA::PlugIn::AudioSource*> (s->getPlugInRef()) : nullptr;
    return object != nullptr ? static_cast<T*> (static_cast<juce::ARAAudioSource*> (object)) : nullptr;
}

template <class T = juce::ARAAudioModification>
T* inProcess (const HostAudioModification* m)
{
    auto* object = m != nullptr ? reinterpret_cast<ARA::PlugIn::AudioModification*> (m->getPlugInRef()) : nullptr;
    return object != nullptr ? static_cast<T*> (static_cast<juce::ARAAudioModification*> (object)) : nullptr;
}

template <class T = juce::ARARegionSequence>
T* inProcess (const HostRegionSequence* s)
{
    auto* object = s != nullptr ? reinterpret_cast<ARA::PlugIn::RegionSequence*> (s->getPlugInRef()) : nullptr;
    return object != nullptr ? static_cast<T*> (static_cast<juce::ARARegionSequence*> (object)) : nullptr;
}

template <class T = juce::ARAPlaybackRegion>
T* inProcess (const HostPlaybackRegion* r)
{
    auto* object = r != nullptr ? reinterpret_cast<ARA::PlugIn::PlaybackRegion*> (r->getPlugInRef()) : nullptr;
    return object != nullptr ? static_cast<T*> (static_cast<juce::ARAPlaybackRegion*> (object)) : nullptr;
}
} // namespace arahost
