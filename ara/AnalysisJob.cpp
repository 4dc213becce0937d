#include "ara/AnalysisJob.h"
#include "ara/ResamplingReader.h"
#include "analysis/ThreadFft.h"
#include "analysis/Analyse.h"
#include "analysis/FinishTrack.h"
#include "analysis/HandEdits.h"
#include "analysis/Measure.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>

namespace quorbleara
{
namespace
{
constexpr double step = QuorbleDocumentController::AnalysisJob::gridStep;

/** Fills gate[k] for k0 <= k < k1 from the gain curve of a stretch that
    starts at time-line sample firstSample. */
void fillGate (std::vector<float>& gate, const quorble::TrackOut& out, long long k0, long long k1, double rate, long long firstSample)
{
    const auto& gain = out.gain;
    const long long len = (long long) gain.size();
    const long long width = std::max (1L, std::lround (0.01 * rate / out.step));
    k1 = std::min (k1, (long long) gate.size());

    for (long long k = std::max (0LL, k0); k < k1; ++k)
    {
        const double s = k * step * rate - (double) firstSample;
        if (s < 0)
            continue;
        const long long f = (long long) std::floor (s / out.step);
        if (f >= len)
            continue;
        float m = 0.0f;
        for (long long i = f; i < std::min (f + width, len); ++i)
            m = std::max (m, gain[(size_t) i]);
        gate[(size_t) k] = (float) (20.0 * std::log10 ((double) m + 1e-6));
    }
}
/** The samples [first, first + count) of a track's time line that a span
    analyses it over; none (count 0) where it has no audio there, or less
    than half a second of it: too little to tell its hits from bleed. */
std::pair<long long, long long> partOfSpan (const QuorbleDocumentController::Piece& p, const quorble::Span& span)
{
    const double rate = p.sampleRate;
    const long long a = std::max (std::llround (span.start * rate), p.firstSample());
    const long long b = std::min (std::llround (span.end * rate), p.endSample());
    return { a, b - a >= (long long) (0.5 * rate) ? b - a : 0 };
}

/** Whether a span holds some audio of a track that it does not analyse. */
bool leavesOut (const QuorbleDocumentController::Piece& p, const quorble::Span& span)
{
    return std::min (std::llround (span.end * p.sampleRate), p.endSample())
               > std::max (std::llround (span.start * p.sampleRate), p.firstSample())
        && partOfSpan (p, span).second == 0;
}

/** Whether the analysis heard a track wherever it plays: a drum whose
    levels it had, read whole, in every span that holds its audio. Only such
    a track is gated where it has no stretch; any other (not a drum, not
    read, a clip too short to tell) plays untouched there. */
bool heardWhole (const QuorbleDocumentController::Piece& p, const Results::Lane& lane, const std::vector<quorble::Span>& spans)
{
    return p.hasLevels() && ! lane.notADrum && ! lane.unread
        && std::none_of (spans.begin(), spans.end(), [&] (const quorble::Span& s) { return leavesOut (p, s); });
}

/** The display's gate (dB per 10 ms step) where none of a lane's stretches
    is: the gain the renderer plays there. */
void fillRestOfGate (std::vector<float>& gateDb, const Results::Lane& lane)
{
    const auto db = lane.restGain < 1.0f ? (float) (20.0 * std::log10 ((double) lane.restGain + 1e-6)) : 0.0f;
    std::vector<char> inStretch (gateDb.size(), 0);
    for (const auto& s : lane.stretches)
    {
        const auto k0 = (long long) std::floor ((double) s.start / lane.sampleRate / step);
        const auto k1 = std::min ((long long) std::ceil ((double) (s.start + s.count) / lane.sampleRate / step), (long long) gateDb.size());
        for (long long k = std::max (0LL, k0); k < k1; ++k)
            inStretch[(size_t) k] = 1;
    }
    for (size_t k = 0; k < gateDb.size(); ++k)
        if (! inStretch[k])
            gateDb[k] = db;
}
} // namespace

// Redraws the cells of one stretch after runRefinish has finished it again. The range is rounded
// outwards and fillGate trims it: with a 0.01 s step, a stretch from 1.004 s to 2.001 s covers
// cells 100 to 200.
void refreshGateArray (std::vector<float>& gateDb, const quorble::TrackOut& out, double sampleRate,
                       long long stretchStart, long long stretchCount)
{
    const double first = stretchStart / sampleRate;
    const double last = (stretchStart + stretchCount) / sampleRate;
    fillGate (gateDb, out, (long long) std::floor (first / step), (long long) std::ceil (last / step), sampleRate, stretchStart);
}

//==============================================================================
QuorbleDocumentController::AnalysisJob::AnalysisJob (QuorbleDocumentController* c, std::vector<Piece> p,
                                                     std::map<std::string, quorble::Settings> s, Readers r,
                                                     int g, std::shared_ptr<const Results> prev)
    : juce::ThreadPoolJob ("quorble analysis"), controller (c), pieces (std::move (p)), settings (std::move (s)),
      readers (std::move (r)), generation (g), previous (std::move (prev))
{
    const auto edits = controller->allHandEdits();
    for (const auto& piece : pieces)
        if (const auto it = edits.find (piece.id); it != edits.end())
        {
            handMarks[piece.key] = handMarksOf (piece, it->second);
            handHashes[piece.key] = handHashOf (it->second);
        }
}

// True once the pool wants the job to end, or once the controller's generation differs from the
// one this job was given, which means its pieces and settings are out of date.
bool QuorbleDocumentController::AnalysisJob::cancelled() const
{
    return shouldExit() || controller->generation.load() != generation;
}

// Looks a track up by key, since the lanes of earlier Results need not be in the order of this
// job's pieces. Null means the track has no piece in this job.
const QuorbleDocumentController::Piece* QuorbleDocumentController::AnalysisJob::pieceOf (const void* key) const
{
    const auto it = std::find_if (pieces.begin(), pieces.end(), [key] (const Piece& p) { return p.key == key; });
    return it != pieces.end() ? &*it : nullptr;
}

juce::ThreadPoolJob::JobStatus QuorbleDocumentController::AnalysisJob::runJob()
{
    // Both modes make transforms on this worker thread (a re-finish redoes
    // clean plans); they go before the job ends, not with the thread.
    const quorble::detail::ThreadFftRelease releaseTransforms;
    const std::function<bool()> cancel = [this] { return cancelled(); };

    try
    {
        if (! cancelled())
        {
            WorkerPool pool (threads);
            const quorble::ForEachTrack forEach = [&pool] (size_t count, const std::function<void (size_t)>& body)
            {
                pool.forEach (count, body);
            };
            if (previous != nullptr)
                runRefinish (cancel, forEach);
            else
                runFull (cancel, forEach);
        }
    }
    catch (...)
    {
        // Nothing may escape a job; an analysis that failed publishes nothing.
        quorblelog::write ("the analysis stopped on an unexpected error");
    }

    {
        // Only the job of the current generation ends the analysis: one that
        // was replaced ending late would let the app and the editor take an
        // outdated result as done. The scheduler starts a job under the same
        // lock, so its flag is never cleared by the job it replaced.
        const juce::ScopedLock lock (controller->pendingLock);
        if (controller->generation.load() == generation)
            controller->analysing = false;
    }
    return jobHasFinished;
}

void QuorbleDocumentController::AnalysisJob::publish (std::shared_ptr<Results> r)
{
    r->serial = Results::nextSerial();
    // The result and its generation change under one lock, so a reader holding it sees a matching
    // pair. A result still waiting there is replaced.
    const juce::ScopedLock lock (controller->pendingLock);
    controller->pending = std::move (r);
    controller->pendingGeneration = generation;
}

bool QuorbleDocumentController::AnalysisJob::readTrack (const Piece& piece, long long first, long long count, float* out)
{
    const long long end = first + std::max (0LL, count);
    const auto silence = [&] (long long from, long long to)
    {
        if (to > from)
            std::fill (out + (from - first), out + (to - first), 0.0f);
    };

    long long done = first;
    std::vector<float> layerSamples;
    for (const auto& segment : piece.segments)
    {
        const long long a = std::max (done, segment.first);
        const long long b = std::min (end, segment.end);
        if (a >= b)
            continue;
        silence (done, b);
        done = b;

        // Clips of a track that overlap sound together: their sum.
        bool firstLayer = true;
        for (const auto& layer : segment.layers)
        {
            const long long heard = layer.source != nullptr ? std::min (b, std::max (a, layer.contentEnd)) : a;
            if (heard <= a)
                continue;
            float* into = out + (a - first);
            if (! firstLayer)
            {
                layerSamples.resize ((size_t) (heard - a));
                into = layerSamples.data();
            }
            if (! readSource (layer, piece.sampleRate, a + layer.shift, heard - a, into))
                return false;
            if (! firstLayer)
                juce::FloatVectorOperations::add (out + (a - first), layerSamples.data(), (int) (heard - a));
            firstLayer = false;
        }
    }
    silence (done, end);
    return true;
}

namespace
{
/** A job's view of a source's shared reader in the form a converter reads.
    What it tells of the source was noted on the message thread when the job
    was made: the host may destroy the source while the job reads (the
    reader then fails), so a job never touches the source itself. */
class SharedReaderView : public juce::AudioFormatReader
{
public:
    SharedReaderView (SharedSourceReader& shared, const QuorbleDocumentController::Layer& layer)
        : juce::AudioFormatReader (nullptr, "SharedReaderView"), reader (shared)
    {
        sampleRate = layer.sourceRate;
        numChannels = (unsigned int) juce::jmax (0, layer.channels);
        lengthInSamples = layer.sourceSamples;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        return reader.readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    }

private:
    SharedSourceReader& reader;
};
} // namespace

bool QuorbleDocumentController::AnalysisJob::readSource (const Layer& layer, double trackRate, long long sourceStart,
                                                         long long count, float* out)
{
    const auto it = readers.find (layer.source);
    if (it == readers.end() || it->second == nullptr)
        return false;
    auto& shared = *it->second;

    // A source at another rate than the track's is read converted: its
    // samples then count at the track's rate.
    std::unique_ptr<ResamplingReader> converted;
    if (ResamplingReader::needsConversion (layer.sourceRate, trackRate))
        converted = std::make_unique<ResamplingReader> (new SharedReaderView (shared, layer), true, trackRate);
    const auto read = [&] (float* const* dest, int numChannels, long long start, int n)
    {
        return converted != nullptr ? converted->read (dest, numChannels, start, n)
                                    : shared.read (dest, numChannels, start, n);
    };

    const int channels = std::max (1, layer.channels);
    constexpr int chunk = 32768;
    if (channels == 1)
    {
        // One channel needs no mixing: read straight into the result.
        for (long long pos = 0; pos < count; pos += chunk)
        {
            const int n = (int) std::min<long long> (chunk, count - pos);
            float* destination[] = { out + pos };
            if (! read (destination, 1, sourceStart + pos, n))
                return false;
        }
        return true;
    }

    // Sized for what is asked: a step that jumps about reads small windows.
    juce::AudioBuffer<float> buffer (channels, (int) std::min<long long> (chunk, count));
    buffer.clear();

    for (long long pos = 0; pos < count; pos += chunk)
    {
        const int n = (int) std::min<long long> (chunk, count - pos);
        if (! read (buffer.getArrayOfWritePointers(), channels, sourceStart + pos, n))
            return false;
        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += buffer.getSample (c, i);
            out[pos + i] = sum / (float) channels;
        }
    }
    return true;
}

