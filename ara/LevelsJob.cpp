/*
 * Measures one audio source on a pool thread: it reads the samples in chunks, averages the
 * channels and turns each step of samples into one dB value. The step under way is carried from
 * chunk to chunk, so chunk borders leave no trace in the values. The finished overview is attached
 * to the source only at the very end, and only if the controller still lists that source; a run
 * that stops early or fails to read leaves the previous overview in place.
 */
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
        // A reference to the job's own pointer, so the reset below drops the job's share while
        // other holders of the flag see it turn false.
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
    // Room for the whole steps and a last partial one: 1000000 samples in steps of 480 give 2083
    // whole steps and one partial, 2084 values.
    levels->db.reserve ((size_t) (sampleCount / step + 2));

    const int numChannels = juce::jmax (1, channels);
    juce::AudioBuffer<float> buffer (numChannels, chunkSize);
    std::vector<float> mix (numChannels > 1 ? (size_t) chunkSize : 0);

    double acc = 0.0;
    int k = 0;
    const auto finishStep = [&levels] (double sum, int count)
    {
        // The small addend keeps the logarithm finite: a step of zeros reads -100 dB, which the
        // silence test of the hand edits relies on.
        levels->db.push_back ((float) (10.0 * std::log10 (sum / count + 1e-10)));
    };

    for (int64_t pos = 0; pos < sampleCount; pos += chunkSize)
    {
        if (shouldExit())
            return jobHasFinished;

        const int n = (int) std::min<int64_t> (chunkSize, sampleCount - pos);
        if (reader == nullptr || ! reader->read (buffer.getArrayOfWritePointers(), numChannels, pos, n))
        {
            quorblelog::write ("reading the audio failed at sample " + juce::String (pos) + "; will retry");
            const juce::ScopedLock lock (controller->sourcesLock);
            // The source may have been destroyed meanwhile, so its pointer is followed only while
            // it is listed, with the lock held that its removal also takes.
            if (controller->sources.count (source) > 0)
            {
                source->readFailed = true;
                source->changed = true;
            }
            return jobHasFinished;
        }

        // Channels are averaged before squaring: opposite channels cancel.
        // One channel is its own average (squared, 0 + x and x are equal).
        const float* mono = buffer.getReadPointer (0);
        if (numChannels > 1)
        {
            for (int i = 0; i < n; ++i)
            {
                float sum = 0.0f;
                for (int c = 0; c < numChannels; ++c)
                    sum += buffer.getSample (c, i);
                mix[(size_t) i] = sum / (float) numChannels;
            }
            mono = mix.data();
        }

        // All three loops below advance this one index. At 44100 Hz a step is 441 samples: the
        // first chunk of 65536 gives 37 rounds of four steps (65268 samples), the last 268 start a
        // step, and the next chunk begins by adding its missing 173.
        int i = 0;
        const auto addOne = [&]
        {
            acc += (double) mono[i] * (double) mono[i];
            ++i;
            if (++k == step)
            {
                finishStep (acc, k);
                acc = 0.0;
                k = 0;
            }
        };

        // The step under way, from the chunk before.
        while (k != 0 && i < n)
            addOne();

        // Whole steps four at a time: each sums its own samples in order, as
        // one step alone would, but the four sums do not wait for each other.
        for (; i + 4 * step <= n; i += 4 * step)
        {
            const float* x = mono + i;
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            for (int j = 0; j < step; ++j)
            {
                a0 += (double) x[j] * (double) x[j];
                a1 += (double) x[j + step] * (double) x[j + step];
                a2 += (double) x[j + 2 * step] * (double) x[j + 2 * step];
                a3 += (double) x[j + 3 * step] * (double) x[j + 3 * step];
            }
            finishStep (a0, step);
            finishStep (a1, step);
            finishStep (a2, step);
            finishStep (a3, step);
        }

        while (i < n)
            addOne();
    }

    // The last, shorter step is divided by the samples it really has, so it does not read too low.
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
            source->readFailed = false;
            // Counted up after the new overview is in place, so whoever sees the new number also
            // finds the new values.
            source->levelsRevision.fetch_add (1);
        }
    }
    return jobHasFinished;
}
} // namespace quorbleara
