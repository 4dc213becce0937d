#!/usr/bin/env bash
# Builds the release binaries in their own folder and runs every benchmark and
# quality measurement in one go, printing one table (also written to
# build-release/bench-work/report.md). The first build compiles JUCE once.
#
#   bash bench/run.sh [--corpus DIR] [--skip-scaling]
#
# BUILD_DIR (default build-release) and JOBS (default: the CPUs this process may
# use, scripts/cpus.sh) adjust the build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash bench/setup.sh
BUILD_DIR="${BUILD_DIR:-build-release}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DHUSHLING_BUILD_PLUGIN=OFF -DHUSHLING_BUILD_TESTS=OFF -DHUSHLING_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-$(bash scripts/cpus.sh)}" --target hushling hushling_bench
# Debian's Python: the corpus's scorers need its numpy and soundfile.
exec /usr/bin/python3 bench/report.py "$BUILD_DIR" "$@"
