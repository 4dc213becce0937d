#include "tool/lib/GateOutputs.h"

#include "tool/lib/EditorPicture.h"
#include "tool/lib/HitsCsv.h"
#include "tool/lib/KeptHitsMidi.h"
#include "tool/lib/ProjectFile.h"
#include "tool/lib/RunError.h"

#include "ara/WorkerPool.h"
#include "host/ScriptedHost.h"
#include "shell/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace quorble
{
/** Writes under a hidden temporary name beside the target; the target only
    appears, complete, on commit. Anything not committed is deleted. */
class GateOutputs::PendingFile
{
public:
    explicit PendingFile (const juce::File& target)
        : temp (target, juce::TemporaryFile::useHiddenFile) {}

    const juce::File& file() const { return temp.getFile(); }
    const juce::File& target() const { return temp.getTargetFile(); }
    bool commit() { return temp.overwriteTargetFileWithTemporary(); }

private:
    juce::TemporaryFile temp;
};

namespace
{
constexpr int blockSize = GateSession::blockSize;

/** The format of the output's extension, else the one the input was read with. */
juce::AudioFormat* formatForWriting (AudioFormats& formats, const TrackFile& track)
{
    if (auto* f = formats.findFormatForFileExtension (track.output.getFileExtension()))
        return f;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (formats.getKnownFormat (i)->getFormatName() == track.formatName)
            return formats.getKnownFormat (i);
    return nullptr;
}

/** The file's own bit depth when the format can write it, else the next
    deeper one, else the deepest there is. */
int bitDepthFor (juce::AudioFormat& format, const TrackFile& track)
{
    auto depths = format.getPossibleBitDepths();
    if (depths.isEmpty())
        return 16;
    depths.sort();
    if (track.bitsPerSample > 0)
        for (int d : depths)
            if (d >= track.bitsPerSample)
                return d;
    return depths.getLast();
}

/** Renders every track through its own instance into its own writer, on
    the threads of a pool (the pool's threads play the host's audio threads).

    Each track is rendered in chunks of whole blocks and each chunk written
    once the chunks before it are, by whichever thread is free: a file is
    encoded while the next chunk of its track renders, and at the end, with
    fewer tracks left than threads, the last track's rendering and encoding
    still share them. Every instance renders its blocks one after another,
    exactly as on one thread, and every writer gets the same blocks in the
    same order and sizes: the files are the same whichever thread did what. */
class TrackRenders
{
public:
    using Report = std::function<void (size_t track, double fraction, bool starting)>;

    /** A track without a writer is not rendered. */
    TrackRenders (GateSession& s, const std::vector<TrackFile>& f, std::vector<std::unique_ptr<juce::AudioFormatWriter>>& w,
                  Report r)
        : session (s), files (f), writers (w), report (std::move (r)), tracks (f.size())
    {
        for (size_t i = 0; i < tracks.size(); ++i)
            if (writers[i] == nullptr)
            {
                tracks[i].started = true;
                tracks[i].rendered = files[i].length;
                ++finished;
            }
    }

    /** Runs until every track is written; throws the first failure (a
        cancelled run among them), after every thread has stopped. */
    void run (quorbleara::WorkerPool& pool)
    {
        pool.forEach ((size_t) pool.threads(), [this] (size_t) { work(); });
        if (failure != nullptr)
            std::rethrow_exception (failure);
    }

private:
    static constexpr int blocksPerChunk = 32;
    static constexpr size_t chunksAhead = 4; // rendered and not yet written, per track

    struct Chunk
    {
        juce::AudioBuffer<float> samples;
        long long start = 0;
        int length = 0;
    };

    struct Track
    {
        bool started = false, rendering = false, writing = false;
        long long rendered = 0; // samples rendered so far
        std::deque<std::unique_ptr<Chunk>> ready; // rendered, waiting to be written, in order
        std::vector<std::unique_ptr<Chunk>> spare;
        // Set with the first chunk, read with the last: the chunks' hand-over
        // under the lock orders the two.
        int readFailuresBefore = 0;
    };

    struct Task
    {
        enum { none, render, write } kind = none;
        size_t track = 0;
        std::unique_ptr<Chunk> chunk;
    };

    GateSession& session;
    const std::vector<TrackFile>& files;
    std::vector<std::unique_ptr<juce::AudioFormatWriter>>& writers;
    const Report report;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Track> tracks;
    size_t finished = 0;
    std::exception_ptr failure;

    // Called with the lock held. Writing comes first, so rendered chunks do
    // not pile up; then the rendering of tracks already started, in order;
    // then the next track.
    Task pick()
    {
        Task t;
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            auto& k = tracks[i];
            if (! k.writing && ! k.ready.empty())
            {
                k.writing = true;
                t.kind = Task::write;
                t.track = i;
                t.chunk = std::move (k.ready.front());
                k.ready.pop_front();
                return t;
            }
        }
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            auto& k = tracks[i];
            if (k.started && ! k.rendering && k.rendered < files[i].length && k.ready.size() < chunksAhead)
            {
                k.rendering = true;
                t.kind = Task::render;
                t.track = i;
                return t;
            }
        }
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            auto& k = tracks[i];
            if (! k.started)
            {
                k.started = k.rendering = true;
                t.kind = Task::render;
                t.track = i;
                return t;
            }
        }
        return t;
    }

    void work()
    {
        std::unique_lock<std::mutex> guard (lock);
        for (;;)
        {
            if (failure != nullptr || finished == tracks.size())
                return;
            auto task = pick();
            if (task.kind == Task::none)
            {
                changed.wait (guard);
                continue;
            }

            guard.unlock();
            std::exception_ptr failed;
            try
            {
                if (task.kind == Task::render)
                    task.chunk = renderChunk (task.track);
                else
                    writeChunk (task.track, *task.chunk);
            }
            catch (...)
            {
                failed = std::current_exception();
            }
            guard.lock();

            auto& k = tracks[task.track];
            if (failed != nullptr)
            {
                if (failure == nullptr)
                    failure = failed;
            }
            else if (task.kind == Task::render)
            {
                k.rendering = false;
                k.rendered = task.chunk->start + task.chunk->length;
                k.ready.push_back (std::move (task.chunk));
            }
            else if (task.chunk->start + task.chunk->length < files[task.track].length)
            {
                k.writing = false;
                k.spare.push_back (std::move (task.chunk));
            }
            else
            {
                ++finished;
                k.spare.clear();
            }
            changed.notify_all();
        }
    }

    std::unique_ptr<Chunk> renderChunk (size_t i)
    {
        const auto& file = files[i];
        std::unique_ptr<Chunk> chunk;
        long long start = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);
            auto& k = tracks[i];
            start = k.rendered;
            if (! k.spare.empty())
            {
                chunk = std::move (k.spare.back());
                k.spare.pop_back();
            }
        }
        if (chunk == nullptr)
        {
            chunk = std::make_unique<Chunk>();
            chunk->samples.setSize (file.channels, blocksPerChunk * blockSize);
        }
        chunk->start = start;
        chunk->length = (int) std::min<long long> (blocksPerChunk * blockSize, file.length - start);

        // Blocks are views of the chunk: nothing is allocated per block.
        const auto renderBlock = [&] (juce::int64 position, int offset, int count)
        {
            juce::AudioBuffer<float> block (chunk->samples.getArrayOfWritePointers(), file.channels, offset, count);
            session.play (i, block, position);
        };

        if (start == 0)
        {
            report (i, 0.0, true); // may end the run, when cancelled
            tracks[i].readFailuresBefore = session.readFailures (i);
            // One block of pre-roll, thrown away, so the renderer has taken
            // up the result before the first sample that counts: a new
            // result is faded in over 40 ms, which must not happen at the
            // file's start.
            renderBlock (0, 0, (int) std::min<long long> (blockSize, file.length));
        }

        for (int offset = 0; offset < chunk->length; offset += blockSize)
            renderBlock (start + offset, offset, std::min (blockSize, chunk->length - offset));
        return chunk;
    }

    void writeChunk (size_t i, const Chunk& chunk)
    {
        const auto& file = files[i];
        auto& writer = *writers[i];
        for (int offset = 0; offset < chunk.length; offset += blockSize)
            if (! writer.writeFromAudioSampleBuffer (chunk.samples, offset, std::min (blockSize, chunk.length - offset)))
                throw RunError { exitFailure, quoted (file.output) + ": writing failed (disk full?)" };

        const long long end = chunk.start + chunk.length;
        if (end < file.length)
        {
            report (i, (double) end / (double) file.length, false); // may end the run, when cancelled
            return;
        }

        if (session.readFailures (i) != tracks[i].readFailuresBefore)
            throw RunError { exitFailure, "'" + file.name + "': the plug-in could not read its audio ("
                                              + session.playbackReport (i) + ")" };
        writers[i].reset(); // finishes the file's header
        report (i, 1.0, false);
    }
};


