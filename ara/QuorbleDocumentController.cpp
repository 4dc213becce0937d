#include "ara/QuorbleDocumentController.h"
#include "ara/AnalysisJob.h"
#include "ara/LevelsJob.h"
#include "ara/SharedTimeSliceThread.h"
#include "render/QuorblePlaybackRenderer.h"
#include "shell/Log.h"

namespace quorbleara
{
// At low priority: background work must never compete with the host's audio
// or the user's editing. JUCE 7 has no pool options record, so the pool is
// made with its thread count, stack size and priority.
std::unique_ptr<juce::ThreadPool> QuorbleDocumentController::makePool (int threads)
{
    return std::make_unique<juce::ThreadPool> (threads, 0, juce::Thread::Priority::low);
}

QuorbleDocumentController::QuorbleDocumentController (const ARA::PlugIn::PlugInEntry* entry,
                                                      const ARA::ARADocumentControllerHostInstance* instance)
    : ARADocumentControllerSpecialisation (entry, instance),
      lastEditEndMs (juce::Time::getMillisecondCounter()),
      levelsPool (makePool (Pace().levelsThreads)),
      analysisPool (makePool (1))
{
    makeAnalysisJob = [this] (std::vector<Piece> pieces, std::map<std::string, quorble::Settings> s,
                              Readers readers, int g, std::shared_ptr<const Results> previous) -> juce::ThreadPoolJob*
    {
        return new AnalysisJob (this, std::move (pieces), std::move (s), std::move (readers), g, std::move (previous));
    };

    quorblelog::write ("document controller created");
    startTimer (100);
}

QuorbleDocumentController::~QuorbleDocumentController()
{
    stopWork();
    analysisPool.reset();
    levelsPool.reset();
}

void QuorbleDocumentController::stopWork()
{
    stopTimer();
    generation.fetch_add (1);
    levelsPool->removeAllJobs (true, 5000);
    analysisPool->removeAllJobs (true, 5000);
}

void QuorbleDocumentController::willDestroyDocument (juce::ARADocument*)
{
    // Bound instances can keep this controller alive after the host has
    // destroyed its document: no tick and no job may touch the model then.
    stopWork();
}

juce::String QuorbleDocumentController::describe (const juce::ARAAudioSource* source)
{
    const char* name = source->getName();
    return juce::String (name != nullptr && *name != 0 ? juce::String::fromUTF8 (name) : juce::String ("(unnamed)"))
         + "', " + juce::String (source->getSampleRate()) + " Hz, " + juce::String (source->getChannelCount())
         + " ch, " + juce::String (source->getSampleCount()) + " samples, access "
         + (source->isSampleAccessEnabled() ? "on" : "off");
}

bool QuorbleDocumentController::isRegistered (const QuorbleAudioSource* source) const
{
    const juce::ScopedLock lock (sourcesLock);
    return sources.count (const_cast<QuorbleAudioSource*> (source)) > 0;
}

//==============================================================================
void QuorbleDocumentController::willBeginEditing (juce::ARADocument*)
{
    editing = true;
    processingLock.enterWrite();
}

void QuorbleDocumentController::didEndEditing (juce::ARADocument*)
{
    // The end of an edit is where ARA lets a plug-in make readers of any
    // source: those whose samples changed during the edit get new ones
    // before renderers may read again.
    std::vector<QuorbleAudioSource*> snapshot;
    {
        const juce::ScopedLock lock (sourcesLock);
        snapshot.assign (sources.begin(), sources.end());
    }
    for (auto* source : snapshot)
        renewReaders (*source);
    // Renderers take the new readers while they still cannot play.
    for (auto* renderer : getDocumentController()->getPlaybackRenderers<QuorblePlaybackRenderer>())
        if (renderer->prepared)
            renderer->createMissingReaders();

    processingLock.exitWrite();
    lastEditEndMs = juce::Time::getMillisecondCounter();
    editing = false;

    followRenamedTracks();

    // A track left out after a failed read: the edit may have mended it.
    if (retryPending)
        retryAtMs = lastEditEndMs.load();
}

void QuorbleDocumentController::renewReaders (QuorbleAudioSource& source)
{
    for (auto* shared : { source.forJobs.get(), source.forPlayback.get() })
        if (shared->needsRenewal())
            shared->renew (source);
}

juce::ARAAudioSource* QuorbleDocumentController::doCreateAudioSource (juce::ARADocument* document, ARA::ARAAudioSourceHostRef hostRef)
{
    auto* source = new QuorbleAudioSource (document, hostRef);
    quorblelog::write ("host created an audio source");
    const juce::ScopedLock lock (sourcesLock);
    sources.insert (source);
    return source;
}

void QuorbleDocumentController::willDestroyAudioSource (juce::ARAAudioSource* source)
{
    {
        const juce::ScopedLock lock (sourcesLock);
        sources.erase (static_cast<QuorbleAudioSource*> (source));
    }
    // The source's own call: its host readers go now (a read under way ends
    // first), and jobs still holding the shared readers find them empty.
    if (auto* s = dynamic_cast<QuorbleAudioSource*> (source))
    {
        s->forJobs->close();
        s->forPlayback->close();
    }
    lastHash = 0;
    generation.fetch_add (1);
}

void QuorbleDocumentController::didEnableAudioSourceSamplesAccess (juce::ARAAudioSource* source, bool enable)
{
    quorblelog::write (juce::String ("host ") + (enable ? "enabled" : "disabled") + " sample access for '" + describe (source));
    if (enable)
        if (auto* s = dynamic_cast<QuorbleAudioSource*> (source))
        {
            // The source's own call: a source that has no readers yet (or
            // whose format changed while access was off) gets them here.
            renewReaders (*s);
            s->changed = true;
        }
}

void QuorbleDocumentController::doUpdateAudioSourceContent (juce::ARAAudioSource* source, juce::ARAContentUpdateScopes scopes)
{
    if (! scopes.affectSamples())
        return;
    quorblelog::write ("audio changed in '" + describe (source));
    if (auto* s = dynamic_cast<QuorbleAudioSource*> (source))
        s->changed = true;
}

juce::ARAPlaybackRenderer* QuorbleDocumentController::doCreatePlaybackRenderer()
{
    return new QuorblePlaybackRenderer (getDocumentController(), this, getSharedTimeSliceThread());
}

//==============================================================================
quorbleara::ScopedTryReadLock QuorbleDocumentController::getProcessingLock()
{
    return quorbleara::ScopedTryReadLock (processingLock);
}

const Results* QuorbleDocumentController::tryGetResults() const
{
    return published.load();
}

bool QuorbleDocumentController::listenWanted() const
{
    return listen.load();
}

const void* QuorbleDocumentController::soloKey() const
{
    return soloLane.load();
}

QuorbleDocumentController::TrackRates QuorbleDocumentController::playbackRates()
{
    TrackRates rates;
    for (auto* renderer : getDocumentController()->getPlaybackRenderers<QuorblePlaybackRenderer>())
        if (renderer->prepared)
            for (auto* region : renderer->getPlaybackRegions())
                rates[region->getRegionSequence()] = renderer->sampleRate;
    return rates;
}

void QuorbleDocumentController::reportPlayhead (long long samplePosition, double sampleRate, bool playing)
{
    playheadSample.store (samplePosition, std::memory_order_relaxed);
    playheadRate.store (sampleRate, std::memory_order_relaxed);
    playheadPlaying.store (playing, std::memory_order_relaxed);
    playheadReportMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}
} // namespace quorbleara
