/*
 * Plays the DAW's part in an ARA session: it has a plug-in's factory make a document controller,
 * keeps a model of sources, modifications, sequences and regions, and mirrors it into the plug-in.
 * A model change runs inside an EditScope and goes out through a function that creates the
 * plug-in's counterpart on first use and updates it afterwards. The plug-in calls back through
 * controller objects that consult HostCall, a per-thread note of the host call in progress. Render
 * jobs run on one audio thread under renderLock, which preparing and releasing bound instances
 * also take. Teardown runs from renderers to regions, modifications, sources, sequences and the
 * musical context, and the controller goes last.
 */
#include "host/ScriptedHost.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unordered_map>

namespace arahost
{
namespace
{
// The factories initialised here, uninitialised in reverse order as the
// process ends (with atexit): after every document is gone, and before the
// plug-in's side of ARA, which was made before its factory could be handed
// here, is torn down.
constexpr int maxInProcessFactories = 8;
// Used as a stack: the slots below factoriesInitialised are filled, in the order of
// initialisation.
const ARA::ARAFactory* factoriesToUninitialise[maxInProcessFactories] {};
int factoriesInitialised = 0;

// Registered once for each slot filled, and each run pops one factory. With A then B initialised,
// the first run takes B and the second A, so the same function serves both.
void uninitialiseLastFactory()
{
    if (factoriesInitialised > 0)
        factoriesToUninitialise[--factoriesInitialised]->uninitializeARA();
}

/** A factory made in this process, initialised on first use for the rest of
    the process: plug-in instances bound to a document may outlive the host
    that made it, and the factory must stay initialised while any does. */
juce::ARAFactoryWrapper wrapInProcessFactory (const ARA::ARAFactory* factory)
{
    // No factory gives an empty wrapper, which start() notices and answers by making no
    // controller.
    if (factory == nullptr)
        return {};

    static std::mutex lock;
    // Keyed by the factory's address: a second host on the same factory finds its entry here, so
    // ARA is not initialised twice for it.
    static std::unordered_map<const ARA::ARAFactory*, std::shared_ptr<const ARA::ARAFactory>> initialised;
    const std::lock_guard<std::mutex> guard (lock);

    // The lookup inserts an empty slot for a new factory, so a null slot means not initialised
    // yet.
    auto& slot = initialised[factory];
    if (slot != nullptr)
        return juce::ARAFactoryWrapper (slot);

    // Whatever ARA's validation finds on the plug-in's side goes to our
    // handler, like what it finds on ours.
    const auto config = juce::makeARASizedStruct (&ARA::ARAInterfaceConfiguration::assertFunctionAddress,
                                                  std::min (factory->highestSupportedApiGeneration,
                                                            (ARA::ARAAPIGeneration) ARA::kARAAPIGeneration_2_X_Draft),
                                                  apiAssertFunctionAddress());
    factory->initializeARAWithConfiguration (&config);
    routeApiValidationToHandler();
    // A slot is taken only once its exit handler is registered, which keeps one handler for each
    // slot. With all eight slots taken the test stops before atexit: a further factory works the
    // same but is not uninitialised here.
    if (factoriesInitialised < maxInProcessFactories && std::atexit (&uninitialiseLastFactory) == 0)
        factoriesToUninitialise[factoriesInitialised++] = factory;
    // The deleter does nothing because the factory is the plug-in's own. The shared pointer just
    // gives the wrapper the type it holds.
    slot = std::shared_ptr<const ARA::ARAFactory> (factory, [] (const ARA::ARAFactory*) {});
    return juce::ARAFactoryWrapper (slot);
}

// Keeps a missing name apart from an empty one: ("", true) gives an empty string, ("", false)
// gives null. The result points into text, which must outlive the ARA call it is passed to.
const char* orNull (const std::string& text, bool present)
{
    return present ? text.c_str() : nullptr;
}

// The object named by except is skipped, so giving an object the ID it already has is accepted.
// One list is searched at a time: a source and a modification may carry the same ID.
template <class T>
bool persistentIDIsFree (const std::vector<std::unique_ptr<T>>& list, const std::string& id, const T* except)
{
    return std::none_of (list.begin(), list.end(), [&] (const auto& p) { return p.get() != except && id == p->getPersistentID(); });
}

// Null stands for no list at all, which is how restore() says that archived IDs are not mapped to
// others. The pointer holds only until the vector is changed.
const ARA::ARAPersistentID* pointersOrNull (const std::vector<ARA::ARAPersistentID>& list)
{
    return list.empty() ? nullptr : list.data();
}
} // namespace

//==============================================================================
/** The host call a thread is inside, for ARA's rules on what the plug-in may
    call back from where: readers only from that source's management calls
    or endEditing, model update notifications only from notifyModelUpdates. */
struct ScriptedHost::HostCall
{
    enum Kind
    {
        sourceManagement,
        endEditing,
        modelUpdates
    };

    // Scopes nest: the new one hides the one around it until it ends. They must end in reverse
    // order on the thread that made them, which local variables ensure.
    HostCall (const ScriptedHost& h, Kind k, const HostAudioSource* s = nullptr)
        : host (&h), kind (k), source (s), previous (current)
    {
        current = this;
    }

    ~HostCall() { current = previous; }

    // Looks at the innermost scope only. A source's management call made within another scope
    // counts as that management call until it returns.
    static bool inside (const ScriptedHost& h, Kind k)
    {
        return current != nullptr && current->host == &h && current->kind == k;
    }

    // While source A is being updated, a reader for A may be made or destroyed, but not one for B.
    // Within endEditing the source does not matter.
    static bool mayTouchReaders (const ScriptedHost& h, const HostAudioSource* source)
    {
        return inside (h, endEditing) || (inside (h, sourceManagement) && current->source == source);
    }

    const ScriptedHost* host;
    Kind kind;
    // Set for sourceManagement; the other kinds leave it null.
    const HostAudioSource* source;
    HostCall* previous;
    // One chain for each thread. A callback on another thread finds no scope there and counts as
    // outside, even while this thread is within a host call.
    static thread_local HostCall* current;

    JUCE_DECLARE_NON_COPYABLE (HostCall)
};

thread_local ScriptedHost::HostCall* ScriptedHost::HostCall::current = nullptr;

//==============================================================================
// The host's side of ARA: what the plug-in may call back.

/** One reader the plug-in made of a source: it reads the source's samples as
    they are when each read happens. */
struct ScriptedHost::Reader
{
    // Points to the source's entry and not to a buffer, so a reader made before swapSamples reads
    // the new samples afterwards.
    SourceSamples* data = nullptr;
    // The count when the reader was made, and so the number of buffers the plug-in passes. A read
    // fails if the current samples have another count.
    int channels = 0;
    bool use64BitSamples = false;
    const HostAudioSource* source = nullptr; // only compared: it may be gone
};

// The refs exchanged with the plug-in are plain addresses: a source's ref is its HostAudioSource,
// as sendSourceProperties passed it, and a reader's ref is a Reader allocated here.
class ScriptedHost::AudioAccess : public ARA::Host::AudioAccessControllerInterface
{
public:
    explicit AudioAccess (ScriptedHost& h) : host (h) {}

    // A call at the wrong time is reported but still served, so one breach of the rules does not
    // turn into a second failure in the plug-in.
    ARA::ARAAudioReaderHostRef createAudioReaderForSource (ARA::ARAAudioSourceHostRef sourceRef, bool use64BitSamples) noexcept override
    {
        auto* source = reinterpret_cast<HostAudioSource*> (sourceRef);
        checkReaderCall (source, "createAudioReaderForSource outside the source's management calls and endEditing");
        if (source == nullptr || source->data == nullptr)
            return nullptr;
        // The plug-in holds the reader from here on, until it hands it back to destroyAudioReader.
        auto* reader = new Reader { source->data, source->channelCount, use64BitSamples, source };
        return reinterpret_cast<ARA::ARAAudioReaderHostRef> (reader);
    }