std::unique_ptr<juce::AudioFormatWriter> makeWriter (const TrackFile& file, const juce::File& temporary)
{
    AudioFormats formats;
    auto* format = formatForWriting (formats, file);
    if (format == nullptr)
        throw RunError { exitBadInput, quoted (file.output) + ": no format writes files ending in '"
                                           + file.output.getFileExtension() + "'" };

    auto stream = temporary.createOutputStream();
    if (stream == nullptr)
        throw RunError { exitFailure, "cannot write " + quoted (temporary) };

    // Ogg Vorbis is lossy: its best quality keeps the most of what was kept.
    const int quality = format->getQualityOptions().isEmpty() ? 0 : format->getQualityOptions().size() - 1;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), file.sampleRate, (unsigned) file.channels,
                                                                             bitDepthFor (*format, file), {}, quality));
    if (writer == nullptr)
        throw RunError { exitFailure, quoted (file.output) + ": " + format->getFormatName() + " cannot be written at "
                                          + juce::String (file.sampleRate) + " Hz with " + juce::String (file.channels)
                                          + " channels" };
    stream.release(); // the writer owns it now
    return writer;
}

void writeBytes (const juce::File& temporary, const juce::File& target, const void* data, size_t size)
{
    juce::FileOutputStream stream (temporary);
    if (! stream.openedOk() || ! stream.write (data, size) || (stream.flush(), stream.getStatus().failed()))
        throw RunError { exitFailure, "cannot write " + quoted (target) };
}


} // namespace

