#include "ara/QuorbleDocumentController.h"
#include "ara/AnalysisJob.h"
#include "ara/LevelsJob.h"
#include "ara/SharedTimeSliceThread.h"
#include "render/QuorblePlaybackRenderer.h"
#include "shell/Log.h"

namespace quorbleara
{
namespace
{
// One thread each at low priority: background work must never compete with
// the host's audio or the user's editing. JUCE 7 has no pool options record,
// so the pool is made with its thread count, stack size and priority.
std::unique_ptr<juce::ThreadPool> makePool()
{
    return std::make_unique<juce::ThreadPool> (1, 0, juce::Thread::Priority::low);
}
} // namespace

QuorbleDocumentController::QuorbleDocumentController (arakit::DocumentController* dc)
    : ARADocumentControllerSpecialisation (dc),
      lastEditEndMs (juce::Time::getMillisecondCounter()),
      levelsPool (makePool()),
      analysisPool (makePool())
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
    stopTimer();
    generation.fetch_add (1);
    levelsPool->removeAllJobs (true, 5000);
    analysisPool->removeAllJobs (true, 5000);
    analysisPool.reset();
    levelsPool.reset();
}

QuorbleDocumentController::FactoryDescription QuorbleDocumentController::factoryDescription()
{
    return { "Hushling", "Orrinax Audio", "https://orrinax.example", "1.4.3",
             "com.orrinax.quorble.arafactory", "com.orrinax.quorble.aradocumentarchive.1" };
}

juce::String QuorbleDocumentController::describe (const arakit::ARAAudioSource* source)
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
void QuorbleDocumentController::willBeginEditing (arakit::ARADocument*)
{
    editing = true;
    processingLock.enterWrite();
}

void QuorbleDocumentController::didEndEditing (arakit::ARADocument*)
{
    processingLock.exitWrite();
    lastEditEndMs = juce::Time::getMillisecondCounter();
    editing = false;
}

arakit::ARAAudioSource* QuorbleDocumentController::doCreateAudioSource (arakit::ARADocument* document, arakit::HostRef hostRef)
{
    auto* source = new QuorbleAudioSource (document, hostRef);
    quorblelog::write ("host created an audio source");
    const juce::ScopedLock lock (sourcesLock);
    sources.insert (source);
    return source;
}

void QuorbleDocumentController::willDestroyAudioSource (arakit::ARAAudioSource* source)
{
    {
        const juce::ScopedLock lock (sourcesLock);
        sources.erase (static_cast<QuorbleAudioSource*> (source));
    }
    lastHash = 0;
    generation.fetch_add (1);
}

void QuorbleDocumentController::didEnableAudioSourceSamplesAccess (arakit::ARAAudioSource* source, bool enable)
{
    quorblelog::write (juce::String ("host ") + (enable ? "enabled" : "disabled") + " sample access for '" + describe (source));
    if (enable)
        if (auto* s = dynamic_cast<QuorbleAudioSource*> (source))
            s->changed = true;
}

void QuorbleDocumentController::doUpdateAudioSourceContent (arakit::ARAAudioSource* source, arakit::ARAContentUpdateScopes scopes)
{
    if (! scopes.affectSamples())
        return;
    quorblelog::write ("audio changed in '" + describe (source));
    if (auto* s = dynamic_cast<QuorbleAudioSource*> (source))
        s->changed = true;
}

arakit::ARAPlaybackRenderer* QuorbleDocumentController::doCreatePlaybackRenderer()
{
    return new QuorblePlaybackRenderer (getDocumentController(), this, getSharedTimeSliceThread());
}

//==============================================================================
arakit::ScopedTryReadLock QuorbleDocumentController::getProcessingLock()
{
    return arakit::ScopedTryReadLock (processingLock);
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

void QuorbleDocumentController::reportPlayhead (long long samplePosition, double sampleRate, bool playing)
{
    playheadSample.store (samplePosition, std::memory_order_relaxed);
    playheadRate.store (sampleRate, std::memory_order_relaxed);
    playheadPlaying.store (playing, std::memory_order_relaxed);
    playheadReportMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}
} // namespace quorbleara
