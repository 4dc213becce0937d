#pragma once

#include "ara/QuorbleDocumentController.h"

namespace quorbleara
{
/** Measures one audio source's level overview on the levels pool. */
class QuorbleDocumentController::LevelsJob : public juce::ThreadPoolJob
{
public:
    LevelsJob() : juce::ThreadPoolJob ("quorble levels") {}
    ~LevelsJob() override
    {
        if (controller != nullptr)
            controller->retireReader (std::move (reader));
    }

    JobStatus runJob() override;

    QuorbleDocumentController* controller = nullptr;
    QuorbleAudioSource* source = nullptr;
    std::unique_ptr<SourceReader> reader;
    int64_t sampleCount = 0;
    double sampleRate = 0.0;
    int32_t channels = 0;
    std::shared_ptr<std::atomic<bool>> measuring;

    static constexpr int chunkSize = 65536;
};
} // namespace quorbleara
