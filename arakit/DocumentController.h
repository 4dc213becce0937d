/*
 * Ties one document's model objects and plug-in roles to a product-made specialisation.
 * FactoryConfig builds one static ARAFactory per specialisation class, and that factory makes a
 * DocumentController first and then the specialisation, which gets a pointer back to it. The
 * controller owns the specialisation and the specialisation only points back, so the two live and
 * end together. Hooks are protected virtuals that the controller can reach as a friend, and their
 * defaults let a product override just what it needs.
 */
#pragma once

// The host-facing side of a plug-in's ARA document: the host creates one per
// document through the factory, describes its model through it (inside edit
// brackets), stores and restores archives, and binds plug-in instances to it.
// The product customises it by deriving from ARADocumentControllerSpecialisation.

#include "arakit/ARAInterfaces.h"
#include "arakit/ARARenderers.h"

#include <stdexcept>

namespace arakit
{
class ARADocumentControllerSpecialisation;

/** Thrown at a host that breaks the protocol (a test or tool bug). */
struct ProtocolError : std::logic_error
{
    using std::logic_error::logic_error;
};

class DocumentController
{
public:
    // Takes no specialisation, so getSpecialisation() returns null until setSpecialisation() has
    // run; the factory function does both before it hands the controller out.
    DocumentController (const ARAFactory* factory, const DocumentControllerHostInstance& instance);
    ~DocumentController();

    void setSpecialisation (std::unique_ptr<ARADocumentControllerSpecialisation> s);
    ARADocumentControllerSpecialisation* getSpecialisation() const noexcept { return specialisation.get(); }

    const ARAFactory* getFactory() const noexcept { return factory; }
    // Points at a member, so the pointer is good only as long as the controller itself.
    ARADocument* getDocument() noexcept { return &document; }
    AudioAccessController* getAudioAccessController() const noexcept { return hostInstance.audioAccess; }
    // Null when the host offers no transport control; ScriptedHost passes null when its
    // providePlaybackController option is off, so test the result before use.
    HostPlaybackController* getHostPlaybackController() const noexcept { return hostInstance.playbackController; }

    //==========================================================================
    // Host calls, all on the message thread.
    void beginEditing();
    void endEditing();
    // Reads a plain bool without a lock, which is enough only because the host calls stay on the
    // message thread.
    bool isEditing() const noexcept { return editing; }

    ARAAudioSource* createAudioSource (HostRef hostRef, const AudioSourceProperties& props);
    void updateAudioSourceProperties (ARAAudioSource* source, const AudioSourceProperties& props);
    void updateAudioSourceContent (ARAAudioSource* source, ARAContentUpdateScopes scopes);
    void enableAudioSourceSamplesAccess (ARAAudioSource* source, bool enable);
    void destroyAudioSource (ARAAudioSource* source);

    ARAAudioModification* createAudioModification (ARAAudioSource* source, HostRef hostRef, const AudioModificationProperties& props);
    void updateAudioModificationProperties (ARAAudioModification* modification, const AudioModificationProperties& props);
    void destroyAudioModification (ARAAudioModification* modification);

    ARARegionSequence* createRegionSequence (HostRef hostRef, const RegionSequenceProperties& props);
    void updateRegionSequenceProperties (ARARegionSequence* sequence, const RegionSequenceProperties& props);
    void destroyRegionSequence (ARARegionSequence* sequence);

    ARAPlaybackRegion* createPlaybackRegion (ARAAudioModification* modification, HostRef hostRef, const PlaybackRegionProperties& props);
    void updatePlaybackRegionProperties (ARAPlaybackRegion* region, const PlaybackRegionProperties& props);
    void destroyPlaybackRegion (ARAPlaybackRegion* region);

    // The default for maxBytes is the largest size_t, which in practice means no limit.
    bool storeObjectsToArchive (juce::MemoryBlock& archive, size_t maxBytes = std::numeric_limits<size_t>::max());
    bool restoreObjectsFromArchive (const juce::MemoryBlock& archive);

    // Plug-in instance roles (made when the host binds an instance).
    std::unique_ptr<ARAPlaybackRenderer> createPlaybackRenderer();
    std::unique_ptr<ARAEditorRenderer> createEditorRenderer();
    std::unique_ptr<ARAEditorView> createEditorView();
    void willDestroyRole (ARARegionRole* role);

    /** True while the given source is one this document holds (message thread). */
    bool holds (const ARAAudioSource* source) const;

private:
    void requireEditing (const char* what) const;
    void forgetRegionInRoles (ARAPlaybackRegion* region);

