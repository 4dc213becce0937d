#!/usr/bin/env bash
# Sanitizer builds of the test suite, each in its own build directory, built
# with clang.
#
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer,
#                              whole test suite (build-asan/)
#   scripts/sanitize.sh tsan   ThreadSanitizer, whole test suite
#                              (build-tsan/)
#
# Further arguments go to ctest (e.g. -R tests_stress). With --build-only as
# the second argument the directory is configured and the named targets are
# built, nothing is run (scripts/fuzz.sh builds its targets in build-asan/ this
# way: the fuzz targets share the ASan build's instrumented library, so the
# JUCE modules are compiled once for both).
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-}"
shift || true

case "$kind" in
  asan)
    dir="${ASAN_BUILD_DIR:-build-asan}"
    # fuzzer-no-link only adds coverage counters (inert without libFuzzer).
    # Shifts stay recoverable only so that the suppression file can exempt
    # JUCE's FLAC reader; halt_on_error still stops on any other report.
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize-recover=shift-base -fsanitize=fuzzer-no-link"
    extra=(-DHUSHLING_BUILD_FUZZ=ON)
    test_targets=() # all tests
    ;;
  tsan)
    dir="${TSAN_BUILD_DIR:-build-tsan}"
    flags="-fsanitize=thread"
    extra=()
    test_targets=() # all tests
    ;;
  *)
    echo "usage: scripts/sanitize.sh asan|tsan [--build-only target...] [ctest arguments]" >&2
    exit 2
    ;;
esac

# -O1 keeps the instrumented build and its test run reasonably quick; NDEBUG
# as in the normal build, so the suite sees the same code paths.
common="-O1 -g -fno-omit-frame-pointer -DNDEBUG"
# Configured every time, so a change of flags here reaches an existing build
# directory (cmake rebuilds nothing when they are the same).
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$common" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$common" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DHUSHLING_BUILD_PLUGIN=OFF -DHUSHLING_BUILD_BENCH=OFF \
    "${extra[@]}" >/dev/null

jobs="$(bash scripts/cpus.sh)"
if [ "${1:-}" = "--build-only" ]; then
  shift
  for t in "$@"; do cmake --build "$dir" -j"$jobs" --target "$t"; done
  exit 0
fi

if [ ${#test_targets[@]} -eq 0 ]; then
  # Everything the tests need (the fuzz targets are built by scripts/fuzz.sh).
  mapfile -t test_targets < <(cd tests && for d in */; do d="${d%/}"; [ "$d" != support ] && ls "$d"/*.cpp >/dev/null 2>&1 && echo "tests_$d"; done)
fi
cmake --build "$dir" -j"$jobs" --target "${test_targets[@]}"

supp="$PWD/scripts/sanitizer-suppressions"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
if [ -f "$supp/lsan.txt" ]; then export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$supp/lsan.txt}"; fi
if [ -f "$supp/ubsan.txt" ]; then UBSAN_OPTIONS="$UBSAN_OPTIONS:suppressions=$supp/ubsan.txt"; fi
if [ -f "$supp/tsan.txt" ]; then TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$supp/tsan.txt"; fi

labels="$(IFS='|'; echo "${test_targets[*]/#tests_/}")"
ctest --test-dir "$dir" --output-on-failure -j"$jobs" -L "^($labels)\$" "$@"
