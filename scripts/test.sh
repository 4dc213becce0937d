#!/usr/bin/env bash
# Builds everything and runs the whole test suite, then the suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer and each fuzz target briefly
# on its seed corpus. Installs what is missing first, so it works on a fresh
# Debian machine. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

export BUILD_DIR="${BUILD_DIR:-build}"
bash scripts/build.sh
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(bash scripts/cpus.sh)"

# The editor and the app in real windows, driven by real mouse and keyboard
# events, on a private X server, the app playing into a private JACK server
# (each skips by itself when no usable display can be had).
BUILD_DIR="$BUILD_DIR" bash tests/support/run-real-window.sh

# The whole suite under ASan + UBSan (clang, build-asan/), then each fuzz
# target for 20 seconds from its seed corpus (the corpus keeps every input
# that once failed).
bash scripts/sanitize.sh asan
bash scripts/fuzz.sh 20