    // Cuts the request into silence before the source, samples inside it and silence after it, and
    // fills each non-null buffer in that order. A failed read takes the same path with nothing
    // inside, so the plug-in gets silence and not stale memory.
    bool readAudioSamples (ARA::ARAAudioReaderHostRef readerRef, ARA::ARASamplePosition position,
                           ARA::ARASampleCount count, void* const buffers[]) noexcept override
    {
        const auto* reader = reinterpret_cast<const Reader*> (readerRef);
        if (reader == nullptr || buffers == nullptr)
            return false;

        // Counted before the observer is loaded. observeReads clears the observer and then waits
        // for this count to reach zero, so a read either sees null or is waited for; the other
        // order would let it call an observer that is already gone.
        ++reader->data->observing;
        if (auto* observer = reader->data->observer.load())
            observer->didRead (position, count);
        --reader->data->observing;

        // Only a real failure fails (with silence); samples before the
        // source's start or past its end are silence, and the read succeeds.
        const auto* samples = reader->data->samples.load();
        // A negative count fails, as do samples whose channel count differs from the reader's,
        // which happens to old readers after replaceSamples.
        const bool ok = samples != nullptr && ! reader->data->failReads.load() && count >= 0
                        && reader->channels == samples->getNumChannels();
        // Zero samples is a success that touches no buffer. Returning here also keeps negative
        // counts out of the pointer arithmetic below.
        if (count <= 0)
            return ok;

        // Length zero on failure makes everything below come out as silence, and samples is then
        // not dereferenced, though it may be null.
        const long long length = ok ? samples->getNumSamples() : 0;
        // Saturates where the sum would overflow. Only a positive position can do that, since
        // count is positive by now.
        const long long end = (position > 0 && count > std::numeric_limits<long long>::max() - position)
                                ? std::numeric_limits<long long>::max()
                                : position + count;
        const long long first = std::max<long long> (position, 0);
        const long long last = std::min<long long> (end, length);
        // With 100 samples, position -10 and count 130, end is 120, first 0 and last 100: 10
        // samples of silence, 100 from the source, 20 of silence. Position 150 and count 20 give
        // last below first, so inside is 0 and all 20 count as before.
        const long long inside = last > first ? last - first : 0;
        const long long before = inside > 0 ? first - position : count;
        const long long after = count - before - inside;

        for (int c = 0; c < reader->channels; ++c)
        {
            // The plug-in may pass null for a channel; the others are still filled.
            if (buffers[c] == nullptr)
                continue;
            if (reader->use64BitSamples)
            {
                auto* out = static_cast<double*> (buffers[c]);
                std::fill (out, out + before, 0.0);
                // The narrowing to int holds because first + i stays below length, which came from
                // an int.
                for (long long i = 0; i < inside; ++i)
                    out[before + i] = (double) samples->getSample (c, (int) (first + i));
                std::fill (out + before + inside, out + count, 0.0);
            }
            else
            {
                auto* out = static_cast<float*> (buffers[c]);
                std::fill (out, out + before, 0.0f);
                // With nothing inside, first may lie past the end and samples may be null, so no
                // read pointer may be asked for.
                if (inside > 0)
                    std::memcpy (out + before, samples->getReadPointer (c, (int) first), sizeof (float) * (size_t) inside);
                std::fill (out + before + inside, out + before + inside + after, 0.0f);
            }
        }
        return ok;
    }

    // The check reads reader->source and so must come before the delete. A null ref deletes
    // nothing.
    void destroyAudioReader (ARA::ARAAudioReaderHostRef readerRef) noexcept override
    {
        auto* reader = reinterpret_cast<Reader*> (readerRef);
        checkReaderCall (reader != nullptr ? reader->source : nullptr,
                         "destroyAudioReader outside the source's management calls and endEditing");
        delete reader;
    }

private:
    // Compares the source's address without looking into it, as a reader may be destroyed after
    // its source. Reporting is all it does: the caller carries on either way.
    void checkReaderCall (const HostAudioSource* source, const char* what) const
    {
        if (host.options.checkReaderCalls && ! HostCall::mayTouchReaders (host, source))
            reportApiViolation (ARA::kARAAssertInvalidState, source, what);
    }

    ScriptedHost& host;
};

/** The bytes of one archive being written or read. */
struct ScriptedHost::ArchiveBytes
{
    // store() sets this one and restore() sets read. The callbacks test the pointer they need, so
    // a ref used in the wrong direction fails or gives size zero.
    juce::MemoryBlock* written = nullptr;
    const juce::MemoryBlock* read = nullptr;
    // A write that would end beyond this many bytes is refused, which makes the plug-in's store
    // meet a full archive. restore() leaves it at the maximum, where it has no effect.
    size_t limit = std::numeric_limits<size_t>::max();
    // A copy, because getDocumentArchiveID hands out its characters: they last as long as this
    // object does.
    std::string archiveID;
};

// Keeps no state of its own. The refs are addresses of ArchiveBytes locals in store() and
// restore(), so they are valid only until the plug-in returns from that call.
class ScriptedHost::Archiving : public ARA::Host::ArchivingControllerInterface
{
public:
    ARA::ARASize getArchiveSize (ARA::ARAArchiveReaderHostRef ref) noexcept override
    {
        const auto* bytes = reinterpret_cast<const ArchiveBytes*> (ref);
        return bytes != nullptr && bytes->read != nullptr ? (ARA::ARASize) bytes->read->getSize() : 0;
    }

    bool readBytesFromArchive (ARA::ARAArchiveReaderHostRef ref, ARA::ARASize position, ARA::ARASize length,
                               ARA::ARAByte buffer[]) noexcept override
    {
        const auto* bytes = reinterpret_cast<const ArchiveBytes*> (ref);
        if (bytes == nullptr || bytes->read == nullptr)
            return false;
        // Tested in two steps so that position + length cannot overflow: of 100 bytes, position 90
        // and length 20 fail because 20 exceeds the 10 left. The first test keeps the subtraction
        // from wrapping.
        if (position > bytes->read->getSize() || length > bytes->read->getSize() - position)
        {
            // The plug-in was told the size: reading past it is its error.
            reportApiViolation (ARA::kARAAssertInvalidArgument, ref, "readBytesFromArchive past the archive's end");
            return false;
        }
        // A zero length may come with null pointers, which memcpy does not allow.
        if (length > 0)
            std::memcpy (buffer, static_cast<const char*> (bytes->read->getData()) + position, length);
        return true;
    }

    bool writeBytesToArchive (ARA::ARAArchiveWriterHostRef ref, ARA::ARASize position, ARA::ARASize length,
                              const ARA::ARAByte buffer[]) noexcept override
    {
        auto* bytes = reinterpret_cast<ArchiveBytes*> (ref);
        // Compared by subtraction, like the read, which also ensures that position + length below
        // does not overflow.
        if (bytes == nullptr || bytes->written == nullptr || position > bytes->limit || length > bytes->limit - position)
            return false;
        // Growing the block can throw, and an exception leaving a noexcept function would end the
        // process. Out of memory becomes a failed write instead.
        try
        {
            // The block grows but never shrinks, and new bytes start as zero. Writing at position
            // 50 of an empty archive leaves 50 zero bytes in front, and a later write may fill
            // them in.
            if (bytes->written->getSize() < position + length)
                bytes->written->setSize (position + length, true);
        }
        catch (...)
        {
            return false;
        }
        if (length > 0)
            std::memcpy (static_cast<char*> (bytes->written->getData()) + position, buffer, length);
        return true;
    }

    void notifyDocumentArchivingProgress (float) noexcept override {}
    void notifyDocumentUnarchivingProgress (float) noexcept override {}

    ARA::ARAPersistentID getDocumentArchiveID (ARA::ARAArchiveReaderHostRef ref) noexcept override
    {
        const auto* bytes = reinterpret_cast<const ArchiveBytes*> (ref);
        return bytes != nullptr ? bytes->archiveID.c_str() : "";
    }
};

// Checks when the plug-in reports changes and passes them to the host's record. A report at the
// wrong time is flagged and still recorded. The refs serve as identities here and are not
// dereferenced.
class ScriptedHost::ModelUpdates : public ARA::Host::ModelUpdateControllerInterface
{
public:
    explicit ModelUpdates (ScriptedHost& h) : host (h) {}

    // Progress is checked for its timing and then dropped; it leaves no entry among the content
    // changes.
    void notifyAudioSourceAnalysisProgress (ARA::ARAAudioSourceHostRef ref, ARA::ARAAnalysisProgressState, float) noexcept override
    {
        checkInsideUpdates (ref, "notifyAudioSourceAnalysisProgress outside notifyModelUpdates");
    }
    void notifyAudioSourceContentChanged (ARA::ARAAudioSourceHostRef ref, const ARA::ARAContentTimeRange*,
                                          ARA::ContentUpdateScopes scopes) noexcept override
    {
        checkInsideUpdates (ref, "notifyAudioSourceContentChanged outside notifyModelUpdates");
        // The ref is the address of the host's own object, the same one contentChangesSince looks
        // for.
        host.recordContentChange (ref, scopes.affectSamples());
    }
    void notifyAudioModificationContentChanged (ARA::ARAAudioModificationHostRef ref, const ARA::ARAContentTimeRange*,
                                                ARA::ContentUpdateScopes scopes) noexcept override
    {
        checkInsideUpdates (ref, "notifyAudioModificationContentChanged outside notifyModelUpdates");
        host.recordContentChange (ref, scopes.affectSamples());
    }
    void notifyPlaybackRegionContentChanged (ARA::ARAPlaybackRegionHostRef ref, const ARA::ARAContentTimeRange*,
                                             ARA::ContentUpdateScopes scopes) noexcept override
    {
        checkInsideUpdates (ref, "notifyPlaybackRegionContentChanged outside notifyModelUpdates");
        host.recordContentChange (ref, scopes.affectSamples());
    }

private:
    void checkInsideUpdates (const void* object, const char* what) const
    {
        if (! HostCall::inside (host, HostCall::modelUpdates))
            reportApiViolation (ARA::kARAAssertInvalidState, object, what);
    }

