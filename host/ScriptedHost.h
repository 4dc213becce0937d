#pragma once

// A scripted ARA host for tests, the command-line tool and the app. It speaks
// the real ARA host API: it makes a document controller through a plug-in's
// ARA factory (one made in this process, or one from a plug-in module loaded
// from disk), describes its document through the controller's interface
// inside edit brackets, serves the audio sources' samples through its audio
// access controller, stores and restores archives through its archiving
// controller, takes the plug-in's playback requests, binds plug-in instances
// with roles and gives their renderers playback regions. It behaves as a real
// host does: the model changes only inside edit brackets, a removed source is
// gone for every reader, and renderers run on a thread other than the
// message thread.
//
// Nothing here throws into the plug-in or out of a host call made by the
// plug-in: a call of the host's user that breaks the protocol is logged (to
// standard error) and ignored; a call of the plug-in's that breaks ARA's rules
// is reported as an API violation (see ApiValidation.h) and answered safely.
//
// This header must be one file: ScriptedHost is the one class callers use, a
// class cannot be declared in pieces, and its public interface with the
// documentation of each call is most of its length. What can stand apart
// does: the model objects (HostModel.h), the samples the sources are read
// from (SampleStore.h), the record of content changes (ContentChangeRecord.h)
// and the audio thread (AudioThread.h). The implementation is split by ARA's
// roles:
//   ScriptedHost.cpp   the document controller: made, closed, edit brackets
//   ModelEdits.cpp     sources, modifications, sequences, regions, tracks
//   DawEdits.cpp       a DAW user's edits: split, copy, clip
//   AudioAccess.cpp    the audio access controller, its readers
//   Archiving.cpp      the archiving controller, storing and restoring
//   ModelUpdates.cpp   the model update controller, content changes
//   Playback.cpp       the playback controller: the plug-in's requests
//   Binding.cpp/.h     bound instances and their renderers' regions
//   Rendering.cpp      preparing and releasing instances, the audio thread
//   HostCall.cpp/.h    which host call a thread is in: ARA's rules checked