//==============================================================================
void QuorbleDocumentController::AnalysisJob::runRefinish (const std::function<bool()>& cancel,
                                                         const quorble::ForEachTrack& forEach)
{
    auto r = std::make_shared<Results> (*previous);
    const size_t lanes = std::min (r->lanes.size(), r->display.lanes.size());

    struct Work
    {
        size_t lane;
        const Piece* piece;
        bool handChanged;
    };
    std::vector<Work> work;
    for (size_t i = 0; i < lanes; ++i)
    {
        // A lane is its track's whatever the track is called now: a renamed
        // track keeps its lane, under its new name.
        auto& display = r->display.lanes[i];
        const auto* piece = pieceOf (r->lanes[i].key);
        if (piece != nullptr)
        {
            display.id = piece->id;
            display.name = piece->name;
        }

        // Hand edits that changed are finished as a Tail change is.
        const auto hash = handHashes.find (r->lanes[i].key);
        const uint64_t handHash = hash != handHashes.end() ? hash->second : 0;
        const bool handChanged = piece != nullptr && handHash != r->lanes[i].handHash;
        const auto entry = settings.find (display.id);
        if (entry == settings.end() && ! handChanged)
            continue;
        const auto& s = entry != settings.end() ? entry->second : display.settings;
        if (s.tailMs == display.settings.tailMs && s.depthDb == display.settings.depthDb
            && s.cleanPercent == display.settings.cleanPercent && ! handChanged)
            continue;

        display.settings = s;
        if (handChanged)
        {
            r->lanes[i].handHash = handHash;
            r->bleedUnsettled = r->bleedUnsettled || lanes > 1;
        }
        if (piece != nullptr)
            work.push_back ({ i, piece, handChanged });
    }

    // Each lane is finished again from its own samples alone.
    std::vector<char> failedLanes (work.size(), 0);
    quorble::forEachTrack (forEach, work.size(), [&] (size_t w)
    {
        const auto& piece = *work[w].piece;
        auto& display = r->display.lanes[work[w].lane];
        const auto& s = display.settings;
        for (auto& stretch : r->lanes[work[w].lane].stretches)
        {
            if (cancel())
                return;

            // Read as it is measured and finished, a block at a time.
            bool unreadable = false;
            quorble::TrackIn in;
            in.id = piece.id;
            in.settings = s;
            in.read = [&] (long long start, long long count, float* into)
            {
                const bool ok = readTrack (piece, stretch.start + start, count, into);
                unreadable = unreadable || ! ok;
                return ok;
            };
            in.count = stretch.count;
            in.sampleRate = piece.sampleRate;
            in.startSeconds = 0.0;

            auto out = stretch.out;
            quorble::TrackSamples samples (in);
            const auto signals = quorble::detail::measure (samples, piece.sampleRate, out.pitchHz);
            quorble::detail::applyHandEdits (handMarksIn (piece.key, stretch.start, stretch.count), signals, out);
            quorble::finishTrack (in, out, signals, cancel);
            if (unreadable)
            {
                // The stretch keeps its old curve while the lane shows the new
                // settings: the result says it is not whole, so the track is
                // analysed again in full rather than left so.
                failedLanes[w] = 1;
                continue;
            }
            stretch.out = std::move (out);
            refreshGateArray (display.gateDb, stretch.out, piece.sampleRate, stretch.start, stretch.count);
        }
        restLane (r->lanes[work[w].lane], display);
        if (work[w].handChanged)
            markLane (display, r->lanes[work[w].lane]);
    });

    for (size_t w = 0; w < work.size(); ++w)
        if (failedLanes[w])
        {
            r->incomplete = true;
            r->lanes[work[w].lane].unread = true;
            quorblelog::write ("could not read '" + juce::String::fromUTF8 (work[w].piece->name.c_str()) + "' to finish it again");
        }

    if (! cancel())
        publish (std::move (r));
}