    ScriptedHost& host;
};

// The callbacks run on whichever thread the plug-in calls from, so what they do must suit that
// thread.
class ScriptedHost::Playback : public ARA::Host::PlaybackControllerInterface
{
public:
    explicit Playback (ScriptedHost& h) : host (h) {}

    void requestStartPlayback() noexcept override
    {
        if (host.onStartRequest)
            host.onStartRequest();
    }

    void requestStopPlayback() noexcept override
    {
        if (host.onStopRequest)
            host.onStopRequest();
    }

    void requestSetPlaybackPosition (ARA::ARATimePosition seconds) noexcept override
    {
        {
            // The lock ends with this block, before the callback runs. Otherwise a callback that
            // asks for seekRequests() would wait for itself.
            const std::lock_guard<std::mutex> lock (host.seekLock);
            host.seeks.push_back (seconds);
        }
        if (host.onSeekRequest)
            host.onSeekRequest (seconds);
    }

    void requestSetCycleRange (ARA::ARATimePosition, ARA::ARATimeDuration) noexcept override {}
    void requestEnableCycle (bool) noexcept override {}

private:
    ScriptedHost& host;
};

/** A bound instance: its extension and the renderers' region registries. */
struct ScriptedHost::Binding
{
    // Not owned, and the key bindingOf searches by. A prepared instance must still be alive when
    // it is unbound or the document is destroyed, as both call releaseResources on it.
    juce::AudioProcessor* processor = nullptr;
    juce::ARAHostModel::PlugInExtensionInstance extension;
    juce::ARAHostModel::PlaybackRendererInterface playback;
    juce::ARAHostModel::EditorRendererInterface editor;
    // The host's own record of what each renderer was given. It keeps a region from being added
    // twice and tells the destructor what to take out.
    std::vector<HostPlaybackRegion*> playbackRegions, editorRegions;
    // The rate and block size below survive a release, so that changeRenderers can prepare the
    // instance again in the same way.
    bool prepared = false;      // through the host's prepare, with these:
    double sampleRate = 0.0;
    int blockSize = 0;

    static bool holds (const std::vector<HostPlaybackRegion*>& list, const HostPlaybackRegion* region)
    {
        return std::find (list.begin(), list.end(), region) != list.end();
    }

    /** Whether adding the region in these roles changes the playback renderer. */
    bool addChangesPlayback (const HostPlaybackRegion* region, unsigned roles)
    {
        // The same condition as the first test in add(), and the two must stay alike. If they
        // differ, a region could reach a renderer that was not paused, or an instance be prepared
        // again for no change.
        return (roles & playbackRendererRole) != 0 && playback.isValid() && ! holds (playbackRegions, region);
    }

    /** The roles in which the instance has the region. */
    unsigned rolesOf (const HostPlaybackRegion* region) const
    {
        return (holds (playbackRegions, region) ? (unsigned) playbackRendererRole : 0u)
               | (holds (editorRegions, region) ? (unsigned) editorRendererRole : 0u);
    }

    // Skips a role whose renderer the instance lacks and a region it already has, so repeating a
    // call changes nothing. The region must have its handle by now.
    void add (HostPlaybackRegion* region, unsigned roles)
    {
        if ((roles & playbackRendererRole) != 0 && playback.isValid() && ! holds (playbackRegions, region))
        {
            playback.add (*region->handle);
            playbackRegions.push_back (region);
        }
        if ((roles & editorRendererRole) != 0 && editor.isValid() && ! holds (editorRegions, region))
        {
            editor.add (*region->handle);
            editorRegions.push_back (region);
        }
    }

    // Needs the region's handle, so it must run before the handle is reset. For a region the
    // instance does not have, it does nothing.
    void remove (HostPlaybackRegion* region)
    {
        if (holds (playbackRegions, region))
        {
            playback.remove (*region->handle);
            playbackRegions.erase (std::find (playbackRegions.begin(), playbackRegions.end(), region));
        }
        if (holds (editorRegions, region))
        {
            editor.remove (*region->handle);
            editorRegions.erase (std::find (editorRegions.begin(), editorRegions.end(), region));
        }
    }

