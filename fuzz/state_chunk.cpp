// The plug-in state chunk a host hands back: any bytes at all.
#include "FuzzSupport.h"
#include "shell/StateChunk.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    const auto contents = StateChunk::read (data, (int) size);
    if (! contents.has_value())
        return 0;

    // What was accepted writes back to a chunk that reads again, with the
    // same drum: a chunk never turns into something the reader refuses.
    // As the processor does: only the root's properties are kept.
    juce::ValueTree state ("QUORBLESTATE");
    state.copyPropertiesFrom (contents->tree, nullptr);
    juce::MemoryBlock again;
    StateChunk::write (state, contents->track, again);
    const auto reread = StateChunk::read (again.getData(), (int) again.getSize());
    if (! reread.has_value() || reread->track.has_value() != contents->track.has_value())
        std::abort();
    if (contents->track.has_value() && reread->track->settings.drum != contents->track->settings.drum)
        std::abort();
    return 0;
}