//==============================================================================
std::vector<quorble::Span> QuorbleDocumentController::AnalysisJob::findSpans (const std::vector<std::vector<float>>& rows,
                                                                              std::vector<float>* excessOut)
{
    // Floors: the 10th percentile of each row's audible values.
    std::vector<float> floors;
    size_t width = 0;
    for (const auto& row : rows)
    {
        width = std::max (width, row.size());
        std::vector<float> values;
        for (auto v : row)
            if (v > -199.0f)
                values.push_back (v);
        // A row with nothing audible still adds a floor, to keep floors in step with rows. Its
        // value has no effect, since the loop below skips all of that row's steps.
        if (values.empty())
        {
            floors.push_back (-100.0f);
            continue;
        }
        const auto n = values.size();
        // With 1000 audible values this is index 100; with fewer than 10 it is the lowest value.
        const auto index = std::min (n - 1, (size_t) (n * 0.1));
        std::nth_element (values.begin(), values.begin() + (long) index, values.end());
        floors.push_back (values[index]);
    }

    // Activity: a step where some mic is more than 18 dB above its floor.
    const long W = (long) width;
    // For each step, the most that any mic rises above its own floor, never below 0. It is also
    // what the cutting of long spans measures quietness by.
    std::vector<float> excess ((size_t) W, 0.0f);
    std::vector<char> active ((size_t) W, 0);
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& row = rows[r];
        for (size_t k = 0; k < row.size(); ++k)
        {
            if (row[k] <= -199.0f)
                continue;
            const float d = row[k] - floors[r];
            excess[k] = std::max (excess[k], d);
            if (d > 18.0f)
                active[k] = 1;
        }
    }

    // nextActive[k]: the first active step at or after k (W when none).
    std::vector<long> nextActive ((size_t) W + 1, W);
    // Filled from the end backwards, so each step needs only its right neighbour. The extra last
    // entry stays W, which lies beyond every windowEnd below.
    for (long k = W - 1; k >= 0; --k)
        nextActive[(size_t) k] = active[(size_t) k] ? k : nextActive[(size_t) k + 1];

    // Runs bridge gaps of up to 299 inactive steps and end at an active step.
    std::vector<quorble::Span> spans;
    for (long k = 0; k < W; ++k)
    {
        if (! active[(size_t) k])
            continue;
        const long s = k;
        long e = k;
        int activeCount = 1;
        for (long c = e + 1; c < W; c = e + 1)
        {
            // Steps inside a gap are taken in only when an active step follows in reach. After a
            // last active step 10, an active step 310 joins the run, while 311 would begin a new
            // one.
            const long windowEnd = std::min (e + 300, W - 1);
            if (active[(size_t) c] || nextActive[(size_t) c] <= windowEnd)
            {
                e = c;
                activeCount += active[(size_t) c] ? 1 : 0;
            }
            else
                break;
        }
        k = e;

        // Bridged steps do not count: a run needs 20 steps that are active themselves, however
        // long it is.
        if (activeCount < 20)
            continue;

        // Room of 150 steps on each side, kept within the grid: a run over steps 1000 to 1200
        // gives 850 to 1351, the end being exclusive. Runs whose padded edges touch or overlap
        // become one span.
        const double start = s >= 151 ? (s - 150) * step : 0.0;
        const double end = (double) std::min (e + 151, W) * step;
        if (! spans.empty() && start <= spans.back().end)
            spans.back().end = end;
        else
            spans.push_back ({ start, end });
    }

    // Long spans are cut in the quietest half second before the 240 s mark.
    std::vector<quorble::Span> cut;
    for (auto span : spans)
    {
        while (span.end - span.start > 240.0)
        {
            const double c0 = span.start + 240.0;
            const double limit = std::min (c0 / step, (double) W);
            long cutStep = (long) (c0 / step);
            double best = 1e9;
            // Tries each 50-step window in the last 90 s before the mark. The cut therefore falls
            // about 150 s or more after the span's start, so every round shortens the span and the
            // loop ends.
            for (long w = (long) std::floor ((c0 - 90.0) / step); w + 50 < limit; ++w)
            {
                if (w < 0)
                    continue;
                double sum = 0.0;
                for (long i = w; i < w + 50; ++i)
                    sum += excess[(size_t) i];
                if (sum < best)
                {
                    best = sum;
                    // The cut goes through the middle of the window. With a 0.01 s step, a span
                    // from 0 to 300 s whose quietest window starts at step 20000 is cut at 200.25
                    // s. On a tie the earliest window wins.
                    cutStep = w + 25;
                }
            }
            cut.push_back ({ span.start, cutStep * step });
            span.start = cutStep * step;
        }
        if (span.end - span.start > 1e-6)
            cut.push_back (span);
    }

    // Moved out last, because the cutting above still reads it.
    if (excessOut != nullptr)
        *excessOut = std::move (excess);
    return cut;
}

