// Binding plug-in instances to the document with roles, and the regions the
// host gives their playback and editor renderers.

#include "host/Binding.h"

namespace arahost
{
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
    // An instance has at most one binding: a second bind returns false and leaves the first, with
    // its regions, untouched.
    if (controller == nullptr || bindingOf (processor) != nullptr)
        return false;

    juce::ARAHostModel::PlugInExtensionInstance extension;
    if (inProcess)
    {
        // When the cast fails or the instance is already bound to ARA, the extension stays
        // default-constructed and the validity check below rejects it.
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
    // Either renderer may be invalid; Binding::add checks each one before handing it a region.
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
    std::vector<Binding*> affected;
    // Asked before the region is added, since afterwards the binding already holds it. A region
    // that goes only to the editor renderer, or that playback already has, leaves the list empty.
    if (b->addChangesPlayback (region, toRoles))
        affected.push_back (b);
    changeRenderers (affected, [&] { b->add (region, toRoles); });
}

void ScriptedHost::unassignRegion (juce::AudioProcessor& processor, HostPlaybackRegion* region)
{
    auto* b = bindingOf (processor);
    if (b == nullptr)
        return reportMisuse ("unassignRegion of an unbound instance");
    // Only a playback region puts the binding in the list. Binding::remove checks both registries
    // itself, so a region the instance never had changes nothing.
    std::vector<Binding*> affected;
    if (Binding::holds (b->playbackRegions, region))
        affected.push_back (b);
    changeRenderers (affected, [&] { b->remove (region); });
}

// Returns a copy, so later assignments don't alter it; regions held only by the editor renderer
// are not in it.
std::vector<HostPlaybackRegion*> ScriptedHost::playbackRegionsOf (const juce::AudioProcessor& processor) const
{
    const auto* b = bindingOf (processor);
    return b != nullptr ? b->playbackRegions : std::vector<HostPlaybackRegion*>();
}

void ScriptedHost::unbind (juce::AudioProcessor& processor)
{
    if (auto* b = bindingOf (processor); b != nullptr && b->prepared)
    {
        // Waits for a block being played to finish and keeps the next from starting while the
        // instance is released. This must come before the erase, which destroys the binding.
        const std::lock_guard<std::mutex> pause (audioThread.renderLock());
        releaseNow (*b);
    }
    EditScope edit (*this);
    // Erasing runs Binding's destructor, which takes the remaining regions out of both renderers
    // while the edit scope is open.
    bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                    [&processor] (const auto& b) { return b->processor == &processor; }),
                    bindings.end());
}

void ScriptedHost::forgetRegionInBindings (HostPlaybackRegion* region)
{
    std::vector<Binding*> affected;
    for (auto& b : bindings)
        if (Binding::holds (b->playbackRegions, region))
            affected.push_back (b.get());
    // All affected bindings go into one change. The loop covers every binding, because those
    // holding the region only in their editor renderer are not in the list. The region must still
    // exist here, as remove uses its handle.
    changeRenderers (affected, [&]
    {
        for (auto& b : bindings)
            b->remove (region);
    });
}
} // namespace arahost
