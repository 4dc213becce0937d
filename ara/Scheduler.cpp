// The controller's 100 ms timer: decides when audio is measured, when the
// drum tracks are analysed again, and when a finished analysis is published.
#include "ara/LevelsJob.h"
#include "ara/ResamplingReader.h"
#include "render/QuorblePlaybackRenderer.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorbleara
{
namespace
{
// An order-dependent hash of the state an analysis is built from. timerCallback fills a fresh one
// on each tick and compares it with lastHash, so nothing has to report edits one by one.
struct Fingerprint
{
    uint64_t h = 0x14650fb0739d0383ull;

    void combine (uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
    void combine (const void* p) { combine ((uint64_t) reinterpret_cast<uintptr_t> (p)); }
    void combine (int32_t i) { combine ((uint64_t) (int64_t) i); }
    void combine (double d)
    {
        // Hashes the exact bit pattern, with no tolerance: the smallest move of a region counts as
        // a change, and 0.0 and -0.0 differ.
        uint64_t bits;
        std::memcpy (&bits, &d, sizeof bits);
        combine (bits);
    }
};

bool elapsedMoreThan (juce::uint32 since, juce::uint32 now, juce::uint32 ms)
{
    // The unsigned difference survives the wrap of the millisecond counter: since 0xFFFFFF00 and
    // now 0x100 give 512 ms.
    return (juce::uint32) (now - since) > ms;
}
} // namespace

// Swaps the current results; null withdraws them. The raw pointer in published keeps nothing
// alive, so the outgoing object is parked in retired with a time stamp, and timerCallback lets go
// of it more than a second later.
void QuorbleDocumentController::setResults (std::shared_ptr<const Results> r)
{
    const juce::ScopedLock lock (resultsLock);
    if (results != nullptr)
        retired.emplace_back (results, juce::Time::getMillisecondCounter());
    results = std::move (r);
    // Read from results, since r is empty after the move.
    published.store (results.get());
}

std::shared_ptr<const Results> QuorbleDocumentController::currentResults() const
{
    const juce::ScopedLock lock (resultsLock);
    return results;
}

OwnHostInterface::AnalysisState QuorbleDocumentController::analysisState() const
{
    AnalysisState state;
    state.results = currentResults();
    state.analysing = analysing.load();
    state.measuredTracks = measuredTrackCount.load();
    return state;
}

void QuorbleDocumentController::startLevelsJob (QuorbleAudioSource* source)
{
    // Cleared before the job is queued, so this cannot wipe out a change flagged while the job
    // reads. Setting measuring here as well keeps the next tick from queuing a second job for the
    // source.
    source->changed = false;
    source->measuring->store (true);
    quorblelog::write ("measuring '" + describe (source));

    auto* job = new LevelsJob();
    job->controller = this;
    job->source = source;
    job->reader = source->forJobs;
    job->sampleCount = source->getSampleCount();
    job->sampleRate = source->getSampleRate();
    job->channels = source->getChannelCount();
    job->measuring = source->measuring;
    // The pool owns the job and deletes it when it is done.
    levelsPool->addJob (job, true);
}

juce::String QuorbleDocumentController::whyUnreadable (const QuorbleAudioSource& source)
{
    if (! source.isSampleAccessEnabled())
        return "the host keeps its samples closed";
    if (source.getSampleCount() <= 0 || source.getChannelCount() <= 0)
        return "it has no samples";
    if (source.readFailed.load())
        return "the host failed to read it";
    return {};
}

void QuorbleDocumentController::setPace (Pace newPace)
{
    pace = newPace;
    // The lower bounds protect timerCallback: levelsEveryTicks is a divisor there, and a quiet
    // time of -1 would turn into about 49 days once cast to unsigned.
    pace.tickMs = std::max (1, pace.tickMs);
    pace.quietAfterEditMs = std::max (0, pace.quietAfterEditMs);
    pace.levelsEveryTicks = std::max (1, pace.levelsEveryTicks);
    if (isTimerRunning())
        startTimer (pace.tickMs);
}

void QuorbleDocumentController::timerCallback()
{
    // 1. Snapshot.
    std::vector<QuorbleAudioSource*> snapshot;
    {
        const juce::ScopedLock lock (sourcesLock);
        snapshot.assign (sources.begin(), sources.end());
    }

    // 2. Ticks. Renderers that found a reader missing or stale during a
    // block get one here: the audio thread may not post a message.
    ++ticks;
    for (auto* renderer : getDocumentController()->getPlaybackRenderers<QuorblePlaybackRenderer>())
        renderer->createReadersIfAsked();

    // 3. Level jobs, every 500 ms, never during or soon after a host edit.
    if (ticks % pace.levelsEveryTicks == 0)
    {
        const auto now = juce::Time::getMillisecondCounter();
        const bool quiet = ! editing.load() && (juce::uint32) (now - lastEditEndMs.load()) >= (juce::uint32) pace.quietAfterEditMs;
        if (quiet)
            for (auto* source : snapshot)
                if (source->changed.load() && ! source->measuring->load() && source->isSampleAccessEnabled()
                    && source->getSampleCount() > 0 && source->getChannelCount() > 0)
                    startLevelsJob (source);
    }

    // 4. Fingerprint and track counts. The analysis waits for the levels of
    // every source a region plays and that can be read; a host's pool holds
    // takes no clip plays, and takes it cannot read, which must not hold up
    // every track.
    const auto rates = playbackRates();
    Fingerprint fp;
    std::vector<const void*> all, measured;
    bool anyWithoutLevels = false;
    for (auto* source : snapshot)
    {
        bool hasLevels;
        {
            const juce::SpinLock::ScopedLockType lock (source->levelsLock);
            hasLevels = source->levels != nullptr;
        }
        fp.combine ((int32_t) source->levelsRevision.load());

        bool played = false;
        for (auto* modification : source->getAudioModifications())
            played = played || ! modification->getPlaybackRegions().empty();
        const auto unreadable = played && ! hasLevels ? whyUnreadable (*source) : juce::String();
        if (played && ! hasLevels && unreadable.isEmpty())
            anyWithoutLevels = true;
        if (unreadable.isNotEmpty() && ! source->leftOut)
            quorblelog::write ("not waiting for '" + describe (source) + ": " + unreadable + "; its track is analysed without it");
        source->leftOut = unreadable.isNotEmpty();

        for (auto* modification : source->getAudioModifications())
        {
            for (auto* region : modification->getPlaybackRegions())
            {
                const void* s = region->getRegionSequence();
                if (std::find (all.begin(), all.end(), s) == all.end())
                    all.push_back (s);
                if (hasLevels && std::find (measured.begin(), measured.end(), s) == measured.end())
                    measured.push_back (s);
                fp.combine (s);
                fp.combine (region->getStartInPlaybackTime());
                fp.combine (region->getDurationInPlaybackTime());
                fp.combine (region->getStartInAudioModificationTime());
                // A take played at another rate than its own is analysed at
                // the rate it plays at: a change of that rate counts.
                if (const auto playedAt = rates.find (s); playedAt != rates.end()
                    && ResamplingReader::needsConversion (playedAt->second, source->getSampleRate()))
                    fp.combine (playedAt->second);
            }
        }
    }
    trackCount = (int32_t) all.size();
    measuredTrackCount = (int32_t) measured.size();

    // 5. Decision. A track left out of the last result for a failed read
    // asks for a full analysis again once its retry is due.
    const int32_t r = settingsRevision.load();
    const bool retryDue = retryPending && (int32_t) (juce::Time::getMillisecondCounter() - retryAtMs) >= 0;
    if (fp.h != lastHash || (int64_t) r != lastSettingsRevision || retryDue)
    {
        if (measured.empty())
        {
            lastHash = fp.h;
            lastSettingsRevision = r;
            retryPending = false;
            {
                // Nothing is left to analyse: a job still running is outdated.
                const juce::ScopedLock lock (pendingLock);
                generation.fetch_add (1);
                analysing = false;
            }
            if (currentResults() != nullptr)
            {
                setResults (nullptr);
                notifyRegionsChanged();
            }
        }
        else if (! anyWithoutLevels)
        {
            std::shared_ptr<const Results> reuse;
            // Bleed decisions left for later by a hand edit are settled by a
            // full analysis, unless another hand edit is to be heard first.
            const bool handMoved = handRevision.load() != lastHandRevision;
            if (fp.h == lastHash && ! fullAnalysisPending && ! retryDue && (! settleBleedPending || handMoved))
            {
                reuse = currentResults();
                if (reuse != nullptr)
                {
                    // Lanes are matched to tracks by the track itself: a
                    // renamed track's settings are found under its new id.
                    const juce::ScopedLock lock (settingsLock);
                    for (const auto& lane : reuse->display.lanes)
                    {
                        const auto known = trackIds.find (lane.key);
                        const auto it = settings.find (known != trackIds.end() ? known->second : lane.id);
                        if (it == settings.end())
                            continue;
                        const auto& s = it->second;
                        // A kind chosen for a snare makes it a top a snare
                        // bottom may follow.
                        if (s.drum != lane.settings.drum || s.drumChosen != lane.settings.drumChosen
                            || s.focusHz != lane.settings.focusHz || s.sensitivityDb != lane.settings.sensitivityDb)
                        {
                            reuse = nullptr;
                            break;
                        }
                    }
                }
            }

            fullAnalysisPending = (reuse == nullptr);
            settleBleedPending = settleBleedPending && reuse != nullptr;
            lastHandRevision = handRevision.load();
            lastHash = fp.h;
            lastSettingsRevision = r;
            retryPending = false;

            auto pieces = buildPieces (snapshot, rates);
            std::map<std::string, quorble::Settings> settingsCopy;
            {
                const juce::ScopedLock lock (settingsLock);
                settingsCopy = settings;
            }
            auto readers = makeReaders (snapshot);
            int g;
            {
                // The job clears the flag under this lock when it is still
                // the current one (AnalysisJob::runJob).
                const juce::ScopedLock lock (pendingLock);
                g = generation.fetch_add (1) + 1;
                analysing = true;
            }

            if (auto* job = makeAnalysisJob (std::move (pieces), std::move (settingsCopy), std::move (readers), g, std::move (reuse)))
                analysisPool->addJob (job, true);
            else
                analysing = false;
        }
    }

    // 6. Retired results.
    {
        const auto now = juce::Time::getMillisecondCounter();
        std::vector<std::shared_ptr<const void>> released;
        const juce::ScopedLock lock (resultsLock);
        retired.erase (std::remove_if (retired.begin(), retired.end(), [now, &released] (auto& entry)
                                       {
                                           if (! elapsedMoreThan (entry.second, now, 1000))
                                               return false;
                                           released.push_back (std::move (entry.first));
                                           return true;
                                       }),
                       retired.end());
    }

    // 7. Pick-up.
    std::shared_ptr<const Results> picked;
    {
        const juce::ScopedLock lock (pendingLock);
        if (pending != nullptr && pendingGeneration == generation.load())
            picked = std::move (pending);
    }

    // 8. Publication.
    if (picked != nullptr)
    {
        setResults (picked);
        fullAnalysisPending = false;
        logPickedUp (*picked);
        notifyRegionsChanged();
        if (picked->bleedUnsettled)
        {
            settleBleedPending = true;
            lastSettingsRevision = -1; // decides again at the next step
        }

        if (picked->incomplete)
        {
            retryPending = true;
            retryAtMs = juce::Time::getMillisecondCounter() + retryDelayMs;
            retryDelayMs = std::min<juce::uint32> (60000, retryDelayMs * 2);
        }
        else
        {
            retryDelayMs = firstRetryMs;
        }
    }
}

void QuorbleDocumentController::notifyRegionsChanged()
{
    // Every region may now play differently: a host that shows or bounces
    // what regions play learns it (JUCE queues it until the host's next
    // model update call).
    std::vector<QuorbleAudioSource*> snapshot;
    {
        const juce::ScopedLock lock (sourcesLock);
        snapshot.assign (sources.begin(), sources.end());
    }
    // Walks a copy, so sourcesLock is not held while regions are notified.
    for (auto* source : snapshot)
        for (auto* modification : source->getAudioModifications())
            for (auto* region : modification->getPlaybackRegions())
                region->notifyContentChanged (juce::ARAContentUpdateScopes::samplesAreAffected(), true);
}

void QuorbleDocumentController::logPickedUp (const Results& r)
{
    for (const auto& lane : r.display.lanes)
        quorblelog::write ("track '" + juce::String::fromUTF8 (lane.name.c_str()) + "': "
                           + (quorble::isDrum (lane.settings.drum)
                                  ? juce::String (lane.hitCount) + " hits, pitch " + juce::String (lane.pitchHz)
                                        + " Hz, refused as other drums " + juce::String (lane.louderCount)
                                  : juce::String ("not a drum, left out")));
}
} // namespace quorbleara
