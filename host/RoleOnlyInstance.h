#pragma once

// The smallest plug-in instance a host can bind in this process: it has no
// processing of its own, only the roles the host gives it through JUCE's ARA
// extension. Tests and benchmarks use it where a renderer or an editor needs
// an instance but not the product's.

#include <juce_audio_processors/juce_audio_processors.h>

namespace arahost
{
class RoleOnlyInstance : public juce::AudioProcessor, public juce::AudioProcessorARAExtension
{
public:
    RoleOnlyInstance() = default;

    const juce::String getName() const override { return "role only"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace arahost