    // remove() takes the last region out of its list, so each loop ends. The regions' handles must
    // still exist here, which is why bindings go before the model.
    ~Binding()
    {
        // JUCE's registries must be empty when they go.
        while (! playbackRegions.empty())
            remove (playbackRegions.back());
        while (! editorRegions.empty())
            remove (editorRegions.back());
    }
};

//==============================================================================
ScriptedHost::ScriptedHost (const ARA::ARAFactory* f, Options o)
    : options (std::move (o)), factory (wrapInProcessFactory (f)), inProcess (true)
{
    start();
}

// Here the wrapper comes ready made from a loaded plug-in. inProcess being false sends bind()
// through the document controller instead of the processor's own ARA extension.
ScriptedHost::ScriptedHost (juce::ARAFactoryWrapper f, Options o)
    : options (std::move (o)), factory (std::move (f)), inProcess (false)
{
    start();
}

void ScriptedHost::start()
{
    // JUCE's hosting puts its own function in place when it initialises a
    // loaded module's factory: ours goes back.
    routeApiValidationToHandler();

    if (factory.get() != nullptr)
    {
        // The null is the content access controller: this host offers the plug-in no musical
        // content to read. Without providePlaybackController the plug-in gets no playback
        // controller either, so it must cope with having none.
        controller = juce::ARAHostDocumentController::create (
            factory, options.documentName, std::make_unique<AudioAccess> (*this), std::make_unique<Archiving>(), nullptr,
            std::make_unique<ModelUpdates> (*this),
            options.providePlaybackController ? std::make_unique<Playback> (*this) : nullptr);
    }

    // The host object exists even without a controller. Its methods then report misuse or return
    // null, false or an empty result.
    if (controller == nullptr)
        reportMisuse ("the factory made no document controller");
    else
        startTimer (50);

    // Sequences and regions name this one context in their properties, so it must be made before
    // the first of them and go after the last.
    if (controller != nullptr)
        musicalContext = std::make_unique<juce::ARAHostModel::MusicalContext> (
            nullptr, documentController(),
            juce::makeARASizedStruct (&ARA::ARAMusicalContextProperties::color, "Song", 0, nullptr));

    // Waits for a job from runOnAudioThread, runs it and reports it done. Keeping one thread for
    // all jobs means the plug-in sees its blocks come from the same thread throughout.
    audioThread = std::thread ([this]
    {
        juce::Thread::setCurrentThreadName ("scripted host audio");
        std::unique_lock<std::mutex> lock (audioLock);
        for (;;)
        {
            // audioJobDone keeps a finished job from running again before its caller has cleared
            // it.
            audioWake.wait (lock, [this] { return audioQuit || (audioJob && ! audioJobDone); });
            if (audioQuit)
                return;
            // A copy, so the job can run without audioLock. Held during the job, that lock would
            // make stopAudioThread wait just to set its flag.
            auto job = audioJob;
            lock.unlock();
            {
                // Held for the whole job, so no instance is released or prepared while a block
                // renders.
                const std::lock_guard<std::mutex> rendering (renderLock);
                job();
            }
            lock.lock();
            audioJobDone = true;
            audioWake.notify_all();
        }
    });
}

ScriptedHost::~ScriptedHost()
{
    // The timer goes first, so no model update is asked for during teardown, and the audio thread
    // is joined before the renderers and regions it may use are taken apart.
    stopTimer();
    stopAudioThread();
    destroyDocumentController();
}

// A job already running is finished before the join returns. The thread tests audioQuit before it
// looks for a job, so one still waiting is not started.
void ScriptedHost::stopAudioThread()
{
    {
        // Set under the lock so that the thread cannot miss the wake-up between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock (audioLock);
        audioQuit = true;
    }
    audioWake.notify_all();
    if (audioThread.joinable())
        audioThread.join();
}

void ScriptedHost::timerCallback()
{
    // Passes over ticks inside a bracket quietly, where requestModelUpdates would report misuse.
    if (controller != nullptr && ! editing)
        requestModelUpdates();
}

void ScriptedHost::requestModelUpdates()
{
    if (controller == nullptr || editing)
        return reportMisuse ("requestModelUpdates without a document controller or inside a bracket");
    // Lets ModelUpdates recognise the notifications the plug-in sends from within this call.
    const HostCall call (*this, HostCall::modelUpdates);
    documentController().notifyModelUpdates();
}

ARA::ARADocumentControllerRef ScriptedHost::documentControllerRef() const
{
    return controller != nullptr ? controller->getDocumentController().getRef() : nullptr;
}

void ScriptedHost::reportMisuse (const juce::String& what)
{
    std::cerr << "scripted host: " << what << " (ignored)" << std::endl;
}

void ScriptedHost::destroyDocumentController()
{
    // Makes a second call harmless: the destructor calls this even if the document was destroyed
    // before.
    if (controller == nullptr)
        return;

    {
        // Renderers first (they must never hold a region that is gone), then
        // the model from the leaves up. A prepared instance stops first, as
        // in a DAW closing a song.
        {
            // The lock ends before the model is taken down. With every instance released and the
            // bindings cleared, the removals below find nothing to pause and do not ask for it
            // again.
            const std::lock_guard<std::mutex> pause (renderLock);
            for (auto& b : bindings)
                if (b->prepared)
                    releaseNow (*b);
        }
        EditScope edit (*this);
        bindings.clear();
        // Each source takes its modifications and their regions with it, so the sequences are
        // empty by the time they are removed.
        while (! sources.empty())
            removeSource (sources.back().get());
        while (! sequences.empty())
            removeSequence (sequences.back().get());
        musicalContext.reset();
    }
    // Closes a bracket that was left open through beginEditing. Its guard refers to the document
    // controller and must be gone before that is.
    openBracket.reset();
    editing = false;
    stopTimer();
    controller.reset();
}

//==============================================================================
void ScriptedHost::beginEditing()
{
    if (controller == nullptr || editing)
        return reportMisuse ("beginEditing without a document controller or inside a bracket");
    // The guard begins the plug-in's edit when made and ends it when destroyed, so openBracket's
    // lifetime is the bracket.
    openBracket = std::make_unique<juce::ARAEditGuard> (documentController());
    editing = true;
}

void ScriptedHost::endEditing()
{
    if (! editing)
        return reportMisuse ("endEditing outside a bracket");
    editing = false;
    // Must cover the reset, which is where the plug-in's endEditing runs and where it may make or
    // destroy readers of any source.
    const HostCall call (*this, HostCall::endEditing);
    openBracket.reset();
}

//==============================================================================
SourceSamples* ScriptedHost::keepSamples (juce::AudioBuffer<float> samples)
{
    // Returns a bare pointer to an entry that entries owns. removeSource leaves the entry alone,
    // so a reader that outlives its source still points at valid memory.
    auto entry = std::make_unique<SourceSamples>();
    auto* raw = entry.get();
    // Called before samplesLock is taken, because swapSamples takes it too and the mutex is not
    // recursive.
    swapSamples (*raw, std::move (samples));
    const std::lock_guard<std::mutex> lock (samplesLock);
    entries.push_back (std::move (entry));
    return raw;
}

// Readers pick up the new buffer at their next read. The old one stays in allSamples, since a read
// may have loaded its pointer just before the exchange; the cost is memory that grows with each
// replacement.
void ScriptedHost::swapSamples (SourceSamples& entry, juce::AudioBuffer<float> samples)
{
    auto kept = std::make_unique<juce::AudioBuffer<float>> (std::move (samples));
    entry.samples.store (kept.get());
    const std::lock_guard<std::mutex> lock (samplesLock);
    allSamples.push_back (std::move (kept));
}

// The first call creates the plug-in's source and later ones update it. The source's address
// becomes its host ref, so the object must not move: sources holds it through a unique_ptr.
void ScriptedHost::sendSourceProperties (HostAudioSource& source)
{
    const HostCall call (*this, HostCall::sourceManagement, &source);
    // Beyond stereo ARA wants the channels' arrangement, in the terms of the
    // plug-in's format (VST3): the first speakers of its list, one a channel,
    // in order. A drum file's channels are mics, so which speakers does not
    // matter; that each channel has one does.
    const auto channels = (ARA::ARAChannelCount) source.channelCount;
    // One bit for each channel from the lowest up: 6 channels give (1 << 6) - 1 = 63. Shifting a
    // 64-bit value by 64 is undefined, so from 64 channels on all bits are set directly.
    const uint64_t speakers = channels >= 64 ? ~uint64_t (0) : (uint64_t (1) << std::max (channels, 0)) - 1;
    // Up to two channels the struct ends before the arrangement fields, and its size tells the
    // plug-in that none are given. Beyond that it points at the local speakers, which is why
    // creating or updating must happen within this function.
    const auto props = channels <= 2
        ? juce::makeARASizedStruct (&ARA::ARAAudioSourceProperties::merits64BitSamples,
                                    orNull (source.name, source.hasName), source.persistentID.c_str(),
                                    (ARA::ARASampleCount) source.sampleCount, source.sampleRate, channels, (ARA::ARABool) false)
        : juce::makeARASizedStruct (&ARA::ARAAudioSourceProperties::channelArrangement,
                                    orNull (source.name, source.hasName), source.persistentID.c_str(),
                                    (ARA::ARASampleCount) source.sampleCount, source.sampleRate, channels, (ARA::ARABool) false,
                                    (ARA::ARAChannelArrangementDataType) ARA::kARAChannelArrangementVST3SpeakerArrangement,
                                    static_cast<const void*> (&speakers));
    if (source.handle == nullptr)
        source.handle = std::make_unique<juce::ARAHostModel::AudioSource> (reinterpret_cast<ARA::ARAAudioSourceHostRef> (&source),
                                                                            documentController(), props);
    else
        source.handle->update (props);
}

// The shared path of the add and adopt methods. It registers the source, sends its properties in a
// bracket and then opens sample access if asked.
HostAudioSource* ScriptedHost::createSource (const juce::String& name, bool hasName, juce::AudioBuffer<float> samples,
                                             double sampleRate, bool enableAccess)
{
    if (controller == nullptr)
        return nullptr;

    auto source = std::make_unique<HostAudioSource>();
    source->name = name.toStdString();
    source->hasName = hasName;
    // Sources and modifications draw from the same counter, so the numbers within one kind may
    // have gaps.
    source->persistentID = "source-" + std::to_string (nextId++);
    // The counts are read before the buffer is moved into keepSamples, which leaves samples empty.
    source->sampleCount = samples.getNumSamples();
    source->sampleRate = sampleRate;
    source->channelCount = samples.getNumChannels();
    source->data = keepSamples (std::move (samples));

    auto* raw = source.get();
    sources.push_back (std::move (source));
    {
        EditScope edit (*this);
        sendSourceProperties (*raw);
    }
    // Comes after the bracket above. addTrack and addClip ask for no access here and enable it
    // themselves, once the region that plays the source exists.
    if (enableAccess)
        enableSampleAccess (raw, true);
    return raw;
}

HostAudioSource* ScriptedHost::addSource (const juce::String& name, const juce::AudioBuffer<float>& samples,
                                          double sampleRate, bool enableAccess)
{
    // The buffer is copied on the way into createSource, so the caller keeps its own. adoptSource
    // moves it instead.
    return createSource (name, true, samples, sampleRate, enableAccess);
}

HostAudioSource* ScriptedHost::adoptSource (const juce::String& name, juce::AudioBuffer<float>&& samples, double sampleRate,
                                            bool enableAccess)
{
    return createSource (name, true, std::move (samples), sampleRate, enableAccess);
}

// Sends a null name to the plug-in, not an empty one.
HostAudioSource* ScriptedHost::addUnnamedSource (const juce::AudioBuffer<float>& samples, double sampleRate, bool enableAccess)
{
    return createSource ({}, false, samples, sampleRate, enableAccess);
}

// Both out parameters may be null. On failure error is set and lengths is left as it was; on
// success it is the other way round.
HostAudioSource* ScriptedHost::addSourceFromFile (const juce::File& file, juce::String* error, bool enableAccess,
                                                  AudioFileLengths* lengths)
{
    // Only the audio the file holds, however long its header says it is.
    auto contents = readAudioFile (file);
    if (contents.error.isNotEmpty())
    {
        if (error != nullptr)
            *error = contents.error;
        return nullptr;
    }
    if (lengths != nullptr)
        *lengths = contents.lengths;
    return createSource (file.getFileName(), true, std::move (contents.samples), contents.lengths.sampleRate, enableAccess);
}

// Access is closed first so that the plug-in lets go of the old audio before samples, length or
// channel count change. New properties and the content change go out in one bracket, and access is
// opened last, also for a source that had none before.
void ScriptedHost::replaceSamples (HostAudioSource* source, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    if (! owns (source))
        return reportMisuse ("replaceSamples of an unknown source");

    enableSampleAccess (source, false);
    swapSamples (*source->data, samples);
    source->sampleCount = samples.getNumSamples();
    source->sampleRate = sampleRate;
    source->channelCount = samples.getNumChannels();
    {
        EditScope edit (*this);
        sendSourceProperties (*source);
        // The scope inside sendSourceProperties has ended by now, so this call needs its own for
        // the plug-in to touch the source's readers.
        const HostCall call (*this, HostCall::sourceManagement, source);
        // The null range stands for the whole source.
        documentController().updateAudioSourceContent (source->getPlugInRef(), nullptr, ARA::kARAContentUpdateEverythingChanged);
    }
    enableSampleAccess (source, true);
}

void ScriptedHost::renameSource (HostAudioSource* source, const juce::String& name)
{
    if (! owns (source))
        return reportMisuse ("renameSource of an unknown source");
    EditScope edit (*this);
    source->name = name.toStdString();
    // A source added without a name has one from here on, even if the text is empty.
    source->hasName = true;
    sendSourceProperties (*source);
}

void ScriptedHost::enableSampleAccess (HostAudioSource* source, bool enable)
{
    if (! owns (source))
        return reportMisuse ("enableSampleAccess of an unknown source");
    // Allowed outside edit brackets: no bracket is opened for it.
    const HostCall call (*this, HostCall::sourceManagement, source);
    documentController().enableAudioSourceSamplesAccess (source->getPlugInRef(), enable);
    source->accessEnabled = enable;
}

// Sends the notice alone: the host's samples and properties stay as they are, and flags goes to
// the plug-in unchanged.
void ScriptedHost::signalContentChanged (HostAudioSource* source, juce::uint32 flags)
{
    if (! owns (source))
        return reportMisuse ("signalContentChanged of an unknown source");
    EditScope edit (*this);
    const HostCall call (*this, HostCall::sourceManagement, source);
    documentController().updateAudioSourceContent (source->getPlugInRef(), nullptr, (ARA::ARAContentUpdateFlags) flags);
}

// Shared by sources and modifications: send is the function that passes the object's properties
// on. All checks come before the bracket, so a refused ID changes nothing on either side.
template <class T, class Send>
bool ScriptedHost::changePersistentID (const std::vector<std::unique_ptr<T>>& all, T* object, const juce::String& persistentID,
                                       Send&& send)
{
    const auto id = persistentID.toStdString();
    if (! holds (all, object) || id.empty() || ! persistentIDIsFree (all, id, object))
        return reportMisuse ("setPersistentID of an unknown object, or an ID that is empty or another one's"), false;
    EditScope edit (*this);
    object->persistentID = id;
    send (*object);
    return true;
}

bool ScriptedHost::setPersistentID (HostAudioSource* source, const juce::String& persistentID)
{
    return changePersistentID (sources, source, persistentID, [this] (HostAudioSource& s) { sendSourceProperties (s); });
}

// The flag sits on the sample entry, so it applies to readers that already exist and stays set
// through replaceSamples.
void ScriptedHost::setReadFailure (HostAudioSource* source, bool fail)
{
    if (owns (source))
        source->data->failReads = fail;
}

// After a call with null returns, no didRead is running or will start, so the observer may be
// deleted. Putting another observer in its place does not wait. Clearing it from within didRead
// would spin for ever, as that read is itself counted.
void ScriptedHost::observeReads (HostAudioSource* source, ReadObserver* observer)
{
    if (! owns (source))
        return reportMisuse ("observeReads of an unknown source");
    source->data->observer.store (observer);
    if (observer == nullptr)
        while (source->data->observing.load() > 0)
            std::this_thread::yield();
}

void ScriptedHost::removeSource (HostAudioSource* source)
{
    if (! owns (source))
        return reportMisuse ("removeSource of an unknown source");
    EditScope edit (*this);
    // removeModification takes its object out of this list, which is what ends the loop.
    while (! source->modifications.empty())
        removeModification (source->modifications.back());
    {
        // The plug-in may destroy its remaining readers of this source while its side of the
        // source goes.
        const HostCall call (*this, HostCall::sourceManagement, source);
        source->handle.reset();
    }
    forgetContentChanges (source);
    // Last, because it takes the source out of the list that owns it; the pointer is dead
    // afterwards.
    forget (sources, source);
}

//==============================================================================
HostAudioModification* ScriptedHost::addModification (HostAudioSource* source, const juce::String& name)
{
    if (! owns (source))
        return reportMisuse ("addModification to an unknown source"), nullptr;

    // Held by the unique_ptr, the object keeps its address when it moves into modifications below.
    // The plug-in has been given that address as its host ref by then.
    auto modification = std::make_unique<HostAudioModification>();
    modification->source = source;
    modification->name = name.toStdString();
    // An empty name is sent as null, not as an empty string.
    modification->hasName = name.isNotEmpty();
    modification->persistentID = "modification-" + std::to_string (nextId++);

    EditScope edit (*this);
    sendModificationProperties (*modification);
    auto* raw = modification.get();
    source->modifications.push_back (raw);
    modifications.push_back (std::move (modification));
    return raw;
}

// Creating needs the source's handle, so the source must have been sent first.
void ScriptedHost::sendModificationProperties (HostAudioModification& modification)
{
    const auto props = juce::makeARASizedStruct (&ARA::ARAAudioModificationProperties::persistentID,
                                                 orNull (modification.name, modification.hasName),
                                                 modification.persistentID.c_str());
    if (modification.handle == nullptr)
        modification.handle = std::make_unique<juce::ARAHostModel::AudioModification> (
            reinterpret_cast<ARA::ARAAudioModificationHostRef> (&modification), documentController(),
            *modification.source->handle, props);
    else
        modification.handle->update (props);
}

bool ScriptedHost::setPersistentID (HostAudioModification* modification, const juce::String& persistentID)
{
    return changePersistentID (modifications, modification, persistentID,
                               [this] (HostAudioModification& m) { sendModificationProperties (m); });
}

void ScriptedHost::removeModification (HostAudioModification* modification)
{
    if (! owns (modification))
        return reportMisuse ("removeModification of an unknown modification");
    EditScope edit (*this);
    // Each removal takes the region out of this list. The regions must go before the handle they
    // were made from.
    while (! modification->regions.empty())
        removeRegion (modification->regions.back());
    modification->handle.reset();
    auto& list = modification->source->modifications;
    list.erase (std::remove (list.begin(), list.end(), modification), list.end());
    forgetContentChanges (modification);
    forget (modifications, modification);
}

HostRegionSequence* ScriptedHost::addSequence (const juce::String& name, int orderIndex, bool hasName)
{
    if (controller == nullptr)
        return nullptr;

    auto sequence = std::make_unique<HostRegionSequence>();
    auto* raw = sequence.get();
    // Listed before it is filled in, because updateSequence refuses a sequence the host does not
    // own.
    sequences.push_back (std::move (sequence));
    updateSequence (raw, name, orderIndex, hasName);
    return raw;
}

// Also does the creating for addSequence: a sequence without a handle gets one here.
void ScriptedHost::updateSequence (HostRegionSequence* sequence, const juce::String& name, int orderIndex, bool hasName)
{
    if (! owns (sequence))
        return reportMisuse ("updateSequence of an unknown sequence");

    sequence->name = name.toStdString();
    sequence->hasName = hasName;
    sequence->orderIndex = orderIndex;

    EditScope edit (*this);
    const auto props = juce::makeARASizedStruct (&ARA::ARARegionSequenceProperties::color,
                                                 orNull (sequence->name, sequence->hasName), (ARA::ARAInt32) orderIndex,
                                                 musicalContext->getPluginRef(), nullptr);
    if (sequence->handle == nullptr)
        sequence->handle = std::make_unique<juce::ARAHostModel::RegionSequence> (
            reinterpret_cast<ARA::ARARegionSequenceHostRef> (sequence), documentController(), props);
    else
        sequence->handle->update (props);
}

void ScriptedHost::renameSequence (HostRegionSequence* sequence, const juce::String& name)
{
    if (! owns (sequence))
        return reportMisuse ("renameSequence of an unknown sequence");
    updateSequence (sequence, name, sequence->orderIndex, true);
}

void ScriptedHost::removeSequence (HostRegionSequence* sequence)
{
    if (! owns (sequence))
        return reportMisuse ("removeSequence of an unknown sequence");
    EditScope edit (*this);
    // The regions go with the sequence, but the modifications and sources they played stay in the
    // document.
    while (! sequence->regions.empty())
        removeRegion (sequence->regions.back());
    sequence->handle.reset();
    forget (sequences, sequence);
}

// The plug-in is told the two spans in seconds, one in the modification's time and one in the
// song's. The modification and the sequence must both have their handles already.
void ScriptedHost::sendRegionProperties (HostPlaybackRegion& region)
{
    const auto& p = region.properties;
    const auto props = juce::makeARASizedStruct (&ARA::ARAPlaybackRegionProperties::color,
                                                 (ARA::ARAPlaybackTransformationFlags) ARA::kARAPlaybackTransformationNoChanges,
                                                 p.startInModificationTime, p.durationInModificationTime,
                                                 p.startInPlaybackTime, p.durationInPlaybackTime,
                                                 musicalContext->getPluginRef(),
                                                 p.regionSequence != nullptr ? p.regionSequence->getPlugInRef() : nullptr,
                                                 orNull (p.name, p.hasName), nullptr);
    if (region.handle == nullptr)
        region.handle = std::make_unique<juce::ARAHostModel::PlaybackRegion> (
            reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&region), documentController(), *region.modification->handle, props);
    else
        region.handle->update (props);
}

