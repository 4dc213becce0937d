// hushling: the plug-in's gating over a folder of drum tracks, from the
// command line. See `hushling --help`.
#include "shell/LargeBuffers.h"
#include "tool/lib/ToolMain.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    quorble::setUpMemoryForWholeTakes();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // The document controller and the instances run timers and async
    // updates: they need a message manager on this thread.
    juce::ScopedJuceInitialiser_GUI juce;
    return quorble::runHushling (args, std::cout, std::cerr, ::isatty (STDERR_FILENO) != 0);
}