void QuorbleDocumentController::AnalysisJob::runFull (const std::function<bool()>& cancel,
                                                     const quorble::ForEachTrack& forEach)
{
    auto r = std::make_shared<Results>();
    r->lanes.resize (pieces.size());
    r->display.lanes.resize (pieces.size());

    double length = 0.0;
    for (const auto& p : pieces)
        length = std::max (length, p.start + p.duration);
    const unsigned long S = (unsigned long) std::min<double> (std::ceil (length / step) + 1.0, (double) maxGridSteps);

    std::vector<std::vector<float>> rows;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto& p = pieces[i];
        auto& display = r->display.lanes[i];
        display.key = p.key;
        display.id = p.id;
        display.name = p.name;
        const auto entry = settings.find (p.id);
        display.settings = entry != settings.end() ? entry->second : quorble::defaultSettings (guessDrum (p.name));
        display.kindGuessed = kindIsGuessed (p.name, display.settings);
        // A track that is no close drum mic keeps its lane, to be seen and
        // set, but takes no part in the analysis and gets no gate.
        const bool drum = quorble::isDrum (display.settings.drum);
        if (! drum)
            display.notDrum = readTrackName (p.name).notDrum;
        r->lanes[i].notADrum = ! drum;
        r->lanes[i].key = p.key;
        r->lanes[i].source = p.source;
        r->lanes[i].sampleRate = p.sampleRate;
        if (const auto hash = handHashes.find (p.key); hash != handHashes.end())
            r->lanes[i].handHash = hash->second;

        // What the mic hears along the time line: each region's levels where
        // it is heard (a later region over an earlier one).
        std::vector<float> row (S, -200.0f);
        for (const auto& region : p.regions)
        {
            display.clips.emplace_back (region.start, region.start + region.duration);
            if (region.levels == nullptr)
                continue;
            const auto& lv = *region.levels;
            const long k0 = std::max (0L, (long) std::floor (region.start / step));
            const long k1 = std::min ((long) std::ceil ((region.start + region.duration) / step), (long) S);
            for (long k = k0; k < k1; ++k)
            {
                const auto j = (long long) std::floor (((k * step - region.start) + region.sourceStart) * lv.sampleRate / lv.step);
                row[(size_t) k] = j >= 0 && j < (long long) lv.db.size() ? lv.db[(size_t) j] : -200.0f;
            }
        }
        if (p.hasLevels())
        {
            display.hasLevels = true;
            display.startSeconds = 0.0;
            display.levels = row;
        }
        else if (drum && p.unreadable)
        {
            // A drum none of whose audio could be read is not complete for
            // having no hits: the result says so, and it is tried again.
            r->lanes[i].unread = true;
            r->incomplete = true;
            display.message = juce::String::fromUTF8 ((p.name.empty() ? p.id : p.name).c_str()).toUpperCase()
                            + ": its audio could not be read, so it is not gated (it plays as it comes).";
        }
        display.gateDb.assign (S, 0.0f);
        // Where the drums are played is told by the drums alone: a bass or
        // an overhead sounds all through the song.
        if (drum)
            rows.push_back (std::move (row));
    }

    const auto tops = snareTops (*r);
    for (size_t i = 0; i < pieces.size(); ++i)
        r->display.lanes[i].noSnareTop = r->display.lanes[i].settings.drum == quorble::Drum::snareBottom && tops[i] < 0;

    const auto spans = findSpans (rows);
    rows.clear();
    rows.shrink_to_fit();

    quorblelog::write ("analysing " + juce::String ((int) spans.size()) + " stretches where the drums are played");

    for (const auto& span : spans)
    {
        if (cancelled())
            return;
        analyseSpan (span, *r, tops, cancel, forEach);
    }

    // Where no stretch is, no drum is played: a track heard wherever it plays
    // rests there at its floor, as in a stretch without a kept hit (else a
    // song's intro, breaks and end would pass its noise, hum and the other
    // instruments at full level). What was not heard stays untouched.
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        r->lanes[i].heardWhole = heardWhole (pieces[i], r->lanes[i], spans);
        restLane (r->lanes[i], r->display.lanes[i]);
    }

    r->display.lengthSeconds = length;
    r->display.pieceCount = (int32_t) pieces.size();
    r->display.levelLaneCount = (int32_t) std::count_if (r->display.lanes.begin(), r->display.lanes.end(),
                                                         [] (const quorble::DisplayLane& l) { return l.hasLevels; });
    if (cancelled())
        return;
    publish (std::move (r));
}