    const ARAFactory* factory;
    DocumentControllerHostInstance hostInstance;
    // Gets this while the controller is still being built. The factory and hostInstance are
    // declared above it and are already set, but the specialisation and the lists below are not,
    // so the document's constructor must not reach for them.
    ARADocument document { this };
    // Members are destroyed in reverse order of declaration, so the document is still there when
    // the specialisation goes, while the owned lists and roles below are gone before it.
    std::unique_ptr<ARADocumentControllerSpecialisation> specialisation;
    bool editing = false;
    // Raw pointers without ownership: the create functions hand the roles out as unique_ptr, so a
    // role has to leave this list before its memory is freed.
    std::vector<ARARegionRole*> roles;
    // The four lists run from parent to child, so members left at the end are freed as regions,
    // sequences, modifications and then sources. Reordering them would free parents before the
    // objects that refer to them.
    std::vector<std::unique_ptr<ARAAudioSource>> ownedSources;
    std::vector<std::unique_ptr<ARAAudioModification>> ownedModifications;
    std::vector<std::unique_ptr<ARARegionSequence>> ownedSequences;
    std::vector<std::unique_ptr<ARAPlaybackRegion>> ownedRegions;

    JUCE_DECLARE_NON_COPYABLE (DocumentController)
};

//==============================================================================
/** What the product derives from to take part in a document. The hooks keep
    neutral defaults unless overridden. */
class ARADocumentControllerSpecialisation
{
public:
    /** The fixed answers of the product's factory. */
    struct FactoryDescription
    {
        // These fields are bare pointers, so the text must outlive the description object; string
        // literals do.
        const char* plugInName;
        const char* manufacturerName;
        const char* informationURL;
        const char* version;
        const char* factoryID;
        const char* documentArchiveID;
    };

    /** Registers a specialisation class with the factory: the class provides
        `static FactoryDescription factoryDescription()`. */
    template <class Specialisation>
    struct FactoryConfig
    {
        static const ARAFactory* getFactory()
        {
            // A function-local static is built once, on the first call, even with several threads
            // calling. Later calls for the same class return the same address.
            static const ARAFactory factory = []
            {
                const auto d = Specialisation::factoryDescription();
                ARAFactory f;
                f.plugInName = d.plugInName;
                f.manufacturerName = d.manufacturerName;
                f.informationURL = d.informationURL;
                f.version = d.version;
                f.factoryID = d.factoryID;
                f.documentArchiveID = d.documentArchiveID;
                // Captures nothing: the factory arrives as self, and Specialisation is a type
                // fixed by the template.
                f.createDocumentController = [] (const ARAFactory* self, const DocumentControllerHostInstance& instance)
                {
                    auto dc = std::make_unique<DocumentController> (self, instance);
                    // The controller must exist first because the specialisation's constructor
                    // takes its pointer. Inside that constructor dc->getSpecialisation() is still
                    // null.
                    dc->setSpecialisation (std::make_unique<Specialisation> (dc.get()));
                    return dc;
                };
                return f;
            }();
            return &factory;
        }
    };

    template <class Specialisation>
    static const ARAFactory* createARAFactory() { return FactoryConfig<Specialisation>::getFactory(); }

    // Only stores the pointer. A derived class needs a constructor that takes a single
    // DocumentController pointer, since the factory calls it that way.
    explicit ARADocumentControllerSpecialisation (DocumentController* dc) : documentController (dc) {}
    virtual ~ARADocumentControllerSpecialisation() = default;

    DocumentController* getDocumentController() const noexcept { return documentController; }
    // Dereferences without a test, so a specialisation must be built with a real controller.
    ARADocument* getDocument() const noexcept { return documentController->getDocument(); }

    template <class Specialisation>
    static Specialisation* getSpecialisedDocumentController (DocumentController* dc)
    {
        // Gives null for a null controller, for one without a specialisation yet, and for one
        // whose specialisation is of another class.
        return dc != nullptr ? dynamic_cast<Specialisation*> (dc->getSpecialisation()) : nullptr;
    }

protected:
    friend class DocumentController;

    virtual void willBeginEditing (ARADocument*) {}
    virtual void didEndEditing (ARADocument*) {}
    // The default reports success without reading the stream, and the store default below reports
    // success without writing a byte.
    virtual bool doRestoreObjectsFromStream (ARAInputStream&, const RestoreObjectsFilter*) { return true; }
    virtual bool doStoreObjectsToStream (ARAOutputStream&, const StoreObjectsFilter*) { return true; }
    // This and the other doCreate hooks return a fresh heap object with no owner, so the caller
    // has to take it over.
    virtual ARAPlaybackRenderer* doCreatePlaybackRenderer() { return new ARAPlaybackRenderer (documentController); }
    virtual ARAEditorRenderer* doCreateEditorRenderer() { return new ARAEditorRenderer (documentController); }
    virtual ARAEditorView* doCreateEditorView() { return new ARAEditorView (documentController); }
    virtual ARAAudioSource* doCreateAudioSource (ARADocument* document, HostRef hostRef) { return new ARAAudioSource (document, hostRef); }
    virtual void didEnableAudioSourceSamplesAccess (ARAAudioSource*, bool) {}
    virtual void doUpdateAudioSourceContent (ARAAudioSource*, ARAContentUpdateScopes) {}
    virtual void willDestroyAudioSource (ARAAudioSource*) {}
    virtual void didUpdatePlaybackRegionProperties (ARAPlaybackRegion*) {}
    virtual void willDestroyPlaybackRegion (ARAPlaybackRegion*) {}

private:
    // Not owned: the controller owns this object, so deleting it here would free it twice.
    DocumentController* documentController;
};
} // namespace arakit
