#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer, in build-asan/ with the ASan test build) and runs each for the
# given number of seconds (20 by default), starting from the seed corpus in
# fuzz/corpus/<target>/. New inputs go to build-asan/fuzz-corpus/<target>/,
# never into the repository; a crash leaves its input in build-asan/fuzz-out/
# and makes the script fail.
#
#   scripts/fuzz.sh [seconds] [target...]
#   targets: state_chunk document_archive audio_file
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(state_chunk document_archive audio_file); fi

dir="${ASAN_BUILD_DIR:-build-asan}"
bash scripts/sanitize.sh asan --build-only "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The same exemptions as the sanitizer test run: JUCE's FLAC reader shifts
# negative samples, which every FLAC input reaches.
supp="$PWD/scripts/sanitizer-suppressions"
if [ -f "$supp/ubsan.txt" ]; then UBSAN_OPTIONS="$UBSAN_OPTIONS:suppressions=$supp/ubsan.txt"; fi
if [ -f "$supp/lsan.txt" ]; then export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$supp/lsan.txt}"; fi
status=0
for t in "${targets[@]}"; do
  work="$dir/fuzz-corpus/$t"
  out="$dir/fuzz-out/$t"
  mkdir -p "$work" "$out"
  # A file of audio is read whole into memory; 64 kB inputs keep the runs
  # quick, and a header that promises more than fits in 2 GB is a finding.
  echo "fuzz: $t for ${seconds}s"
  if ! "$dir/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" \
        -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$out/" -print_final_stats=1 2>"$out/log.txt"; then
    echo "fuzz: $t FAILED, see $out/log.txt" >&2
    tail -60 "$out/log.txt" >&2
    status=1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$out/log.txt" | sed "s/^/fuzz: $t /" || true
done
exit $status
