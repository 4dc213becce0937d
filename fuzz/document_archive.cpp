// The document archive a host hands back when it opens a project.
#include "FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = fuzzsupport::host();
    const juce::MemoryBlock archive (data, size);
    if (! h.restoreArchive (archive))
        return 0;

    // A restored archive stores again and that restores too.
    bool stored = false;
    const auto again = h.storeArchive (&stored);
    if (! stored || ! h.restoreArchive (again))
    {
        fprintf (stderr, "stored %d, %d bytes:", (int) stored, (int) again.bytes.getSize());
        for (size_t i = 0; i < again.bytes.getSize(); ++i)
            fprintf (stderr, " %02x", (unsigned) (uint8_t) static_cast<const char*> (again.bytes.getData())[i]);
        fprintf (stderr, "\n");
        std::abort();
    }
    return 0;
}
