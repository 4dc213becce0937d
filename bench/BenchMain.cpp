// Runs the registered benchmarks (see BenchRegistry.h).
#include "bench/BenchRegistry.h"

#include <juce_events/juce_events.h>

#include <cstdio>

// Picks what to run from the first argument: a registered name wins over help, and any other word
// runs every benchmark.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto& benchmarks = hushlingbench::registry();

    // count() comes first because operator[] would insert an entry with a null run for an unknown
    // name.
    if (argc > 1 && benchmarks.count (argv[1]) > 0)
    {
        // The benchmark sees its own name as its program name.
        return benchmarks[argv[1]].run (argc - 1, argv + 1);
    }
    if (argc > 1 && (juce::String (argv[1]) == "-h" || juce::String (argv[1]) == "--help"))
    {
        std::printf ("usage: hushling_bench [NAME [ARGS...]]\n");
        for (const auto& [name, b] : benchmarks)
            std::printf ("  %-12s %s\n", name.c_str(), b.what.c_str());
        return 0;
    }

    int failures = 0;
    for (const auto& [name, b] : benchmarks)
    {
        std::printf ("== %s: %s\n", name.c_str(), b.what.c_str());
        std::fflush (stdout);
        // Adds 1 for any nonzero result, so codes 2 and 1 make 2 failures.
        failures += b.run (argc, argv) != 0;
    }
    return failures == 0 ? 0 : 1;
}
