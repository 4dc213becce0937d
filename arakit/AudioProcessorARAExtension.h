#pragma once

// The part of a plug-in instance that the host binds to a document: it holds
// the roles the host assigned and forwards preparation and audio to them.

#include "arakit/DocumentController.h"

namespace arakit
{
class AudioProcessorARAExtension
{
public:
    enum Role : unsigned
    {
        playbackRendererRole = 1u << 0,
        editorRendererRole = 1u << 1,
        editorViewRole = 1u << 2,
        allRoles = playbackRendererRole | editorRendererRole | editorViewRole
    };

    AudioProcessorARAExtension() = default;
    virtual ~AudioProcessorARAExtension();

    /** Host call: binds this instance to a document with the given roles.
        Returns false when it is already bound. */
    bool bindToARA (DocumentController& documentController, unsigned assignedRoles);

    /** Host call: drops the roles (the instance then passes audio through). */
    void unbindFromARA();

    bool isBoundToARA() const noexcept { return boundController != nullptr; }
    ARAPlaybackRenderer* getPlaybackRenderer() const noexcept { return playbackRenderer.get(); }
    ARAEditorRenderer* getEditorRenderer() const noexcept { return editorRenderer.get(); }
    ARAEditorView* getEditorView() const noexcept { return editorView.get(); }

    template <class Renderer> Renderer* getPlaybackRenderer() const noexcept { return dynamic_cast<Renderer*> (playbackRenderer.get()); }

protected:
    bool prepareToPlayForARA (double sampleRate, int samplesPerBlock, int numChannels,
                              juce::AudioProcessor::ProcessingPrecision precision);
    bool releaseResourcesForARA();
    bool processBlockForARA (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                             const juce::AudioPlayHead::PositionInfo& positionInfo);

    /** Called once the host has bound the instance and assigned its roles. */
    virtual void didBindToARA() noexcept {}

private:
    DocumentController* boundController = nullptr;
    std::unique_ptr<ARAPlaybackRenderer> playbackRenderer;
    std::unique_ptr<ARAEditorRenderer> editorRenderer;
    std::unique_ptr<ARAEditorView> editorView;
};

/** The editor's link to the instance's editor view role. */
class AudioProcessorEditorARAExtension
{
public:
    explicit AudioProcessorEditorARAExtension (juce::AudioProcessor* processor)
        : extension (dynamic_cast<AudioProcessorARAExtension*> (processor)) {}
    virtual ~AudioProcessorEditorARAExtension() = default;

    ARAEditorView* getARAEditorView() const noexcept { return extension != nullptr ? extension->getEditorView() : nullptr; }
    bool isARAEditorView() const noexcept { return getARAEditorView() != nullptr; }

private:
    AudioProcessorARAExtension* extension;
};
} // namespace arakit
