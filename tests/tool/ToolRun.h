#pragma once

// The hushling command run in-process, with what it printed; the drum corpus
// when it is there.

#include "tool/lib/ToolMain.h"

#include <cstdlib>
#include <sstream>
#include <string>

namespace tool_testing
{
struct Run
{
    int code = -1;
    std::string out, err;
};

inline Run hushling (const juce::StringArray& args)
{
    std::ostringstream out, err;
    Run r;
    r.code = quorble::runHushling (args, out, err, false);
    r.out = out.str();
    r.err = err.str();
    return r;
}
/** A case folder of the drum corpus ($HUSHLING_CORPUS, else ../shared/corpus
    beside the sources), or none when it is not there: tests that need it
    skip then, so the suite passes without it. */
inline juce::File corpusCase (const juce::String& name)
{
    const char* given = std::getenv ("HUSHLING_CORPUS");
    const auto corpus = given != nullptr && *given != 0 ? juce::File (juce::String::fromUTF8 (given))
                                                        : juce::File (HUSHLING_SOURCE_DIR).getSiblingFile ("shared").getChildFile ("corpus");
    const auto folder = corpus.getChildFile (name);
    return folder.getChildFile ("mix").isDirectory() ? folder : juce::File();
}
} // namespace tool_testing
