#pragma once

// The bus layout a host gives an instance on a track: the same set in and
// out, mono or stereo, or for more channels a discrete set (which the
// plug-in takes from our own hosts only, once they ask for it).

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

inline juce::AudioProcessor::BusesLayout trackLayout (int channels)
{
    if (channels <= 2)
        return monoOrStereoLayout (channels);
    const auto set = juce::AudioChannelSet::discreteChannels (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}
} // namespace arahost
