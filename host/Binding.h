#pragma once

// A plug-in instance bound to the host's document: its ARA extension, its
// playback and editor renderers and the regions the host gave each, and
// whether the host prepared it (with the settings to prepare it again). For
// the host's own files, not its callers.

#include "host/ScriptedHost.h"

namespace arahost
{
/** A bound instance: its extension and the renderers' region registries. */
struct ScriptedHost::Binding
{
    juce::AudioProcessor* processor = nullptr;
    juce::ARAHostModel::PlugInExtensionInstance extension;
    juce::ARAHostModel::PlaybackRendererInterface playback;
    juce::ARAHostModel::EditorRendererInterface editor;
    std::vector<HostPlaybackRegion*> playbackRegions, editorRegions;
    bool prepared = false;      // through the host's prepare, with these:
    double sampleRate = 0.0;
    int blockSize = 0;

    static bool holds (const std::vector<HostPlaybackRegion*>& list, const HostPlaybackRegion* region)
    {
        return std::find (list.begin(), list.end(), region) != list.end();
    }

    /** Whether adding the region in these roles changes the playback renderer. */
    bool addChangesPlayback (const HostPlaybackRegion* region, unsigned roles)
    {
        return (roles & playbackRendererRole) != 0 && playback.isValid() && ! holds (playbackRegions, region);
    }

    /** The roles in which the instance has the region. */
    unsigned rolesOf (const HostPlaybackRegion* region) const
    {
        return (holds (playbackRegions, region) ? (unsigned) playbackRendererRole : 0u)
               | (holds (editorRegions, region) ? (unsigned) editorRendererRole : 0u);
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
} // namespace arahost
