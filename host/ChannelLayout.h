#pragma once

// The bus layout a host gives an instance on a mono or stereo track: the
// same set in and out.

#include <juce_audio_processors/juce_audio_processors.h>

namespace arahost
{
inline juce::AudioProcessor::BusesLayout monoOrStereoLayout (int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}
} // namespace arahost
