#pragma once

// The roles a host gives a bound plug-in instance: a playback renderer (makes
// the track's audio from its playback regions), an editor renderer (previews
// while editing) and an editor view.

#include "arakit/ARAModel.h"

#include <algorithm>

namespace arakit
{
class ARARenderer
{
public:
    enum class AlwaysNonRealtime { no, yes };

    virtual ~ARARenderer() = default;

    virtual void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                                juce::AudioProcessor::ProcessingPrecision precision,
                                AlwaysNonRealtime alwaysNonRealtime = AlwaysNonRealtime::no)
    {
        juce::ignoreUnused (sampleRate, maximumSamplesPerBlock, numChannels, precision, alwaysNonRealtime);
    }

    virtual void releaseResources() {}

    /** Renders into the buffer (replacing what is there); false when some
        part could not be rendered. */
    virtual bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                               const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept
    {
        juce::ignoreUnused (realtime, positionInfo);
        buffer.clear();
        return true;
    }
};

/** Common part of the roles that work on a set of playback regions. */
class ARARegionRole
{
public:
    explicit ARARegionRole (DocumentController* dc) : documentController (dc) {}
    virtual ~ARARegionRole() = default;

    DocumentController* getDocumentController() const noexcept { return documentController; }
    const std::vector<ARAPlaybackRegion*>& getPlaybackRegions() const noexcept { return playbackRegions; }

    // Called by the host (inside an edit bracket) to assign regions.
    void addPlaybackRegion (ARAPlaybackRegion* region)
    {
        if (std::find (playbackRegions.begin(), playbackRegions.end(), region) == playbackRegions.end())
        {
            playbackRegions.push_back (region);
            didAddPlaybackRegion (region);
        }
    }
    void removePlaybackRegion (ARAPlaybackRegion* region)
    {
        playbackRegions.erase (std::remove (playbackRegions.begin(), playbackRegions.end(), region), playbackRegions.end());
    }

protected:
    /** Told on the host's thread, still inside the edit bracket, after a
        region joined this role. */
    virtual void didAddPlaybackRegion (ARAPlaybackRegion* region) { juce::ignoreUnused (region); }

private:
    DocumentController* documentController;
    std::vector<ARAPlaybackRegion*> playbackRegions;
};

class ARAPlaybackRenderer : public ARARenderer, public ARARegionRole
{
public:
    explicit ARAPlaybackRenderer (DocumentController* dc) : ARARegionRole (dc) {}
};

class ARAEditorRenderer : public ARARenderer, public ARARegionRole
{
public:
    explicit ARAEditorRenderer (DocumentController* dc) : ARARegionRole (dc) {}
};

class ARAEditorView
{
public:
    explicit ARAEditorView (DocumentController* dc) : documentController (dc) {}
    virtual ~ARAEditorView() = default;
    DocumentController* getDocumentController() const noexcept { return documentController; }

private:
    DocumentController* documentController;
};
} // namespace arakit
