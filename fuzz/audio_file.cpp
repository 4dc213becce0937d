// An audio file given to the command-line tool: the tool inspects it, then
// its host reads the samples into a source.
#include "FuzzSupport.h"
#include "tool/lib/GateRun.h"

#include <cstdint>

namespace
{
juce::File scratchFile()
{
    static const auto f = juce::File::createTempFile (".wav");
    return f;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = fuzzsupport::host();
    const auto file = scratchFile();
    if (! file.replaceWithData (data, size))
        return 0;

    quorble::TrackFile track;
    juce::String reason;
    if (! quorble::inspectTrackFile (file, track, reason))
        return 0;

    if (auto* source = h.addSourceFromFile (file))
        h.removeSource (source);
    return 0;
}
