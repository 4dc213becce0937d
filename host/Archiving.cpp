// The host's archiving controller and its archives: storing the document
// (or the objects a filter names) through the plug-in, keeping the archive's
// document archive ID, and restoring only archives the factory can read.

#include "host/ScriptedHost.h"

#include <cstring>

namespace arahost
{
namespace
{
const ARA::ARAPersistentID* pointersOrNull (const std::vector<ARA::ARAPersistentID>& list)
{
    // The pointer is null exactly when the count is 0. For the lists of current IDs, null tells
    // the plug-in that the archived IDs apply unchanged.
    return list.empty() ? nullptr : list.data();
}
} // namespace

/** The bytes of one archive being written or read. */
struct ScriptedHost::ArchiveBytes
{
    // Storing sets only this pointer and restoring sets only the next one, so a callback of the
    // wrong direction finds null and refuses. Neither block is owned here.
    juce::MemoryBlock* written = nullptr;
    const juce::MemoryBlock* read = nullptr;
    // The largest size the written archive may reach; by default there is no limit.
    size_t limit = std::numeric_limits<size_t>::max();
    std::string archiveID;
};

// Holds no state of its own. The host reference passed through the plug-in is the address of an
// ArchiveBytes local to store or restore, so it is valid only until that call returns.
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
        // Comparing with the remaining bytes avoids position + length, which could wrap around.
        // With 100 bytes and position 90, a length of 10 passes and 11 is refused.
        if (position > bytes->read->getSize() || length > bytes->read->getSize() - position)
        {
            // The plug-in was told the size: reading past it is its error.
            reportApiViolation (ARA::kARAAssertInvalidArgument, ref, "readBytesFromArchive past the archive's end");
            return false;
        }
        // An empty read skips memcpy, whose pointers must be valid even for a length of zero.
        if (length > 0)
            std::memcpy (buffer, static_cast<const char*> (bytes->read->getData()) + position, length);
        return true;
    }

    bool writeBytesToArchive (ARA::ARAArchiveWriterHostRef ref, ARA::ARASize position, ARA::ARASize length,
                              const ARA::ARAByte buffer[]) noexcept override
    {
        auto* bytes = reinterpret_cast<ArchiveBytes*> (ref);
        if (bytes == nullptr || bytes->written == nullptr || position > bytes->limit || length > bytes->limit - position)
            return false;
        try
        {
            // The block only grows, so the plug-in may go back and overwrite earlier bytes without
            // losing later ones. Writing beyond the current end leaves a gap filled with zeros.
            if (bytes->written->getSize() < position + length)
                bytes->written->setSize (position + length, true);
        }
        catch (...)
        {
            // The method is noexcept, so an exception escaping from the allocation would end the
            // process. It becomes a failed write instead.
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
        // The pointer leads into the string held by ArchiveBytes, which outlives the plug-in's
        // restore call.
        return bytes != nullptr ? bytes->archiveID.c_str() : "";
    }
};

std::unique_ptr<ARA::Host::ArchivingControllerInterface> ScriptedHost::makeArchiving()
{
    return std::make_unique<Archiving>();
}

DocumentArchive ScriptedHost::storeArchive (bool* ok, size_t maxBytes)
{
    return store (nullptr, ok, maxBytes);
}

DocumentArchive ScriptedHost::storeArchive (const StoreFilter& filter, bool* ok)
{
    return store (&filter, ok, std::numeric_limits<size_t>::max());
}

// Both public overloads end here; a null filter stores the whole document. When the plug-in
// reports failure, the returned archive may still hold whatever was written before it, so callers
// have to look at ok.
DocumentArchive ScriptedHost::store (const StoreFilter* filter, bool* ok, size_t maxBytes)
{
    DocumentArchive archive;
    bool result = false;
    // Cleared up front, so that each early return below counts as a failure.
    if (ok != nullptr)
        *ok = false;
    if (controller == nullptr)
        return archive;

    // Declared outside the if because araFilter keeps raw pointers into these vectors, which must
    // last until the plug-in has been called.
    std::vector<ARA::ARAAudioSourceRef> sourceRefs;
    std::vector<ARA::ARAAudioModificationRef> modificationRefs;
    ARA::ARAStoreObjectsFilter araFilter {};
    if (filter != nullptr)
    {
        for (const auto* s : filter->sources)
        {
            // Ownership is checked before the object is asked for its plug-in reference. The comma
            // expression reports the misuse, then returns the still empty archive.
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
    // The plug-in calls writeBytesToArchive during this call, filling archive.bytes through the
    // reference to the local.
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
    // Bare bytes carry no ID, so they are labelled with the one the factory writes now, which
    // passes the compatibility check.
    return restore ({ bytes, factory.get()->documentArchiveID }, nullptr);
}

bool ScriptedHost::isCompatibleArchiveID (const std::string& id) const
{
    const auto* f = factory.get();
    // Compares the text of the IDs, as one side is a std::string, not the addresses.
    if (id == f->documentArchiveID)
        return true;
    for (ARA::ARASize i = 0; i < f->compatibleDocumentArchiveIDsCount; ++i)
        if (id == f->compatibleDocumentArchiveIDs[i])
            return true;
    return false;
}

// Without a controller it fails silently, while an unreadable archive ID or a mismatched mapping
// is also reported as misuse. All three return before an edit begins, leaving the document
// untouched.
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

    std::vector<ARA::ARAPersistentID> sourceIDs, currentSourceIDs, modificationIDs, currentModificationIDs;
    ARA::ARARestoreObjectsFilter araFilter {};
    if (filter != nullptr)
    {
        // Current IDs pair with archived ones by index, and the plug-in gets one count for both
        // lists. Two archived IDs with one current ID would make it read past the shorter list; an
        // empty current list means no mapping.
        if ((! filter->currentSourceIDs.empty() && filter->currentSourceIDs.size() != filter->sourceIDs.size())
            || (! filter->currentModificationIDs.empty() && filter->currentModificationIDs.size() != filter->modificationIDs.size()))
            return reportMisuse ("restoreArchive with a mapping of IDs that does not match the archived IDs"), false;
        auto pointers = [] (const std::vector<std::string>& ids, std::vector<ARA::ARAPersistentID>& out)
        {
            // Only pointers are collected: the strings stay in the caller's filter, which lasts
            // through the call.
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
    // ARA allows restoring only while the document is being edited. Being declared after bytes,
    // the scope ends before they are destroyed, and only after the plug-in has given its result.
    EditScope edit (*this);
    return documentController().restoreObjectsFromArchive (reinterpret_cast<ARA::ARAArchiveReaderHostRef> (&bytes),
                                                           filter != nullptr ? &araFilter : nullptr);
}
} // namespace arahost
