#pragma once

// The hushling command run in-process, with what it printed.

#include "tool/lib/ToolMain.h"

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
} // namespace tool_testing