#include "host/ApiValidation.h"
#include "host/AudioFileRead.h"
#include "host/AudioThread.h"
#include "host/ContentChangeRecord.h"
#include "host/DocumentArchive.h"
#include "host/HostModel.h"
#include "host/SampleStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace arahost
{
//==============================================================================
class ScriptedHost : private juce::Timer
{
public:
    /** The roles a bound instance can be given. */
    enum Role : unsigned
    {
        playbackRendererRole = ARA::kARAPlaybackRendererRole,
        editorRendererRole = ARA::kARAEditorRendererRole,
        editorViewRole = ARA::kARAEditorViewRole,
        allRoles = playbackRendererRole | editorRendererRole | editorViewRole
    };

    struct Options
    {
        bool providePlaybackController = true;
        juce::String documentName { "Hushling" };
        /** Reports every audio reader the plug-in creates or destroys outside
            the calls ARA allows it in: that source's management calls
            (create, update properties or content, enable access, deactivate,
            destroy) and endEditing. */
        bool checkReaderCalls = true;
    };

    /** One host track made by addTrack: source, modification, sequence and a
        region over the whole source. */
    struct Track
    {
        HostAudioSource* source = nullptr;
        HostAudioModification* modification = nullptr;
        HostRegionSequence* sequence = nullptr;
        HostPlaybackRegion* region = nullptr;
    };

    /** A host over a factory made in this process (the plug-in linked in). */
    explicit ScriptedHost (const ARA::ARAFactory* factory) : ScriptedHost (factory, Options()) {}
    ScriptedHost (const ARA::ARAFactory* factory, Options options);
    /** A host over the factory of a plug-in module, as createARAFactoryAsync
        gives it. */
    ScriptedHost (juce::ARAFactoryWrapper factory, Options options);
    ~ScriptedHost();

    /** False when the factory would not make a document controller. */
    bool isValid() const noexcept { return controller != nullptr; }

    const ARA::ARAFactory* getFactory() const noexcept { return factory.get(); }
    ARA::Host::DocumentController& documentController() { return controller->getDocumentController(); }
    ARA::ARADocumentControllerRef documentControllerRef() const;
    /** True when the document controller lives in this process (tests and
        tools may then look inside it with `specialisation`). */
    bool isInProcess() const noexcept { return inProcess; }

    /** For a document controller made in this process: the plug-in's JUCE
        specialisation of it, null otherwise. */
    template <class Specialisation>
    Specialisation* specialisation() const
    {
        if (! inProcess || controller == nullptr)
            return nullptr;
        auto* dc = reinterpret_cast<ARA::PlugIn::DocumentController*> (documentControllerRef());
        return dc != nullptr ? dynamic_cast<Specialisation*> (juce::ARADocumentControllerSpecialisation::getSpecialisedDocumentController (dc))
                             : nullptr;
    }

    /** Takes every region from the bound instances' renderers, destroys every
        model object (as a host closing its document does) and then the
        document controller. */
    void destroyDocumentController();
    bool hasDocumentController() const { return controller != nullptr; }

    //==========================================================================
    // Edit brackets.
    void beginEditing();
    void endEditing();
    bool isEditing() const noexcept { return editing; }

    /** Opens a bracket for its lifetime unless one is open already. */
    struct EditScope
    {
        explicit EditScope (ScriptedHost& h) : host (h), opened (h.hasDocumentController() && ! h.isEditing()) { if (opened) host.beginEditing(); }
        ~EditScope() { if (opened && host.hasDocumentController() && host.isEditing()) host.endEditing(); }
        ScriptedHost& host;
        bool opened;
        JUCE_DECLARE_NON_COPYABLE (EditScope)
    };

    //==========================================================================
    // Audio sources. Samples come from memory or from any file JUCE reads.
    HostAudioSource* addSource (const juce::String& name, const juce::AudioBuffer<float>& samples, double sampleRate,
                                bool enableAccess = true);
    /** A source that takes the samples over instead of copying them. */
    HostAudioSource* adoptSource (const juce::String& name, StoredAudio&& samples, double sampleRate,
                                  bool enableAccess = true);
    /** Fails (null, error filled) when the file cannot be read as audio. The
        source holds the audio the file really holds; `lengths` tells whether
        that is less than its header promises (see AudioFileRead.h). */
    HostAudioSource* addSourceFromFile (const juce::File& file, juce::String* error = nullptr, bool enableAccess = true,
                                        AudioFileLengths* lengths = nullptr);
    /** A source without a name. */
    HostAudioSource* addUnnamedSource (const juce::AudioBuffer<float>& samples, double sampleRate, bool enableAccess = true);

    /** Replaces a source's samples: disables access, updates its properties,
        signals the content change and enables access again. */
    void replaceSamples (HostAudioSource* source, const juce::AudioBuffer<float>& samples, double sampleRate);
    void renameSource (HostAudioSource* source, const juce::String& name);
    void enableSampleAccess (HostAudioSource* source, bool enable);
    /** Tells the plug-in the source's content changed; flags are ARA's
        content update flags (0: the samples changed). */
    void signalContentChanged (HostAudioSource* source, juce::uint32 flags = 0);
    /** Gives a source another persistent ID and tells the plug-in. IDs are
        unique within a document: one another source has is refused (false). */
    bool setPersistentID (HostAudioSource* source, const juce::String& persistentID);
    /** Makes every read of the source fail (a host whose disk stalls). */
    void setReadFailure (HostAudioSource* source, bool fail);
    /** Tells the observer of every read of the source from now on; null
        stops it, and returns once no read is telling it any more. */
    void observeReads (HostAudioSource* source, ReadObserver* observer);
    /** Removes a source with all its modifications and regions. */
    void removeSource (HostAudioSource* source);

    HostAudioModification* addModification (HostAudioSource* source, const juce::String& name = {});
    /** As for sources: unique among the document's modifications. */
    bool setPersistentID (HostAudioModification* modification, const juce::String& persistentID);
    void removeModification (HostAudioModification* modification);

    HostRegionSequence* addSequence (const juce::String& name, int orderIndex, bool hasName = true);
    void updateSequence (HostRegionSequence* sequence, const juce::String& name, int orderIndex, bool hasName = true);
    /** A track renamed by the user: the new name, the same order. */
    void renameSequence (HostRegionSequence* sequence, const juce::String& name);
    void removeSequence (HostRegionSequence* sequence);

    HostPlaybackRegion* addRegion (HostAudioModification* modification, HostRegionSequence* sequence,
                                   double startInPlayback, double durationInPlayback,
                                   double startInModification, double durationInModification,
                                   const juce::String& name = {}, bool hasName = true);
    void updateRegion (HostPlaybackRegion* region, const PlaybackRegionProperties& props);
    void moveRegion (HostPlaybackRegion* region, double newStartInPlayback);
    /** Removes the region, from the renderers that have it first. */
    void removeRegion (HostPlaybackRegion* region);

    /** One track over a whole in-memory source, access enabled. */
    Track addTrack (const juce::String& name, const juce::AudioBuffer<float>& samples, double sampleRate, int orderIndex);

    //==========================================================================
    // A DAW user's edits. Each is one edit bracket (or part of the one open),
    // and a region it makes is played where its track's regions are: every
    // bound renderer that has the region it came from (for a clip: any region
    // of its sequence) gets it, in the same roles.

    /** Cuts a region at a playback time strictly inside it, as a DAW splits a
        clip: the region keeps its start and ends there; the returned new one
        plays the rest, from the matching place in the modification, on the
        same sequence and with the same name. Null (and nothing changes) for a
        time outside the region. */
    HostPlaybackRegion* splitRegion (HostPlaybackRegion* region, double atPlaybackTime);
    /** A copy of a region starting elsewhere on its sequence: the same range
        of the same modification. */
    HostPlaybackRegion* copyRegion (HostPlaybackRegion* region, double startInPlayback);
    /** A clip of other audio on a sequence (a comped take, an imported file):
        a new source with its samples (access enabled), a modification of it
        and one region over all of it from the playback start. */
    HostPlaybackRegion* addClip (HostRegionSequence* sequence, const juce::String& name,
                                 const juce::AudioBuffer<float>& samples, double sampleRate, double startInPlayback);

    //==========================================================================
    // Plug-in instances. An instance made in this process is bound through
    // its ARA extension; one of a loaded plug-in module through the module's
    // ARA entry point. Either way the host then reaches its roles only
    // through ARA's interfaces.
    bool bind (juce::AudioProcessor& processor, unsigned roles = playbackRendererRole | editorViewRole);
    /** Gives a region to the instance's playback and editor renderers (those
        of `toRoles` that it has), inside an edit bracket. ARA lets a
        renderer's regions change only while its instance is not prepared: an
        instance prepared through `prepare` is released first and prepared
        again after, with the same settings, as a DAW does. */
    void assignRegion (juce::AudioProcessor& processor, HostPlaybackRegion* region,
                       unsigned toRoles = playbackRendererRole | editorRendererRole);
    void unassignRegion (juce::AudioProcessor& processor, HostPlaybackRegion* region);
    /** The regions the instance's playback renderer has, in the order given. */
    std::vector<HostPlaybackRegion*> playbackRegionsOf (const juce::AudioProcessor& processor) const;
    /** Takes the instance's regions back (releasing it first when it is
        prepared) and forgets it (ARA has no unbinding: an instance stays bound
        until it is destroyed). */
    void unbind (juce::AudioProcessor& processor);
    bool isBound (const juce::AudioProcessor& processor) const;

    /** Prepares a bound instance to play, as a DAW does when it starts the
        instance's processing: its rate and block size, then prepareToPlay
        (the instance's own processing precision and non-realtime flag stand).
        The host keeps the settings for preparing it again around a change of
        its regions; blocks played with runOnAudioThread wait meanwhile, and
        an instance played on a thread of the caller's must be stopped first,
        as for any release. */
    void prepare (juce::AudioProcessor& processor, double sampleRate, int maximumBlockSize);
    /** Ends a `prepare` (releaseResources). */
    void release (juce::AudioProcessor& processor);
    bool isPrepared (const juce::AudioProcessor& processor) const;

    //==========================================================================
    // Archives. A stored archive keeps the document archive ID of the
    // factory that wrote it; a restore hands that ID to the plug-in and
    // refuses (false, reported) an archive whose ID the factory does not
    // name as its own or compatible.

    /** What to store: ARA's partial persistence (ARAStoreObjectsFilter). */
    struct StoreFilter
    {
        bool documentData = true;
        std::vector<const HostAudioSource*> sources;
        std::vector<const HostAudioModification*> modifications;
    };

    /** What to restore (ARARestoreObjectsFilter): archived objects by their
        persistent IDs in the archive, optionally mapped to the IDs of this
        document's objects (one for each, in the same order), as when a track
        is imported from another document. */
    struct RestoreFilter
    {
        bool documentData = true;
        std::vector<std::string> sourceIDs, modificationIDs;
        std::vector<std::string> currentSourceIDs, currentModificationIDs; // empty: the same IDs
    };

    DocumentArchive storeArchive (bool* ok = nullptr, size_t maxBytes = std::numeric_limits<size_t>::max());
    DocumentArchive storeArchive (const StoreFilter& filter, bool* ok = nullptr);
    /** Restores inside an edit bracket (opened when none is open): restores
        made inside one EditScope bring back a document stored in slices. */
    bool restoreArchive (const DocumentArchive& archive);
    bool restoreArchive (const DocumentArchive& archive, const RestoreFilter& filter);
    /** Bytes in the format the factory writes now (made by a test, a fuzzer):
        restored as an archive of the factory's own ID. */
    bool restoreArchive (const juce::MemoryBlock& bytes);

    //==========================================================================
    // What the plug-in asked of the host.
    std::vector<double> seekRequests() const;
    /** Called on the thread of the request (the plug-in's message thread). */
    std::function<void (double seconds)> onSeekRequest;
    std::function<void()> onStartRequest, onStopRequest;
    /** Content changes the plug-in announced (audio sources, modifications,
        playback regions). The plug-in sends what it queued when the host
        asks for model updates, which the host does on the message thread
        every 50 ms outside edit brackets. */
    int contentChangeNotifications() const noexcept { return contentRecord.notifications(); }
    /** Asks for model updates now (outside edit brackets), as the timer does. */
    void requestModelUpdates();

    /** A point in the record of content changes, for the questions below. */
    long long contentChangeMark() const;
    /** What the plug-in told the host of one object after a mark. */
    using ContentChanges = arahost::ContentChanges;
    ContentChanges contentChangesSince (const HostPlaybackRegion* region, long long mark) const;
    ContentChanges contentChangesSince (const HostAudioModification* modification, long long mark) const;
    ContentChanges contentChangesSince (const HostAudioSource* source, long long mark) const;

    //==========================================================================
    // Threads.
    /** Runs the message loop for about the given time (timers, async updates). */
    static void runMessageThread (int milliseconds);
    /** Runs the message loop until the predicate holds or the timeout passes. */
    static bool runMessageThreadUntil (const std::function<bool()>& done, int timeoutMs);
    /** Runs the function on the host's audio thread and waits for it. */
    void runOnAudioThread (const std::function<void()>& fn);

    /** A host call that breaks the protocol: it is reported here and ignored. */
    static void reportMisuse (const juce::String& what);

private:
    class AudioAccess;
    class Archiving;
    class ModelUpdates;
    class Playback;
    struct Reader;
    struct ArchiveBytes;
    struct Binding;
    struct HostCall;

    // The controllers the plug-in calls back, each made in its own file.
    std::unique_ptr<ARA::Host::AudioAccessControllerInterface> makeAudioAccess();
    std::unique_ptr<ARA::Host::ArchivingControllerInterface> makeArchiving();
    std::unique_ptr<ARA::Host::ModelUpdateControllerInterface> makeModelUpdates();
    std::unique_ptr<ARA::Host::PlaybackControllerInterface> makePlayback();

    void start();
    void timerCallback() override;
    HostAudioSource* createSource (const juce::String& name, bool hasName, StoredAudio samples,
                                   double sampleRate, bool enableAccess);
    void sendSourceProperties (HostAudioSource& source);
    void sendModificationProperties (HostAudioModification& modification);
    /** Persistent IDs are unique among the document's objects of a kind. */
    template <class T, class Send>
    bool changePersistentID (const std::vector<std::unique_ptr<T>>& all, T* object, const juce::String& persistentID, Send&& send);
    void sendRegionProperties (HostPlaybackRegion& region);
    Binding* bindingOf (const juce::AudioProcessor& processor) const;
    void prepareNow (Binding& binding);
    void releaseNow (Binding& binding);
    /** Runs a change of renderers' regions while none of the affected
        instances is prepared (see assignRegion). */
    void changeRenderers (const std::vector<Binding*>& affected, const std::function<void()>& change);
    void playWhereTheOriginalPlays (HostPlaybackRegion* made, const std::vector<std::pair<Binding*, unsigned>>& where);
    std::vector<std::pair<Binding*, unsigned>> renderersOf (const HostPlaybackRegion* region) const;
    void forgetRegionInBindings (HostPlaybackRegion* region);
    DocumentArchive store (const StoreFilter* filter, bool* ok, size_t maxBytes);
    bool restore (const DocumentArchive& archive, const RestoreFilter* filter);
    bool isCompatibleArchiveID (const std::string& id) const;
    bool owns (const HostAudioSource* s) const { return holds (sources, s); }
    bool owns (const HostAudioModification* m) const { return holds (modifications, m); }
    bool owns (const HostRegionSequence* s) const { return holds (sequences, s); }
    bool owns (const HostPlaybackRegion* r) const { return holds (regions, r); }

    template <class T>
    static bool holds (const std::vector<std::unique_ptr<T>>& list, const T* object)
    {
        return std::any_of (list.begin(), list.end(), [object] (const auto& p) { return p.get() == object; });
    }

    template <class T>
    static void forget (std::vector<std::unique_ptr<T>>& list, const T* object)
    {
        list.erase (std::remove_if (list.begin(), list.end(), [object] (const auto& p) { return p.get() == object; }), list.end());
    }

    Options options;
    juce::ARAFactoryWrapper factory;
    bool inProcess = false;
    std::unique_ptr<juce::ARAHostDocumentController> controller;
    std::unique_ptr<juce::ARAHostModel::MusicalContext> musicalContext;
    std::unique_ptr<juce::ARAEditGuard> openBracket;
    bool editing = false;
    int nextId = 1;

    std::vector<std::unique_ptr<HostAudioSource>> sources;
    std::vector<std::unique_ptr<HostAudioModification>> modifications;
    std::vector<std::unique_ptr<HostRegionSequence>> sequences;
    std::vector<std::unique_ptr<HostPlaybackRegion>> regions;
    std::vector<std::unique_ptr<Binding>> bindings;

    // Samples live as long as the host; a reader on another thread may still
    // hold an entry after its source is gone, and then it only fails.
    SampleStore sampleStore;

    mutable std::mutex seekLock;
    std::vector<double> seeks;
    ContentChangeRecord contentRecord;

    // Each job on the audio thread holds its render lock while it runs; the
    // host holds it while a prepared instance is released to change its
    // regions.
    AudioThread audioThread;

    JUCE_DECLARE_NON_COPYABLE (ScriptedHost)
};
} // namespace arahost