//==============================================================================
GateOutputs::GateOutputs (GateInputs& i, GateSession& s, Progress& p) : inputs (i), session (s), progress (p) {}

GateOutputs::~GateOutputs() = default;

GateOutputs::PendingFile& GateOutputs::startFile (const juce::File& target)
{
    pending.push_back (std::make_unique<PendingFile> (target));
    return *pending.back();
}

void GateOutputs::drawPicture (const quorbleara::Results& results)
{
    const auto& options = inputs.options;
    if (options.pngFile.isEmpty())
        return;
    const auto target = fileFromArgument (options.pngFile);
    progress.stage ("drawing", target.getFileName());
    auto& processor = session.instance (inputs.pictureTrack());
    const juce::Point<int> asked (options.pngWidth, options.pngHeight);
    const auto lanes = (int) results.display.lanes.size();
    const auto size = pictureSizeFor (asked, lanes);
    if (size != asked)
        progress.warn (quoted (target) + ": " + juce::String (lanes) + " lanes do not fit above the time ruler at "
                       + juce::String (asked.x) + "x" + juce::String (asked.y) + ": the picture is " + juce::String (size.x)
                       + "x" + juce::String (size.y));
    const auto image = editorPicture (processor, processor, options.dark, size);
    juce::MemoryOutputStream png;
    if (! image.isValid() || ! juce::PNGImageFormat().writeImageToStream (image, png))
        throw RunError { exitFailure, "could not make the picture " + quoted (target) };
    auto& file = startFile (target);
    writeBytes (file.file(), file.target(), png.getData(), png.getDataSize());
}

void GateOutputs::renderTracks()
{
    // A track that is not a drum is left as it is: not written.
    const auto& files = inputs.files;
    std::vector<std::unique_ptr<juce::AudioFormatWriter>> writers;
    std::vector<double> done (files.size(), 0.0);
    for (size_t i = 0; i < files.size(); ++i)
    {
        const bool written = isDrum (files[i].settings.drum);
        writers.push_back (written ? makeWriter (files[i], startFile (files[i].output).file()) : nullptr);
        done[i] = written ? 0.0 : 1.0;
    }

    std::mutex progressLock;
    const auto report = [&] (size_t i, double fraction, bool starting)
    {
        const std::lock_guard<std::mutex> guard (progressLock);
        if (starting)
            progress.stage ("rendering", files[i].output.getFileName());
        stopIfCancelled (progress);
        done[i] = fraction;
        double sum = 0.0;
        for (double d : done)
            sum += d;
        progress.update (sum / (double) files.size(), files[i].output.getFileName());
    };

    quorbleara::WorkerPool pool (quorbleara::WorkerPool::cores());
    TrackRenders renders (session, files, writers, report);
    session.renderOnAudioThread ([&] { renders.run (pool); });
}

void GateOutputs::writeHits (const quorbleara::Results& results)
{
    if (inputs.options.hitsFile.isEmpty())
        return;
    auto& file = startFile (fileFromArgument (inputs.options.hitsFile));
    const auto csv = hitsCsv (results).toStdString();
    writeBytes (file.file(), file.target(), csv.data(), csv.size());
}

void GateOutputs::writeMidi (const quorbleara::Results& results)
{
    if (inputs.options.midiFile.isEmpty())
        return;
    auto& file = startFile (fileFromArgument (inputs.options.midiFile));
    juce::MemoryOutputStream midi;
    if (! keptHitsMidi (results).writeTo (midi))
        throw RunError { exitFailure, "could not make the MIDI file" };
    writeBytes (file.file(), file.target(), midi.getData(), midi.getDataSize());
}

void GateOutputs::writeProject()
{
    if (inputs.options.projectFile.isEmpty())
        return;
    bool ok = false;
    const auto stored = session.host().storeArchive (&ok);
    if (! ok)
        throw RunError { exitFailure, "could not store the project's settings" };
    ProjectFile saved;
    saved.archive = stored;
    for (const auto& t : inputs.files)
        saved.tracks.add (t.input);
    const auto bytes = saved.toBytes (inputs.projectPath);
    auto& file = startFile (inputs.projectPath);
    writeBytes (file.file(), file.target(), bytes.getData(), bytes.getSize());
}

void GateOutputs::commit()
{
    stopIfCancelled (progress);
    for (auto& p : pending)
        if (! p->commit())
            throw RunError { exitFailure, "could not rename the finished " + quoted (p->target()) + " into place" };
}
} // namespace quorble
