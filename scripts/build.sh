#!/usr/bin/env bash
# Installs what is missing and builds everything (the plug-in, the app, the
# tool, the tests and the benchmarks) into $BUILD_DIR (default build/) as
# $BUILD_TYPE (default RelWithDebInfo). The first step of run.sh, test.sh and
# install.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$BUILD_DIR" -j"$(bash scripts/cpus.sh)"
