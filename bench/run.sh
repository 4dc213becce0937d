#!/usr/bin/env bash
# Builds the release binaries in their own folder and runs every benchmark and
# quality measurement in one go, printing one table (also written to
# build-release/bench-work/report.md). The first build compiles JUCE once.
#
#   bash bench/run.sh [--corpus DIR] [--skip-scaling]
#   bash bench/run.sh --sessions-only   # only 4f, the groove made into sessions as an
#                                       # engineer's files are, scored with its targets
#                                       # (about a minute on 15 cores, 4.5 on 2); written to
#                                       # build-release/bench-work/sessions/report.md, never
#                                       # published; the gated files stay in sessions/gated/
#   bash bench/run.sh --edits-only      # only 4g, the hand edits from the truth in one round,
#                                       # on the corpus, those sessions and other songs; written
#                                       # to build-release/bench-work/truth-edits/report.md
#
# BUILD_DIR (default build-release) and JOBS (default: all cores) adjust the build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash bench/setup.sh
BUILD_DIR="${BUILD_DIR:-build-release}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DHUSHLING_BUILD_PLUGIN=OFF -DHUSHLING_BUILD_TESTS=OFF -DHUSHLING_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target hushling hushling_bench
# Debian's Python: the corpus's scorers need its numpy and soundfile.
exec /usr/bin/python3 bench/report.py "$BUILD_DIR" "$@"
