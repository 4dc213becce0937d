#pragma once

// A document archive as a host keeps it: the bytes a plug-in wrote and the
// document archive ID its factory gave when it wrote them. A host hands that
// ID back when it restores the bytes, and restores only an archive of its
// factory's own ID or one the factory names as compatible.

#include <juce_core/juce_core.h>

#include <string>

namespace arahost
{
struct DocumentArchive
{
    juce::MemoryBlock bytes;
    std::string archiveID;

    bool operator== (const DocumentArchive& other) const { return archiveID == other.archiveID && bytes == other.bytes; }
    bool operator!= (const DocumentArchive& other) const { return ! operator== (other); }
};
} // namespace arahost
