#include "render/QuorblePlaybackRenderer.h"
#include "render/GateGain.h"
#include "ara/ResamplingReader.h"

#include <algorithm>
#include <cmath>

namespace quorbleara
{
namespace
{
// Realtime reads never wait for the reading thread: after a jump (a loop
// restart, a click in the time line) the part the read-ahead has not reached
// yet plays silent for a block or two, where waiting even a few milliseconds
// per renderer would make every track late. Offline rendering can afford to
// wait for the host's disk.
constexpr int realtimeTimeoutMs = 0;
constexpr int offlineTimeoutMs = 100;

// A stopped transport reads this much at a new playhead position, so that a
// buffering reader starts filling there before playback starts.
constexpr int primingSamples = 64;

// A newly published result takes over over this time, from the last gain
// played, so the change makes no click.
constexpr double crossfadeSeconds = 0.04;

// About four seconds of read-ahead per buffering reader.
constexpr double readAheadSeconds = 4.0;

long long nearestSample (double seconds, double rate)
{
    return (long long) std::floor (seconds * rate + 0.5);
}

/** Where a playback region lies, in renderer samples on the time line and in
    samples of its audio source, which is read at the renderer's rate (through
    a converter when it was recorded at another). */
struct RegionSamples
{
    long long first = 0;        // Z: first sample on the time line
    long long end = 0;          // E: one past its last
    long long firstSource = 0;  // I: first source sample
    long long contentEnd = 0;   // where its audio ends on the time line

