/*
 * Renders the demo kit and saves each of its tracks as a mono WAV file named after the track. Each
 * file is written under a hidden temporary name and then moved into place, so a failed write
 * leaves no half-finished target. A failure ends the loop with an empty list, though files
 * finished earlier stay in the folder.
 */
#include "tool/lib/DemoFiles.h"

#include "demo/DemoKit.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace quorble
{
juce::Array<juce::File> DemoFiles::write (const juce::File& folder, double lengthSeconds, juce::String& error)
{
    if (folder.existsAsFile())
    {
        error = "'" + folder.getFullPathName() + "' is a file, not a folder";
        return {};
    }
    if (const auto r = folder.createDirectory(); r.failed())
    {
        error = "cannot create '" + folder.getFullPathName() + "': " + r.getErrorMessage();
        return {};
    }

    const auto take = demo::DemoKit::render (sampleRate, seed, lengthSeconds);
    juce::WavAudioFormat wav;
    juce::Array<juce::File> files;
    for (const auto& track : take.tracks)
    {
        const auto target = folder.getChildFile (juce::String::fromUTF8 (track.name.c_str()) + ".wav");
        juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
        {
            auto stream = temp.getFile().createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer;
            if (stream != nullptr)
                writer.reset (wav.createWriterFor (stream.get(), sampleRate, 1, bitsPerSample, {}, 0));
            if (writer == nullptr)
            {
                error = "cannot write '" + target.getFullPathName() + "'";
                return {};
            }
            // A writer that was created owns the stream; on failure it is still ours, so it is
            // released only after the check.
            stream.release();
            const float* channels[] = { track.samples.data() };
            if (! writer->writeFromFloatArrays (channels, 1, (int) track.samples.size()))
            {
                error = "writing '" + target.getFullPathName() + "' failed";
                return {};
            }
        }
        // The writer is destroyed by now, which completes the WAV header and closes the file
        // before it is moved.
        if (! temp.overwriteTargetFileWithTemporary())
        {
            error = "cannot write '" + target.getFullPathName() + "'";
            return {};
        }
        files.add (target);
    }
    return files;
}
} // namespace quorble