HostPlaybackRegion* ScriptedHost::addRegion (HostAudioModification* modification, HostRegionSequence* sequence,
                                             double startInPlayback, double durationInPlayback,
                                             double startInModification, double durationInModification,
                                             const juce::String& name, bool hasName)
{
    if (! owns (modification) || ! owns (sequence))
        return reportMisuse ("addRegion with an unknown modification or sequence"), nullptr;

    auto region = std::make_unique<HostPlaybackRegion>();
    region->modification = modification;
    auto& p = region->properties;
    p.startInPlaybackTime = startInPlayback;
    p.durationInPlaybackTime = durationInPlayback;
    p.startInModificationTime = startInModification;
    p.durationInModificationTime = durationInModification;
    p.regionSequence = sequence;
    p.name = name.toStdString();
    // A name counts only if it has text: asking for one with an empty string still sends null.
    p.hasName = hasName && name.isNotEmpty();

    EditScope edit (*this);
    sendRegionProperties (*region);
    auto* raw = region.get();
    // The region is listed three times: its modification and its sequence hold bare pointers, and
    // regions owns it. removeRegion must undo all three.
    modification->regions.push_back (raw);
    sequence->regions.push_back (raw);
    regions.push_back (std::move (region));
    return raw;
}

// Replaces all the properties at once, so a caller who wants to change one starts from a copy, as
// moveRegion does. A region must keep a sequence; one without is refused.
void ScriptedHost::updateRegion (HostPlaybackRegion* region, const PlaybackRegionProperties& props)
{
    if (! owns (region) || (props.regionSequence != nullptr && ! owns (props.regionSequence)))
        return reportMisuse ("updateRegion of an unknown region or to an unknown sequence");
    if (props.regionSequence == nullptr)
        return reportMisuse ("updateRegion without a region sequence");

    EditScope edit (*this);
    auto* before = region->properties.regionSequence;
    region->properties = props;
    // Both sequences' lists must follow the move, or removing the old sequence would remove a
    // region that is no longer in it. The old pointer is not null: neither addRegion nor this
    // method accepts a region without a sequence.
    if (before != props.regionSequence)
    {
        auto& list = before->regions;
        list.erase (std::remove (list.begin(), list.end(), region), list.end());
        props.regionSequence->regions.push_back (region);
    }
    sendRegionProperties (*region);
}