    RegionSamples (const juce::ARAPlaybackRegion& region, double rendererRate)
    {
        const double t0 = region.getStartInPlaybackTime();
        const double d = region.getDurationInPlaybackTime();
        const double m0 = region.getStartInAudioModificationTime();
        const double dm = region.getDurationInAudioModificationTime();

        first = nearestSample (t0, rendererRate);
        end = std::max (first, nearestSample (std::max (t0 + d, t0), rendererRate));
        firstSource = nearestSample (m0, rendererRate);
        const long long sourceEnd = std::max (firstSource, nearestSample (m0 + dm, rendererRate));
        contentEnd = first - firstSource + sourceEnd;
    }
};

/** The first stretch of the lane holding time-line sample q, or null. */
const Results::Stretch* stretchHolding (const Results::Lane& lane, long long q)
{
    for (const auto& s : lane.stretches)
        if (s.start <= q && q < s.start + s.count)
            return &s;
    return nullptr;
}

/** The nearest stretch start after time-line sample q, or `otherwise`. */
long long nextStretchStart (const Results::Lane& lane, long long q, long long otherwise)
{
    long long next = otherwise;
    for (const auto& s : lane.stretches)
        if (s.start > q)
            next = std::min (next, s.start);
    return next;
}

bool planCleans (const quorble::CleanPlan& plan)
{
    return plan.frameCount != 0 && ! plan.gains.empty();
}
} // namespace

//==============================================================================
QuorblePlaybackRenderer::PossiblyBufferedReader::PossiblyBufferedReader (std::unique_ptr<RealtimeBufferingReader> buffered,
                                                                        SharedReaderClient* underneath)
    : client (underneath)
{
    auto* raw = buffered.get();
    this->buffered = raw;
    setTimeout = [raw] (int ms) { raw->setReadTimeout (ms); };
    reader = std::move (buffered);
}

QuorblePlaybackRenderer::PossiblyBufferedReader::PossiblyBufferedReader (std::unique_ptr<juce::AudioFormatReader> plain,
                                                                        SharedReaderClient* underneath)
    : client (underneath)
{
    reader = std::move (plain);
}

bool QuorblePlaybackRenderer::ReaderSource::read (long long start, int count, float* const* outputs)
{
    return reader->reader->read (outputs, channelCount, offset + start, count);
}

//==============================================================================
QuorblePlaybackRenderer::QuorblePlaybackRenderer (ARA::PlugIn::DocumentController* documentController,
                                                  ProcessingLockInterface* lockInterface,
                                                  std::shared_ptr<SharedTimeSliceThread> thread)
    : juce::ARAPlaybackRenderer (documentController),
      controller (lockInterface),
      readingThread (std::move (thread))
{
    if (documentController != nullptr)
        document = static_cast<juce::ARADocument*> (documentController->getDocument());
    if (document != nullptr)
        document->addListener (this);
}

QuorblePlaybackRenderer::~QuorblePlaybackRenderer()
{
    if (document != nullptr)
        document->removeListener (this);
    {
        // The buffering readers leave the reading thread before it may stop.
        const quorbleara::ScopedWriteLock lock (readersLock);
        readers.clear();
    }
    readingThread.reset();
}

void QuorblePlaybackRenderer::prepareToPlay (double newSampleRate, int maximumSamplesPerBlock, int numChannels,
                                             juce::AudioProcessor::ProcessingPrecision, AlwaysNonRealtime alwaysNonRealtime)
{
    channels = numChannels;
    sampleRate = newSampleRate;
    maxBlockSize = std::max (1, maximumSamplesPerBlock);
    mayBeRealtime = (alwaysNonRealtime == AlwaysNonRealtime::no) && ! rendersOffline;
    // Readers made for another way of rendering are made again.
    {
        const quorbleara::ScopedWriteLock lock (readersLock);
        readers.clear();
    }

    sizeBuffers (regionChannels());
    prepared = true;
    createMissingReaders();
}

int QuorblePlaybackRenderer::regionChannels()
{
    int most = 1;
    for (auto* region : getPlaybackRegions())
        if (auto* modification = region->getAudioModification())
            if (auto* source = modification->getAudioSource())
                most = std::max (most, std::min (source->getChannelCount(), (int) maxSourceChannels));
    return most;
}

void QuorblePlaybackRenderer::sizeBuffers (int numChannels)
{
    // Sized anew rather than kept: a mono track holds one channel, not eight.
    if (scratch.getNumChannels() != numChannels || scratch.getNumSamples() != maxBlockSize)
        scratch.setSize (numChannels, maxBlockSize, false, false, false);
    if (cleaned.getNumChannels() != numChannels || cleaned.getNumSamples() != maxBlockSize)
        cleaned.setSize (numChannels, maxBlockSize, false, false, false);
    if (applier.channelCapacity() != numChannels)
        applier.prepare (numChannels);
}

void QuorblePlaybackRenderer::releaseResources()
{
    prepared = false;
    const quorbleara::ScopedWriteLock lock (readersLock);
    readers.clear();
}

void QuorblePlaybackRenderer::createReadersIfAsked()
{
    if (needReaders.exchange (false) && prepared)
        createMissingReaders();
}

void QuorblePlaybackRenderer::willDestroyDocument (juce::ARADocument* dying)
{
    dying->removeListener (this);
    document = nullptr;
}

void QuorblePlaybackRenderer::didAddPlaybackRegion (ARA::PlugIn::PlaybackRegion*) noexcept
{
    // A region that joins while playing gets its reader now, on the host's
    // thread, rather than from the audio thread through a posted message,
    // which can lock the message queue; and buffers for its channels, while
    // the audio thread is kept out.
    if (! prepared)
        return;
    if (const int needed = regionChannels(); needed > bufferChannels())
    {
        const quorbleara::ScopedWriteLock lock (readersLock);
        sizeBuffers (needed);
    }
    createMissingReaders();
}

void QuorblePlaybackRenderer::createMissingReaders()
{
    std::vector<juce::ARAAudioSource*> sources;
    for (auto* region : getPlaybackRegions())
        if (auto* modification = region->getAudioModification())
            if (auto* source = modification->getAudioSource())
                if (std::find (sources.begin(), sources.end(), source) == sources.end())
                    sources.push_back (source);

    for (auto* source : sources)
    {
        {
            // A blocking read lock is fine here: the audio thread only ever
            // holds it for reading.
            const quorbleara::ScopedReadLock lock (readersLock);
            const auto it = readers.find (source);
            if (it != readers.end() && it->second.isValid())
                continue;
        }

        // Renderers read through the source's shared playback reader, which
        // the document controller makes where ARA allows it; this makes no
        // host reader, so it may happen here, on any thread the host
        // prepares on.
        auto* readable = dynamic_cast<ReadableSource*> (source);
        if (readable == nullptr)
            continue;
        auto* client = new SharedReaderClient (readable->playbackReader(), *source);
        std::unique_ptr<juce::AudioFormatReader> plain (client);
        // A take recorded at another rate is converted on the reading side
        // (the read-ahead thread, or the offline render thread): the audio
        // thread only ever copies samples.
        if (ResamplingReader::needsConversion (source->getSampleRate(), sampleRate))
            plain = std::make_unique<ResamplingReader> (plain.release(), true, sampleRate);

        PossiblyBufferedReader made;
        if (mayBeRealtime)
        {
            const int toBuffer = std::max (juce::roundToInt (readAheadSeconds * sampleRate), 4 * maxBlockSize);
            made = PossiblyBufferedReader (std::make_unique<RealtimeBufferingReader> (plain.release(), *readingThread, toBuffer), client);
        }
        else
        {
            made = PossiblyBufferedReader (std::move (plain), client);
        }

        PossiblyBufferedReader old;
        {
            const quorbleara::ScopedWriteLock lock (readersLock);
            auto& slot = readers[source];
            if (! slot.isValid())
                std::swap (slot, made);
            old = std::move (made);
        }
        // The replaced reader leaves the reading thread outside the lock.
    }
}

//==============================================================================
QuorblePlaybackRenderer::PossiblyBufferedReader* QuorblePlaybackRenderer::findReader (juce::ARAAudioSource* source)
{
    const auto it = readers.find (source);
    return it != readers.end() ? &it->second : nullptr;
}

bool QuorblePlaybackRenderer::processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                                            const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept
{
    const auto lock = controller->getProcessingLock();
    const bool readersLocked = readersLock.tryEnterRead();

    buffer.clear(); // does nothing when the buffer is marked clear already

    if (! lock.isLocked() || ! readersLocked)
    {
        lockMisses.fetch_add (1);
        if (readersLocked)
            readersLock.exitRead();
        return true;
    }

    const long long pos = positionInfo.getTimeInSamples().orFallback (0);
    const bool playing = positionInfo.getIsPlaying();
    controller->reportPlayhead (pos, sampleRate, playing);
    blockCount.fetch_add (1);
    lastPlaying = playing;

    if (! playing)
    {
        if (pos != lastPrimedPosition)
        {
            lastPrimedPosition = pos;
            primeReaders (pos);
        }
        readersLock.exitRead();
        return true;
    }

    BlockContext block;
    block.results = bypassed ? nullptr : controller->tryGetResults();
    block.listen = controller->listenWanted();
    block.solo = controller->soloKey();
    block.realtime = realtime;

    // A new result is known by its serial: its address may be that of a
    // freed one.
    if (block.results != nullptr && block.results->serial != lastSerial)
    {
        if (lastResults != nullptr)
        {
            fadeFrom = lastGain;
            fadeRemaining = (int32_t) (sampleRate * crossfadeSeconds);
            resultChanges.fetch_add (1);
        }
        lastResults = block.results;
        lastSerial = block.results->serial;
        // A new result may hold a plan at the address of an old one.
        applier.clearCache();
    }
    else if (block.results == nullptr)
    {
        noResultBlocks.fetch_add (1);
    }

    const int fadeLength = (int) (sampleRate * crossfadeSeconds);
    block.fadeLength = fadeLength < 2 ? 1 : fadeLength;
    block.fadeAtStart = fadeRemaining;
    block.b0 = pos;

    bool ok = true;
    for (auto* region : getPlaybackRegions())
        ok = renderRegion (*region, buffer, block) && ok;

    fadeRemaining = std::max (0, block.fadeAtStart - buffer.getNumSamples());
    readersLock.exitRead();
    return ok;
}

void QuorblePlaybackRenderer::primeReaders (long long position)
{
    const int count = std::min (maxBlockSize, primingSamples);
    if (scratch.getNumSamples() < count)
        return;

    for (auto* region : getPlaybackRegions())
    {
        auto* source = region->getAudioModification()->getAudioSource();
        const RegionSamples where (*region, sampleRate);
        const int n = source->getChannelCount();
        if (position < where.first || position >= where.end || n < 1 || n > bufferChannels())
            continue;

        auto* reader = findReader (source);
        if (reader == nullptr)
            continue;

        // A read that cannot wait: for a buffering reader it only moves the
        // read-ahead to the new position. Its result does not matter.
        if (reader->setTimeout)
            reader->setTimeout (0);
        reader->reader->read (scratch.getArrayOfWritePointers(), n, where.firstSource + (position - where.first), count);
    }
}

bool QuorblePlaybackRenderer::renderRegion (juce::ARAPlaybackRegion& region, juce::AudioBuffer<float>& buffer,
                                            const BlockContext& block)
{
    auto* source = region.getAudioModification()->getAudioSource();
    const RegionSamples where (region, sampleRate);

    const long long b1 = std::max (block.b0, block.b0 + buffer.getNumSamples());
    const long long a = std::max (where.first, block.b0);
    const long long e = std::min (where.end, b1);
    if (a >= e || where.contentEnd <= a)
        return true;
    const long long f = std::max (a, std::min (std::max (where.first, where.contentEnd), e));

    auto* reader = findReader (source);
    if (reader == nullptr || ! reader->isValid())
    {
        // Only a flag: posting a message from here would lock and may
        // allocate. The controller's timer makes the reader.
        needReaders = true;
        return false;
    }

    const int n = source->getChannelCount();
    if (n < 1 || n > bufferChannels())
        return false;

    if (reader->setTimeout)
        reader->setTimeout (block.realtime == juce::AudioProcessor::Realtime::yes ? realtimeTimeoutMs : offlineTimeoutMs);

    // The lane of this track, when there is a result; its hits count on the
    // time line at the lane's rate, which must be the one played at. A
    // track that is not a drum has a lane but no gate: it plays as it comes.
    const Results::Lane* lane = nullptr;
    bool notADrum = false;
    if (block.results != nullptr)
        for (const auto& l : block.results->lanes)
            if (l.key == region.getRegionSequence())
            {
                notADrum = l.notADrum;
                if (std::abs (l.sampleRate - sampleRate) <= 0.5 && ! notADrum)
                    lane = &l;
                break;
            }

    // The scratch buffers hold maxBlockSize samples; a longer block (which
    // hosts promise not to send) is played in pieces of that size.
    const long long piece = scratch.getNumSamples();
    if (piece <= 0)
        return false;

    // Time-line sample t of this region plays its source's sample t + shift.
    const long long shift = where.firstSource - where.first;

    // Every region plays whole: clips of a track that overlap sound
    // together, each gated on the track's hits (gating is linear, so the sum
    // of the gated clips is the gated sum the analysis heard).
    const bool played = f > a;
    {
        for (long long from = a; from < f; from += piece)
        {
            const int length = (int) std::min (piece, f - from);

            if (! reader->reader->read (scratch.getArrayOfWritePointers(), n, from + shift, length))
            {
                readFailures.fetch_add (1);
                return false;
            }

            const int off = (int) (from - block.b0);

            if (block.results != nullptr && lane != nullptr)
                gatePart (*lane, *reader, n, from, shift, source, length, off, block);
            // Nothing is taken out of a track that is not a drum: listening,
            // it is silent.
            if (notADrum && block.listen)
                for (int c = 0; c < n; ++c)
                    juce::FloatVectorOperations::clear (scratch.getWritePointer (c), length);

            if (block.solo != nullptr && block.solo != region.getRegionSequence())
                for (int c = 0; c < n; ++c)
                    juce::FloatVectorOperations::clear (scratch.getWritePointer (c), length);

            // A mono source feeds every output; a source with fewer channels
            // than the output repeats its last one, one with more plays its
            // first ones.
            const int outputs = std::min (channels, buffer.getNumChannels());
            for (int o = 0; o < outputs; ++o)
                buffer.addFrom (o, off, scratch, std::min (o, n - 1), 0, length);
        }
    }

    if (! played)
        return true;
    if (block.results == nullptr)
        unanalysedCount.fetch_add (1);
    else if (notADrum)
        notADrumCount.fetch_add (1);
    else if (lane == nullptr)
        noLaneCount.fetch_add (1);
    else if (lane->unread && lane->stretches.empty())
        unreadCount.fetch_add (1);
    else
        gatedCount.fetch_add (1);
    return true;
}

void QuorblePlaybackRenderer::gatePart (const Results::Lane& lane, PossiblyBufferedReader& reader, int n,
                                        long long firstTimelineSample, long long shift, const void* audio, int length,
                                        int off, const BlockContext& block)
{
    float* x[maxSourceChannels] {};
    float* y[maxSourceChannels] {};
    for (int c = 0; c < n; ++c)
    {
        x[c] = scratch.getWritePointer (c);
        y[c] = cleaned.getWritePointer (c);
    }

    int p = 0;
    while (p < length)
    {
        const long long q = firstTimelineSample + p;
        const auto* stretch = stretchHolding (lane, q);
        const long long runLength = stretch != nullptr
                                      ? std::min (stretch->start + stretch->count - q, (long long) (length - p))
                                      : std::min (nextStretchStart (lane, q, q + (length - p)) - q, (long long) (length - p));
        int run = (int) runLength;

        // Where the plan takes nothing out, the samples are played as they
        // are: most of a track, between its hits.
        bool cleans = false;
        if (stretch != nullptr && planCleans (stretch->out.plan))
            run = applier.alike (stretch->out.plan, q - stretch->start, run, cleans);
        bool cleanedRun = false;
        if (cleans)
        {
            float* into[maxSourceChannels] {};
            for (int c = 0; c < n; ++c)
                into[c] = y[c] + p;

            // The stretch's samples as this region plays them (another
            // region of the track may play other audio in the same stretch).
            ReaderSource unprocessed (reader, n, stretch->start + shift, { audio, shift });
            cleanedRun = applier.process (stretch->out.plan, &stretch->out.plan, unprocessed, n,
                                          stretch->count, q - stretch->start, run, into);
            if (! cleanedRun)
                cleanFailures.fetch_add (1);
        }

        // The gains of a piece of the run first, then each channel in one
        // plain loop over them.
        constexpr int piece = 256;
        float gains[piece];
        for (int from = 0; from < run; from += piece)
        {
            const int m = std::min (piece, run - from);
            const int i0 = p + from;
            if (stretch != nullptr)
                quorble::gateGains (stretch->out, q + from - stretch->start, m, gains);
            else
                std::fill_n (gains, m, lane.restGain);

            // The fade from the gain before a jump covers the block's first
            // samples only.
            for (int l = 0; l < m; ++l)
            {
                const int r = block.fadeAtStart - (off + i0 + l);
                if (r <= 0)
                    break;
                gains[l] = gains[l] + ((float) r / (float) block.fadeLength) * (fadeFrom - gains[l]);
            }

            for (int c = 0; c < n; ++c)
            {
                float* out = x[c] + i0;
                const float* kept = cleanedRun ? y[c] + i0 : out;
                // Listening plays what the gate and the cleaning take away.
                if (block.listen)
                    for (int l = 0; l < m; ++l)
                        out[l] = out[l] - kept[l] * gains[l];
                else
                    for (int l = 0; l < m; ++l)
                        out[l] = kept[l] * gains[l];
            }
            lastGain = gains[m - 1];
        }

        p += std::max (1, run);
    }
}

//==============================================================================
juce::String QuorblePlaybackRenderer::describe() const
{
    juce::String what = gatedCount.load() > 0        ? "gate applied"
                      : unreadCount.load() > 0       ? "its audio could not be read: played as it comes"
                      : noLaneCount.load() > 0       ? "NO GATE FOR THIS TRACK"
                      : notADrumCount.load() > 0     ? "not a drum: played as it comes"
                      : unanalysedCount.load() > 0   ? "no analysis yet"
                                                     : "not played yet";
    return what + "; problems: this track's audio not ready " + juce::String (readFailures.load())
         + ", cleaning read failures " + juce::String (cleanFailures.load())
         + ", host editing " + juce::String (lockMisses.load())
         + ", no analysis " + juce::String (noResultBlocks.load())
         + "; analyses replaced " + juce::String (resultChanges.load());
}
} // namespace quorbleara
