#pragma once

// A scripted ARA host for tests and tools: it creates a document controller
// through a plug-in's factory, describes a document to it inside edit
// brackets, serves the sources' samples, binds plug-in instances with roles,
// stores and restores archives, records playhead requests, and drives the
// message thread and an audio thread. It behaves as a real host does: the
// model changes only inside edit brackets, a destroyed source is gone for
// every reader, and renderers run on a thread other than the message thread.

#include "arakit/AudioProcessorARAExtension.h"
#include "arakit/DocumentController.h"
#include "arakit/host/AudioFileRead.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace arakit
{
class ScriptedHost : private AudioAccessController, private HostPlaybackController
{
public:
    struct Options
    {
        bool providePlaybackController = true;
    };

    /** One host track made by addTrack: source, modification, sequence and a
        region over the whole source. */
    struct Track
    {
        ARAAudioSource* source = nullptr;
        ARAAudioModification* modification = nullptr;
        ARARegionSequence* sequence = nullptr;
        ARAPlaybackRegion* region = nullptr;
    };

    explicit ScriptedHost (const ARAFactory* factory) : ScriptedHost (factory, Options()) {}
    ScriptedHost (const ARAFactory* factory, Options options);
    ~ScriptedHost() override;

    DocumentController& documentController() { return *controller; }
    template <class Specialisation>
    Specialisation* specialisation() const
    {
        return ARADocumentControllerSpecialisation::getSpecialisedDocumentController<Specialisation> (controller.get());
    }

    /** Destroys every model object (as a host closing its document does) and
        then the document controller. Bound instances are unbound first. */
    void destroyDocumentController();
    bool hasDocumentController() const { return controller != nullptr; }

    //==========================================================================
    // Edit brackets.
    void beginEditing();
    void endEditing();
    bool isEditing() const;

    /** Opens a bracket for its lifetime unless one is open already. */
    struct EditScope
    {
        explicit EditScope (ScriptedHost& h) : host (h), opened (! h.isEditing()) { if (opened) host.beginEditing(); }
        ~EditScope() { if (opened && host.hasDocumentController() && host.isEditing()) host.endEditing(); }
        ScriptedHost& host;
        bool opened;
        JUCE_DECLARE_NON_COPYABLE (EditScope)
    };

    //==========================================================================
    // Audio sources. Samples come from memory or from any file JUCE reads.
    ARAAudioSource* addSource (const juce::String& name, const juce::AudioBuffer<float>& samples, double sampleRate,
                               bool enableAccess = true);
    /** A source that takes the samples over instead of copying them. */
    ARAAudioSource* adoptSource (const juce::String& name, juce::AudioBuffer<float>&& samples, double sampleRate,
                                 bool enableAccess = true);
    /** Fails (null, error filled) when the file cannot be read as audio. The
        source holds the audio the file really holds; `lengths` tells whether
        that is less than its header promises (see AudioFileRead.h). */
    ARAAudioSource* addSourceFromFile (const juce::File& file, juce::String* error = nullptr, bool enableAccess = true,
                                       AudioFileLengths* lengths = nullptr);
    /** A source without a name. */
    ARAAudioSource* addUnnamedSource (const juce::AudioBuffer<float>& samples, double sampleRate, bool enableAccess = true);

    /** Replaces a source's samples: disables access, updates its properties,
        signals the content change and enables access again. */
    void replaceSamples (ARAAudioSource* source, const juce::AudioBuffer<float>& samples, double sampleRate);
    void renameSource (ARAAudioSource* source, const juce::String& name);
    void enableSampleAccess (ARAAudioSource* source, bool enable);
    void signalContentChanged (ARAAudioSource* source, juce::uint32 flags = 0);
    /** Makes every read of the source fail (a host whose disk stalls). */
    void setReadFailure (ARAAudioSource* source, bool fail);
    /** Removes a source with all its modifications and regions. */
    void removeSource (ARAAudioSource* source);

    ARAAudioModification* addModification (ARAAudioSource* source, const juce::String& name = {});
    void removeModification (ARAAudioModification* modification);

    ARARegionSequence* addSequence (const juce::String& name, int orderIndex, bool hasName = true);
    void updateSequence (ARARegionSequence* sequence, const juce::String& name, int orderIndex, bool hasName = true);
    void removeSequence (ARARegionSequence* sequence);

    ARAPlaybackRegion* addRegion (ARAAudioModification* modification, ARARegionSequence* sequence,
                                  double startInPlayback, double durationInPlayback,
                                  double startInModification, double durationInModification,
                                  const juce::String& name = {}, bool hasName = true);
    void updateRegion (ARAPlaybackRegion* region, const PlaybackRegionProperties& props);
    void moveRegion (ARAPlaybackRegion* region, double newStartInPlayback);
    void removeRegion (ARAPlaybackRegion* region);

    /** One track over a whole in-memory source, access enabled. */
    Track addTrack (const juce::String& name, const juce::AudioBuffer<float>& samples, double sampleRate, int orderIndex);

    //==========================================================================
    // Plug-in instances.
    /** Binds an instance (which must derive from AudioProcessorARAExtension). */
    bool bind (juce::AudioProcessor& processor, unsigned roles = AudioProcessorARAExtension::playbackRendererRole
                                                               | AudioProcessorARAExtension::editorViewRole);
    /** Gives a region to the instance's playback (and editor) renderer. */
    void assignRegion (juce::AudioProcessor& processor, ARAPlaybackRegion* region);
    void unassignRegion (juce::AudioProcessor& processor, ARAPlaybackRegion* region);
    void unbind (juce::AudioProcessor& processor);

    //==========================================================================
    // Archives.
    juce::MemoryBlock storeArchive (bool* ok = nullptr, size_t maxBytes = std::numeric_limits<size_t>::max());
    /** Restores inside an edit bracket (opened when none is open). */
    bool restoreArchive (const juce::MemoryBlock& archive);

    //==========================================================================
    // Playhead requests the plug-in made.
    std::vector<double> seekRequests() const;

    //==========================================================================
    // Threads.
    /** Runs the message loop for about the given time (timers, async updates). */
    static void runMessageThread (int milliseconds);
    /** Runs the message loop until the predicate holds or the timeout passes. */
    static bool runMessageThreadUntil (const std::function<bool()>& done, int timeoutMs);
    /** Runs the function on the host's audio thread and waits for it. */
    void runOnAudioThread (const std::function<void()>& fn);

private:
    struct SourceData
    {
        juce::AudioBuffer<float> samples;
    };
    struct SourceEntry
    {
        std::atomic<const SourceData*> data { nullptr };
        std::atomic<bool> failReads { false };
    };

    bool readAudioSamples (HostRef source, long long startSample, int numSamples,
                           float* const* channels, int numChannels) override;
    void requestSetPlaybackPosition (double seconds) override;

    ARAAudioSource* createSource (const juce::String& name, bool hasName, juce::AudioBuffer<float> samples,
                                  double sampleRate, bool enableAccess);
    const SourceData* keepData (juce::AudioBuffer<float> samples);
    AudioProcessorARAExtension& extensionOf (juce::AudioProcessor& processor);

    Options options;
    std::unique_ptr<DocumentController> controller;

    // Source data is never freed while the host lives, so a reader on another
    // thread can never see it vanish; replacing samples swaps a pointer.
    std::mutex dataLock;
    std::vector<std::unique_ptr<SourceData>> allData;
    std::vector<std::unique_ptr<SourceEntry>> entries;
    int nextId = 1;

    std::vector<AudioProcessorARAExtension*> boundInstances;

    mutable std::mutex seekLock;
    std::vector<double> seeks;

    // Audio thread.
    std::thread audioThread;
    std::mutex audioLock;
    std::condition_variable audioWake;
    std::function<void()> audioJob;
    bool audioJobDone = false;
    bool audioQuit = false;
};
} // namespace arakit
