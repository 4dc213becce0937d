#pragma once

// A juce::AudioFormatReader over one audio source of the document. It reads
// through the host for as long as the source exists and its sample access is
// enabled; afterwards every read fails (and never touches the source again).

#include "arakit/ARAModel.h"

namespace arakit
{
class ARAAudioSourceReader : public juce::AudioFormatReader
{
public:
    explicit ARAAudioSourceReader (ARAAudioSource* source);

    /** True while the source exists and can be read. */
    bool isValid() const;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    std::shared_ptr<AudioSourceAccessState> state;
};
} // namespace arakit
