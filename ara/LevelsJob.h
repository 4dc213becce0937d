#pragma once

#include "ara/QuorbleDocumentController.h"

namespace quorbleara
{
/** Measures one audio source's level overview on the levels pool. */
class QuorbleDocumentController::LevelsJob : public juce::ThreadPoolJob
{
public:
    LevelsJob() : juce::ThreadPoolJob ("quorble levels") {}

    JobStatus runJob() override;

    QuorbleDocumentController* controller = nullptr;
    QuorbleAudioSource* source = nullptr;
    std::shared_ptr<SharedSourceReader> reader;   // the source's, shared with the analysis
    int64_t sampleCount = 0;
    double sampleRate = 0.0;
    int32_t channels = 0;
    std::shared_ptr<std::atomic<bool>> measuring;

    static constexpr int chunkSize = 65536;
};
} // namespace quorbleara