void ScriptedHost::moveRegion (HostPlaybackRegion* region, double newStartInPlayback)
{
    if (! owns (region))
        return reportMisuse ("moveRegion of an unknown region");
    auto props = region->properties;
    props.startInPlaybackTime = newStartInPlayback;
    updateRegion (region, props);
}

// Only instances that play the region are paused; one that has it in the editor role alone keeps
// running. The change can go over every binding, as remove() skips those without the region.
void ScriptedHost::forgetRegionInBindings (HostPlaybackRegion* region)
{
    std::vector<Binding*> affected;
    for (auto& b : bindings)
        if (Binding::holds (b->playbackRegions, region))
            affected.push_back (b.get());
    changeRenderers (affected, [&]
    {
        for (auto& b : bindings)
            b->remove (region);
    });
}

void ScriptedHost::removeRegion (HostPlaybackRegion* region)
{
    if (! owns (region))
        return reportMisuse ("removeRegion of an unknown region");
    EditScope edit (*this);
    // While the handle still exists, as the renderers need it to give the region up.
    forgetRegionInBindings (region);
    region->handle.reset();
    auto& inModification = region->modification->regions;
    inModification.erase (std::remove (inModification.begin(), inModification.end(), region), inModification.end());
    if (auto* sequence = region->properties.regionSequence)
        sequence->regions.erase (std::remove (sequence->regions.begin(), sequence->regions.end(), region), sequence->regions.end());
    forgetContentChanges (region);
    forget (regions, region);
}

ScriptedHost::Track ScriptedHost::addTrack (const juce::String& name, const juce::AudioBuffer<float>& samples,
                                            double sampleRate, int orderIndex)
{
    Track t;
    {
        EditScope edit (*this);
        t.source = addSource (name + ".wav", samples, sampleRate, false);
        t.modification = addModification (t.source);
        t.sequence = addSequence (name, orderIndex);
        // 96000 samples at 48000 Hz give 2.0 seconds. The region covers the whole source from
        // zero, with the same length in both times.
        const double seconds = samples.getNumSamples() / sampleRate;
        t.region = addRegion (t.modification, t.sequence, 0.0, seconds, 0.0, seconds);
    }
    if (t.source != nullptr)
        enableSampleAccess (t.source, true);
    return t;
}

//==============================================================================
ScriptedHost::Binding* ScriptedHost::bindingOf (const juce::AudioProcessor& processor) const
{
    for (auto& b : bindings)
        if (b->processor == &processor)
            return b.get();
    return nullptr;
}

bool ScriptedHost::isBound (const juce::AudioProcessor& processor) const
{
    return bindingOf (processor) != nullptr;
}

// An instance belongs to one document for as long as it is bound: binding it again is refused. On
// success it has no regions yet, and assignRegion gives it some.
bool ScriptedHost::bind (juce::AudioProcessor& processor, unsigned roles)
{
    if (controller == nullptr || bindingOf (processor) != nullptr)
        return false;

    juce::ARAHostModel::PlugInExtensionInstance extension;
    if (inProcess)
    {
        // allRoles tells the plug-in which roles this host knows about, and roles which of them
        // this instance takes on. An instance already bound elsewhere leaves extension invalid,
        // which is caught below.
        if (auto* ara = dynamic_cast<juce::AudioProcessorARAExtension*> (&processor))
            if (! ara->isBoundToARA())
                extension = juce::ARAHostModel::PlugInExtensionInstance (
                    ara->bindToARA (documentControllerRef(), allRoles, (ARA::ARAPlugInInstanceRoleFlags) roles));
    }
    else if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&processor))
    {
        extension = controller->bindDocumentToPluginInstance (*instance, allRoles, (ARA::ARAPlugInInstanceRoleFlags) roles);
    }

    if (! extension.isValid())
    {
        reportMisuse ("the instance could not be bound (no ARA extension, or bound already)");
        return false;
    }

    auto binding = std::make_unique<Binding>();
    binding->processor = &processor;
    binding->extension = extension;
    // A renderer whose role was not assigned may be invalid here. Binding tests that before each
    // use.
    binding->playback = extension.getPlaybackRendererInterface();
    binding->editor = extension.getEditorRendererInterface();
    bindings.push_back (std::move (binding));
    return true;
}

void ScriptedHost::assignRegion (juce::AudioProcessor& processor, HostPlaybackRegion* region, unsigned toRoles)
{
    auto* b = bindingOf (processor);
    if (b == nullptr || ! owns (region))
        return reportMisuse ("assignRegion to an unbound instance or of an unknown region");

    // Inside a bracket, so the plug-in's renderers never see their regions
    // change while they render.
    std::vector<Binding*> affected;
    // The instance is paused only if its playback renderer really gains a region; assigning one
    // again, or for the editor role alone, does not interrupt playback.
    if (b->addChangesPlayback (region, toRoles))
        affected.push_back (b);
    changeRenderers (affected, [&] { b->add (region, toRoles); });
}

void ScriptedHost::unassignRegion (juce::AudioProcessor& processor, HostPlaybackRegion* region)
{
    auto* b = bindingOf (processor);
    if (b == nullptr)
        return reportMisuse ("unassignRegion of an unbound instance");
    // The region is not checked against the document: an unknown one is simply in neither list,
    // and nothing is removed.
    std::vector<Binding*> affected;
    if (Binding::holds (b->playbackRegions, region))
        affected.push_back (b);
    changeRenderers (affected, [&] { b->remove (region); });
}

std::vector<HostPlaybackRegion*> ScriptedHost::playbackRegionsOf (const juce::AudioProcessor& processor) const
{
    const auto* b = bindingOf (processor);
    return b != nullptr ? b->playbackRegions : std::vector<HostPlaybackRegion*>();
}

void ScriptedHost::unbind (juce::AudioProcessor& processor)
{
    if (auto* b = bindingOf (processor); b != nullptr && b->prepared)
    {
        // Waits for a running job to end before the instance is released, and is let go before the
        // bracket opens.
        const std::lock_guard<std::mutex> pause (renderLock);
        releaseNow (*b);
    }
    // Erasing the binding runs its destructor, which takes its regions out of the renderers, and
    // that belongs inside a bracket.
    EditScope edit (*this);
    bindings.erase (std::remove_if (bindings.begin(), bindings.end(),
                                    [&processor] (const auto& b) { return b->processor == &processor; }),
                    bindings.end());
}

