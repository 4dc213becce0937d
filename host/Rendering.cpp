// Preparing bound instances to play and releasing them, as a DAW starts
// and stops their processing, around every change of their renderers'
// regions; and playing on the host's audio thread.

#include "host/Binding.h"

namespace arahost
{
void ScriptedHost::prepareNow (Binding& b)
{
    b.processor->setRateAndBufferSizeDetails (b.sampleRate, b.blockSize);
    b.processor->prepareToPlay (b.sampleRate, b.blockSize);
    b.prepared = true;
}

void ScriptedHost::releaseNow (Binding& b)
{
    b.processor->releaseResources();
    b.prepared = false;
}

void ScriptedHost::prepare (juce::AudioProcessor& processor, double sampleRate, int maximumBlockSize)
{
    auto* b = bindingOf (processor);
    if (b == nullptr || ! (sampleRate > 0.0) || maximumBlockSize <= 0)
        return reportMisuse ("prepare of an unbound instance, or without a rate and block size");
    const std::lock_guard<std::mutex> pause (audioThread.renderLock());
    if (b->prepared)
        releaseNow (*b);
    b->sampleRate = sampleRate;
    b->blockSize = maximumBlockSize;
    prepareNow (*b);
}

void ScriptedHost::release (juce::AudioProcessor& processor)
{
    auto* b = bindingOf (processor);
    if (b == nullptr)
        return reportMisuse ("release of an unbound instance");
    if (! b->prepared)
        return;
    const std::lock_guard<std::mutex> pause (audioThread.renderLock());
    releaseNow (*b);
}

bool ScriptedHost::isPrepared (const juce::AudioProcessor& processor) const
{
    const auto* b = bindingOf (processor);
    return b != nullptr && b->prepared;
}

void ScriptedHost::changeRenderers (const std::vector<Binding*>& affected, const std::function<void()>& change)
{
    std::vector<Binding*> paused;
    for (auto* b : affected)
        if (b->prepared && std::find (paused.begin(), paused.end(), b) == paused.end())
            paused.push_back (b);

    // The host's audio thread plays no block between the release and the
    // preparation.
    std::unique_lock<std::mutex> pause (audioThread.renderLock(), std::defer_lock);
    if (! paused.empty())
        pause.lock();
    for (auto* b : paused)
        releaseNow (*b);
    {
        EditScope edit (*this);
        change();
    }
    for (auto* b : paused)
        prepareNow (*b);
}

void ScriptedHost::runOnAudioThread (const std::function<void()>& fn)
{
    audioThread.run (fn);
}
} // namespace arahost
