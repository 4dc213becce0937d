#include "ara/LevelsJob.h"
#include "shell/Log.h"

#include <cmath>

namespace quorbleara
{
juce::ThreadPoolJob::JobStatus QuorbleDocumentController::LevelsJob::runJob()
{
    // The measuring flag is released on every way out.
    struct Release
    {
        std::shared_ptr<std::atomic<bool>>& flag;
        ~Release()
        {
            if (flag != nullptr)
                flag->store (false);
            flag.reset();
        }
    } release { measuring };

    auto levels = std::make_shared<Levels>();
    levels->sampleRate = sampleRate;
    levels->step = Levels::stepFor (sampleRate);
    const int step = levels->step;
    levels->db.reserve ((size_t) (sampleCount / step + 2));

    const int numChannels = juce::jmax (1, channels);
    juce::AudioBuffer<float> buffer (numChannels, chunkSize);

    double acc = 0.0;
    int k = 0;

    for (int64_t pos = 0; pos < sampleCount; pos += chunkSize)
    {
        if (shouldExit())
            return jobHasFinished;

        const int n = (int) std::min<int64_t> (chunkSize, sampleCount - pos);
        if (reader == nullptr || ! reader->read (buffer.getArrayOfWritePointers(), numChannels, pos, n))
        {
            quorblelog::write ("reading the audio failed at sample " + juce::String (pos) + "; will retry");
            const juce::ScopedLock lock (controller->sourcesLock);
            if (controller->sources.count (source) > 0)
                source->changed = true;
            return jobHasFinished;
        }

        // Channels are averaged before squaring: opposite channels cancel.
        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                sum += buffer.getSample (c, i);
            const float mono = sum / (float) numChannels;
            acc += (double) mono * (double) mono;
            if (++k == step)
            {
                levels->db.push_back ((float) (10.0 * std::log10 (acc / k + 1e-10)));
                acc = 0.0;
                k = 0;
            }
        }
    }

    if (k >= 1)
        levels->db.push_back ((float) (10.0 * std::log10 (acc / k + 1e-10)));

    quorblelog::write ("finished measuring: " + juce::String ((int) levels->db.size()) + " steps ("
                       + juce::String ((double) sampleCount / sampleRate / 60.0, 1) + " minutes)");

    {
        const juce::ScopedLock lock (controller->sourcesLock);
        if (controller->sources.count (source) > 0)
        {
            {
                const juce::SpinLock::ScopedLockType levelsLock (source->levelsLock);
                source->levels = std::move (levels);
            }
            source->levelsRevision.fetch_add (1);
        }
    }
    return jobHasFinished;
}
} // namespace quorbleara