//==============================================================================
void ScriptedHost::prepareNow (Binding& b)
{
    // The caller holds renderLock. The rate and block size are set first so that the processor can
    // already ask for them in prepareToPlay.
    b.processor->setRateAndBufferSizeDetails (b.sampleRate, b.blockSize);
    b.processor->prepareToPlay (b.sampleRate, b.blockSize);
    b.prepared = true;
}

// Also called with renderLock held. It keeps the binding's rate and block size for a later
// prepareNow.
void ScriptedHost::releaseNow (Binding& b)
{
    b.processor->releaseResources();
    b.prepared = false;
}

void ScriptedHost::prepare (juce::AudioProcessor& processor, double sampleRate, int maximumBlockSize)
{
    auto* b = bindingOf (processor);
    // Written as a negated comparison so that a rate that is not a number is refused too.
    if (b == nullptr || ! (sampleRate > 0.0) || maximumBlockSize <= 0)
        return reportMisuse ("prepare of an unbound instance, or without a rate and block size");
    const std::lock_guard<std::mutex> pause (renderLock);
    // An instance prepared before is released first, so each prepareToPlay has its own
    // releaseResources.
    if (b->prepared)
        releaseNow (*b);
    b->sampleRate = sampleRate;
    b->blockSize = maximumBlockSize;
    prepareNow (*b);
}

void ScriptedHost::release (juce::AudioProcessor& processor)
{
    auto* b = bindingOf (processor);
    if (b == nullptr)
        return reportMisuse ("release of an unbound instance");
    if (! b->prepared)
        return;
    const std::lock_guard<std::mutex> pause (renderLock);
    releaseNow (*b);
}

bool ScriptedHost::isPrepared (const juce::AudioProcessor& processor) const
{
    const auto* b = bindingOf (processor);
    return b != nullptr && b->prepared;
}

// Pauses the affected instances that are prepared, makes the change in a bracket and prepares them
// again. It must not be called from a job on the audio thread when one is prepared: that thread
// already holds renderLock, which is not recursive, and would wait for itself. For the same reason
// change must not pause another prepared instance.
void ScriptedHost::changeRenderers (const std::vector<Binding*>& affected, const std::function<void()>& change)
{
    std::vector<Binding*> paused;
    // Each instance goes in once, so it is not released twice, and one that was not prepared stays
    // that way.
    for (auto* b : affected)
        if (b->prepared && std::find (paused.begin(), paused.end(), b) == paused.end())
            paused.push_back (b);

    // The host's audio thread plays no block between the release and the
    // preparation.
    std::unique_lock<std::mutex> pause (renderLock, std::defer_lock);
    // With nothing to pause the lock is not taken, and the change does not wait for the audio
    // thread.
    if (! paused.empty())
        pause.lock();
    for (auto* b : paused)
        releaseNow (*b);
    {
        EditScope edit (*this);
        change();
    }
    // With the stored rate and block size, after the bracket, so each renderer prepares with its
    // new set of regions.
    for (auto* b : paused)
        prepareNow (*b);
}

// The pointers lead into bindings and are good until an instance is unbound.
std::vector<std::pair<ScriptedHost::Binding*, unsigned>> ScriptedHost::renderersOf (const HostPlaybackRegion* region) const
{
    std::vector<std::pair<Binding*, unsigned>> where;
    for (auto& b : bindings)
        if (const auto roles = b->rolesOf (region); roles != 0)
            where.emplace_back (b.get(), roles);
    return where;
}

// Gives a new region to the instances in where, in the roles listed. All of them change in one
// pause and one bracket, so they take the region up together.
void ScriptedHost::playWhereTheOriginalPlays (HostPlaybackRegion* made, const std::vector<std::pair<Binding*, unsigned>>& where)
{
    if (made == nullptr)
        return;
    std::vector<Binding*> affected;
    for (const auto& [b, roles] : where)
        if (b->addChangesPlayback (made, roles))
            affected.push_back (b);
    changeRenderers (affected, [&]
    {
        for (const auto& [b, roles] : where)
            b->add (made, roles);
    });
}

//==============================================================================
HostPlaybackRegion* ScriptedHost::splitRegion (HostPlaybackRegion* region, double atPlaybackTime)
{
    if (! owns (region))
        return reportMisuse ("splitRegion of an unknown region"), nullptr;
    // A copy, since updateRegion below overwrites the region's properties and the right half is
    // still worked out from the whole.
    const auto whole = region->properties;
    // Strictly inside, so neither half is empty.
    if (! (atPlaybackTime > whole.startInPlaybackTime && atPlaybackTime < whole.startInPlaybackTime + whole.durationInPlaybackTime))
        return reportMisuse ("splitRegion at a time outside the region"), nullptr;

    // The modification's time runs at the region's own speed.
    const double speed = whole.durationInPlaybackTime > 0.0 ? whole.durationInModificationTime / whole.durationInPlaybackTime : 1.0;
    // For a region at 10 s lasting 4 s that plays 2 s to 4 s of its modification, speed is 0.5.
    // Split at 11 s, the left half keeps 1 s and plays 2.0 to 2.5; the right half starts at 11 s,
    // lasts 3 s and plays 2.5 to 4.0.
    const double leftInPlayback = atPlaybackTime - whole.startInPlaybackTime;
    const double leftInModification = leftInPlayback * speed;
    const auto where = renderersOf (region);

    EditScope edit (*this);
    auto left = whole;
    left.durationInPlaybackTime = leftInPlayback;
    left.durationInModificationTime = leftInModification;
    // The original becomes the left half and stays in its renderers, so just the right half has to
    // be handed out.
    updateRegion (region, left);
    auto* right = addRegion (region->modification, whole.regionSequence, atPlaybackTime,
                             whole.durationInPlaybackTime - leftInPlayback,
                             whole.startInModificationTime + leftInModification,
                             whole.durationInModificationTime - leftInModification,
                             juce::String (whole.name), whole.hasName);
    playWhereTheOriginalPlays (right, where);
    return right;
}

HostPlaybackRegion* ScriptedHost::copyRegion (HostPlaybackRegion* region, double startInPlayback)
{
    if (! owns (region))
        return reportMisuse ("copyRegion of an unknown region"), nullptr;
    // The reference stays good through addRegion: that moves pointers within regions, not the
    // regions themselves.
    const auto& p = region->properties;
    const auto where = renderersOf (region);

    EditScope edit (*this);
    // The copy shares the original's modification, so what the plug-in changes there is heard in
    // both.
    auto* copy = addRegion (region->modification, p.regionSequence, startInPlayback, p.durationInPlaybackTime,
                            p.startInModificationTime, p.durationInModificationTime, juce::String (p.name), p.hasName);
    playWhereTheOriginalPlays (copy, where);
    return copy;
}

HostPlaybackRegion* ScriptedHost::addClip (HostRegionSequence* sequence, const juce::String& name,
                                           const juce::AudioBuffer<float>& samples, double sampleRate, double startInPlayback)
{
    if (! owns (sequence) || ! (sampleRate > 0.0))
        return reportMisuse ("addClip to an unknown sequence or without a sample rate"), nullptr;

    // Where the sequence's regions play, in every role any of them has.
    std::vector<std::pair<Binding*, unsigned>> where;
    // If an instance has one region of the sequence for playback and another for the editor, it
    // ends up with one entry holding both roles. A sequence without regions gives an empty list,
    // and the clip is then assigned to no instance.
    for (auto* r : sequence->regions)
        for (const auto& [b, roles] : renderersOf (r))
        {
            // b is copied into the capture by name because C++17 does not let a lambda capture a
            // structured binding directly.
            auto it = std::find_if (where.begin(), where.end(), [b = b] (const auto& w) { return w.first == b; });
            if (it == where.end())
                where.emplace_back (b, roles);
            else
                it->second |= roles;
        }

    HostAudioSource* source = nullptr;
    HostPlaybackRegion* region = nullptr;
    {
        EditScope edit (*this);
        source = addSource (name, samples, sampleRate, false);
        const double seconds = samples.getNumSamples() / sampleRate;
        region = addRegion (addModification (source), sequence, startInPlayback, seconds, 0.0, seconds);
        playWhereTheOriginalPlays (region, where);
    }
    // After the bracket, when the region that plays the source is in place.
    if (source != nullptr)
        enableSampleAccess (source, true);
    return region;
}

//==============================================================================
DocumentArchive ScriptedHost::storeArchive (bool* ok, size_t maxBytes)
{
    // A maxBytes smaller than the archive makes the plug-in's writes fail partway, and ok then
    // carries the result the plug-in returns.
    return store (nullptr, ok, maxBytes);
}

DocumentArchive ScriptedHost::storeArchive (const StoreFilter& filter, bool* ok)
{
    return store (&filter, ok, std::numeric_limits<size_t>::max());
}

