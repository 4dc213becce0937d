#pragma once

// Benchmarks register themselves by name; hushling_bench runs them all, or the
// one named on its command line:
//
//   hushling_bench                 every benchmark, in name order
//   hushling_bench NAME [ARGS…]    one benchmark, given ARGS as its arguments
//
// A bench file adds one with
//
//   HUSHLING_BENCHMARK (name, "what it measures")
//   {
//       …  // argc and argv are the benchmark's arguments; return 0 on success
//   }

#include <map>
#include <string>

namespace hushlingbench
{
using Function = int (*) (int argc, char** argv);

struct Benchmark
{
    std::string what;
    Function run = nullptr;
};

/** Every registered benchmark, by name. */
inline std::map<std::string, Benchmark>& registry()
{
    static std::map<std::string, Benchmark> benchmarks;
    return benchmarks;
}

struct Registration
{
    Registration (const char* name, const char* what, Function run) { registry()[name] = { what, run }; }
};
} // namespace hushlingbench

#define HUSHLING_BENCHMARK(name, what)                                                                  \
    static int hushlingBench_##name (int argc, char** argv);                                            \
    static const hushlingbench::Registration hushlingBenchRegistration_##name (#name, what, hushlingBench_##name); \
    static int hushlingBench_##name ([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
