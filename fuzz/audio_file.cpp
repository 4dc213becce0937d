// An audio file given to the command-line tool: the tool inspects it, then
// its host reads the samples into a source, only as far as the file holds
// them.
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
    // A host keeps the samples of every source it was given while it lives
    // (a reader may still hold them), and a few kilobytes of FLAC decode to
    // megabytes: thousands of inputs in one host ran out of memory. A fresh
    // host now and then keeps the run within what one input takes. The last
    // one closes its document when the fuzzer exits, before the plug-in's
    // factory is uninitialised (it is made after the factory, so it goes
    // first).
    static auto host = fuzzsupport::makeHost();
    static int inputs = 0;
    if (++inputs % 64 == 0)
        host = fuzzsupport::makeHost();
    auto& h = *host;
    const auto file = scratchFile();
    if (! file.replaceWithData (data, size))
        return 0;

    quorble::TrackFile track;
    juce::String reason;
    if (! quorble::inspectTrackFile (file, track, reason))
        return 0;

    arahost::AudioFileLengths lengths;
    if (auto* source = h.addSourceFromFile (file, nullptr, true, &lengths))
    {
        // The source is what could be read: something, never more than the
        // header promised (the tool reports the difference).
        if (lengths.readable <= 0 || lengths.readable > lengths.promised || source->getSampleCount() != lengths.readable
            || lengths.promised != track.length)
            __builtin_trap();
        if (lengths.endsEarly() && arahost::endsEarlyText (lengths).isEmpty())
            __builtin_trap();
        h.removeSource (source);
    }
    return 0;
}