// Has the plug-in write into archive.bytes through Archiving. If that fails, the archive may hold
// the bytes written so far, so callers must go by ok and not by its size.
DocumentArchive ScriptedHost::store (const StoreFilter* filter, bool* ok, size_t maxBytes)
{
    DocumentArchive archive;
    bool result = false;
    // Set before anything can return, so every early exit counts as a failure.
    if (ok != nullptr)
        *ok = false;
    if (controller == nullptr)
        return archive;

    // The filter below points into these vectors, so they must stay alive and unchanged until the
    // plug-in has stored.
    std::vector<ARA::ARAAudioSourceRef> sourceRefs;
    std::vector<ARA::ARAAudioModificationRef> modificationRefs;
    ARA::ARAStoreObjectsFilter araFilter {};
    if (filter != nullptr)
    {
        for (const auto* s : filter->sources)
        {
            if (! owns (s))
                return reportMisuse ("storeArchive of an unknown source"), archive;
            sourceRefs.push_back (s->getPlugInRef());
        }
        for (const auto* m : filter->modifications)
        {
            if (! owns (m))
                return reportMisuse ("storeArchive of an unknown modification"), archive;
            modificationRefs.push_back (m->getPlugInRef());
        }
        araFilter = juce::makeARASizedStruct (&ARA::ARAStoreObjectsFilter::audioModificationRefs,
                                              (ARA::ARABool) filter->documentData,
                                              (ARA::ARASize) sourceRefs.size(), sourceRefs.empty() ? nullptr : sourceRefs.data(),
                                              (ARA::ARASize) modificationRefs.size(),
                                              modificationRefs.empty() ? nullptr : modificationRefs.data());
    }

    archive.archiveID = factory.get()->documentArchiveID;
    ArchiveBytes bytes;
    bytes.written = &archive.bytes;
    bytes.limit = maxBytes;
    // A null filter asks for the whole document; the address of bytes is the ref that comes back
    // to writeBytesToArchive.
    result = documentController().storeObjectsToArchive (reinterpret_cast<ARA::ARAArchiveWriterHostRef> (&bytes),
                                                         filter != nullptr ? &araFilter : nullptr);
    if (ok != nullptr)
        *ok = result;
    return archive;
}

bool ScriptedHost::restoreArchive (const DocumentArchive& archive)
{
    return restore (archive, nullptr);
}

bool ScriptedHost::restoreArchive (const DocumentArchive& archive, const RestoreFilter& filter)
{
    return restore (archive, &filter);
}

bool ScriptedHost::restoreArchive (const juce::MemoryBlock& bytes)
{
    if (controller == nullptr)
        return false;
    // Bare bytes carry no archive ID, so they are taken to be in the format this factory writes.
    return restore ({ bytes, factory.get()->documentArchiveID }, nullptr);
}

bool ScriptedHost::isCompatibleArchiveID (const std::string& id) const
{
    const auto* f = factory.get();
    if (id == f->documentArchiveID)
        return true;
    for (ARA::ARASize i = 0; i < f->compatibleDocumentArchiveIDsCount; ++i)
        if (id == f->compatibleDocumentArchiveIDs[i])
            return true;
    return false;
}

// Fills in objects that are already in the document, matched by persistent ID, so the model must
// be built before this is called. The checks come first: a refused archive opens no bracket and
// changes nothing.
bool ScriptedHost::restore (const DocumentArchive& archive, const RestoreFilter* filter)
{
    if (controller == nullptr)
        return false;
    // A host settles versions before it restores: the plug-in is handed
    // only an archive it can read.
    if (! isCompatibleArchiveID (archive.archiveID))
        return reportMisuse ("restoreArchive of an archive with the document archive ID '" + juce::String (archive.archiveID)
                             + "', which the plug-in neither writes nor names as compatible"),
               false;

    // These hold pointers into the filter's strings, which the caller keeps alive until the call
    // is over.
    std::vector<ARA::ARAPersistentID> sourceIDs, currentSourceIDs, modificationIDs, currentModificationIDs;
    ARA::ARARestoreObjectsFilter araFilter {};
    if (filter != nullptr)
    {
        // A list of current IDs is either empty, meaning the archived IDs still apply, or has one
        // entry for each archived ID. Archived a and b with current x alone is refused, because
        // the plug-in would read past the shorter list.
        if ((! filter->currentSourceIDs.empty() && filter->currentSourceIDs.size() != filter->sourceIDs.size())
            || (! filter->currentModificationIDs.empty() && filter->currentModificationIDs.size() != filter->modificationIDs.size()))
            return reportMisuse ("restoreArchive with a mapping of IDs that does not match the archived IDs"), false;
        auto pointers = [] (const std::vector<std::string>& ids, std::vector<ARA::ARAPersistentID>& out)
        {
            for (const auto& id : ids)
                out.push_back (id.c_str());
        };
        pointers (filter->sourceIDs, sourceIDs);
        pointers (filter->currentSourceIDs, currentSourceIDs);
        pointers (filter->modificationIDs, modificationIDs);
        pointers (filter->currentModificationIDs, currentModificationIDs);
        araFilter = juce::makeARASizedStruct (&ARA::ARARestoreObjectsFilter::audioModificationCurrentIDs,
                                              (ARA::ARABool) filter->documentData,
                                              (ARA::ARASize) sourceIDs.size(), pointersOrNull (sourceIDs),
                                              pointersOrNull (currentSourceIDs),
                                              (ARA::ARASize) modificationIDs.size(), pointersOrNull (modificationIDs),
                                              pointersOrNull (currentModificationIDs));
    }

    ArchiveBytes bytes;
    bytes.read = &archive.bytes;
    bytes.archiveID = archive.archiveID;
    // ARA wants objects restored inside an edit bracket. The scope outlasts the return expression,
    // so the bracket closes after the plug-in has finished.
    EditScope edit (*this);
    return documentController().restoreObjectsFromArchive (reinterpret_cast<ARA::ARAArchiveReaderHostRef> (&bytes),
                                                           filter != nullptr ? &araFilter : nullptr);
}

//==============================================================================
void ScriptedHost::recordContentChange (const void* object, bool samples)
{
    // A running total over all objects; forgetting an object's changes does not lower it.
    ++contentNotifications;
    const std::lock_guard<std::mutex> lock (changesLock);
    // The serial is raised before it is stored. If a mark of 5 was taken earlier, the next change
    // gets 6 and counts as since that mark.
    changes.push_back ({ object, ++changeSerial, samples });
}

void ScriptedHost::forgetContentChanges (const void* object)
{
    // A later object may be made at the same address.
    const std::lock_guard<std::mutex> lock (changesLock);
    changes.erase (std::remove_if (changes.begin(), changes.end(), [object] (const auto& c) { return c.object == object; }),
                   changes.end());
}

// Take the mark before the action under test and pass it to contentChangesSince afterwards.
long long ScriptedHost::contentChangeMark() const
{
    const std::lock_guard<std::mutex> lock (changesLock);
    return changeSerial;
}

// Counts an object's entries with a serial above the mark; samples is true if at least one of them
// affected the sound.
ScriptedHost::ContentChanges ScriptedHost::changesOf (const void* object, long long mark) const
{
    ContentChanges result;
    const std::lock_guard<std::mutex> lock (changesLock);
    for (const auto& c : changes)
        if (c.object == object && c.serial > mark)
        {
            ++result.notifications;
            result.samples = result.samples || c.samples;
        }
    return result;
}

ScriptedHost::ContentChanges ScriptedHost::contentChangesSince (const HostPlaybackRegion* region, long long mark) const
{
    return changesOf (region, mark);
}

ScriptedHost::ContentChanges ScriptedHost::contentChangesSince (const HostAudioModification* modification, long long mark) const
{
    return changesOf (modification, mark);
}

ScriptedHost::ContentChanges ScriptedHost::contentChangesSince (const HostAudioSource* source, long long mark) const
{
    return changesOf (source, mark);
}

std::vector<double> ScriptedHost::seekRequests() const
{
    std::lock_guard<std::mutex> lock (seekLock);
    // A copy made under the lock, so the caller can go through it while the plug-in asks for more.
    return seeks;
}

//==============================================================================
void ScriptedHost::runMessageThread (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of zero. Between tests the message loop runs for 10 ms, so a timeout may be noticed that much
// late. The unsigned difference stays right when the millisecond counter wraps.
bool ScriptedHost::runMessageThreadUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

// Blocks until fn has run. One caller at a time, since there is one job slot. fn must not call
// this itself, nor wait for something the blocked caller's thread has to do: either would wait for
// ever.
void ScriptedHost::runOnAudioThread (const std::function<void()>& fn)
{
    std::unique_lock<std::mutex> lock (audioLock);
    audioJob = fn;
    audioJobDone = false;
    audioWake.notify_all();
    // Waiting releases audioLock, which lets the audio thread pick the job up.
    audioWake.wait (lock, [this] { return audioJobDone; });
    // Drops the stored copy along with what it captured and leaves the slot empty for the next
    // job.
    audioJob = nullptr;
}
} // namespace arahost
