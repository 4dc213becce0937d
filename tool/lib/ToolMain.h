#pragma once

// The whole hushling command, callable in-process (the tests run it so).

#include <juce_core/juce_core.h>

#include <ostream>

namespace quorble
{
/** Runs the command line (arguments after the program name); results go to
    `out`, progress and errors to `err`. Returns the exit code. Needs a
    message manager (a running JUCE GUI initialiser). */
int runHushling (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal);
} // namespace quorble
