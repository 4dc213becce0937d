#pragma once

// The built-in demo: the synthetic drum kit written out as one file per mic,
// so that the tool can be tried with no recordings of one's own.

#include <juce_core/juce_core.h>

namespace quorble
{
struct DemoFiles
{
    static constexpr double sampleRate = 44100.0;
    static constexpr double seconds = 30.0;
    static constexpr int seed = 7;
    static constexpr int bitsPerSample = 24;

    /** Writes the kit into the folder (created when missing) as one mono
        24-bit WAV per close mic, named after the mic ("Kick In.wav", ...).
        Returns the files in mic order, or none with the reason on failure. */
    static juce::Array<juce::File> write (const juce::File& folder, double lengthSeconds, juce::String& error);
};
} // namespace quorble