//==============================================================================
void QuorbleDocumentController::AnalysisJob::analyseSpan (const quorble::Span& span, Results& results, const std::vector<int>& tops,
                                                         const std::function<bool()>& cancel,
                                                         const quorble::ForEachTrack& forEach)
{
    struct Read
    {
        size_t piece;
        long long first, count;
    };
    std::vector<Read> reads;

    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto& p = pieces[i];
        if (! p.hasLevels() || results.lanes[i].notADrum)
            continue;
        // A track is read on its time line, at its own rate.
        const auto [first, count] = partOfSpan (p, span);
        if (count > 0)
            reads.push_back ({ i, first, count });
    }

    // The tracks' samples are read as each step needs them, a block at a
    // time: the host holds them already.
    std::vector<char> failed;
    quorble::SampleLender lender;
    lender.read = [&] (size_t q, long long start, long long count, float* into)
    {
        // One failed read fails the track for the stretch, whatever the
        // reads after it do.
        const bool ok = readTrack (pieces[reads[q].piece], reads[q].first + start, count, into);
        if (! ok)
            failed[q] = 1;
        return ok;
    };

    std::vector<quorble::TrackIn> tracks;
    quorble::Analysis analysis;
    for (;;)
    {
        if (reads.empty() || cancel())
            return;
        tracks.clear();
        for (const auto& read : reads)
        {
            const auto& p = pieces[read.piece];
            quorble::TrackIn in;
            in.id = p.id;
            in.settings = results.display.lanes[read.piece].settings;
            in.count = read.count;
            in.sampleRate = p.sampleRate;
            in.startSeconds = read.first / p.sampleRate;
            in.hand = handMarksIn (p.key, read.first, read.count);
            if (tops[read.piece] >= 0)
                in.snareTop = pieces[(size_t) tops[read.piece]].id;
            tracks.push_back (in);
        }
        failed.assign (reads.size(), 0);
        analysis = quorble::analyse (tracks, cancel, {}, forEach, lender);
        if (std::find (failed.begin(), failed.end(), 1) == failed.end())
            break;

        // A track that could not be read is left out of the stretch, and the
        // others are analysed again without it, as if it had never been there;
        // the result says so, and the scheduler tries again later.
        results.incomplete = true;
        std::vector<Read> readable;
        for (size_t q = 0; q < reads.size(); ++q)
        {
            if (failed[q])
            {
                results.lanes[reads[q].piece].unread = true;
                quorblelog::write ("could not read '" + juce::String::fromUTF8 (pieces[reads[q].piece].name.c_str()) + "' for a stretch");
            }
            else
                readable.push_back (reads[q]);
        }
        reads = std::move (readable);
    }

    for (size_t q = 0; q < reads.size() && q < analysis.size(); ++q)
    {
        const auto& p = pieces[reads[q].piece];
        const long long a = reads[q].first;
        const double rate = p.sampleRate;
        auto& display = results.display.lanes[reads[q].piece];
        auto& out = analysis[q];

        fillGate (display.gateDb, out, (long long) std::floor (span.start / step), (long long) std::ceil (span.end / step), rate, a);

        display.pitchHz = out.pitchHz;
        display.refDb = out.refDb;

        Results::Stretch stretch;
        stretch.start = a;
        stretch.count = tracks[q].count;
        stretch.out = std::move (out);
        results.lanes[reads[q].piece].stretches.push_back (std::move (stretch));
        markLane (display, results.lanes[reads[q].piece]);
    }
}

