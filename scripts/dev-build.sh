#!/usr/bin/env bash
# Developer build: configures build/ once and builds the given targets (all
# when none are given). Builds are serialised with a lock, so several people
# working in one tree never run two builds of build/ at once.
set -euo pipefail
cd "$(dirname "$0")/.."
exec 9>/tmp/hushling-build.lock
flock 9
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja >/dev/null
fi
if [ $# -eq 0 ]; then
  cmake --build build -j2
else
  for t in "$@"; do cmake --build build -j2 --target "$t"; done
fi