void QuorbleDocumentController::AnalysisJob::restLane (Results::Lane& lane, quorble::DisplayLane& display)
{
    lane.restGain = lane.heardWhole ? quorble::floorGainOf (display.settings) : 1.0f;
    fillRestOfGate (display.gateDb, lane);
}

//==============================================================================
std::vector<int> QuorbleDocumentController::AnalysisJob::snareTops (const Results& results) const
{
    std::vector<std::pair<std::string, quorble::Settings>> named;
    for (size_t i = 0; i < pieces.size() && i < results.display.lanes.size(); ++i)
        named.emplace_back (pieces[i].name, results.display.lanes[i].settings);
    auto tops = snareTopsOf (named);
    tops.resize (pieces.size(), -1);
    return tops;
}

std::vector<quorble::HandMark> QuorbleDocumentController::AnalysisJob::handMarksIn (const void* key, long long first, long long count) const
{
    std::vector<quorble::HandMark> in;
    if (const auto it = handMarks.find (key); it != handMarks.end())
        for (const auto& m : it->second)
            if (m.sample >= first && m.sample < first + count)
                in.push_back ({ m.sample - first, m.action });
    return in;
}

void QuorbleDocumentController::AnalysisJob::markLane (quorble::DisplayLane& display, const Results::Lane& lane)
{
    display.marks.clear();
    display.hitCount = display.louderCount = display.quietCount = display.shapeCount = display.handCount = 0;
    for (const auto& stretch : lane.stretches)
        for (const auto& hit : stretch.out.hits)
        {
            display.marks.push_back ({ (double) (hit.sample + stretch.start) / lane.sampleRate, hit.verdict, hit.hand, hit.found });
            switch (hit.verdict)
            {
                case quorble::kept:            ++display.hitCount; break;
                case quorble::louderElsewhere: ++display.louderCount; break;
                case quorble::tooQuiet:        ++display.quietCount; break;
                default:                       ++display.shapeCount; break;
            }
            if (hit.hand != quorble::handNone)
                ++display.handCount;
        }
}
} // namespace quorbleara
