#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-in (VST3, LV2), the
# app, the library and the command-line tool, then runs the tool on
# the built-in synthetic drum kit: demo-kit/ gets the kit's six close mics,
# demo-kit/gated/ the same tracks gated.
set -euo pipefail
cd "$(dirname "$0")/.."

export BUILD_DIR="${BUILD_DIR:-build}"
bash scripts/build.sh
echo
echo "Built:"
ls -d "$BUILD_DIR"/HushlingPlugin_artefacts/*/* "$BUILD_DIR"/hushling "$BUILD_DIR"/Hushling 2>/dev/null || true
echo
"$BUILD_DIR"/hushling demo demo-kit
echo
echo "Open the gated kit's sources in the app: $BUILD_DIR/Hushling demo-kit"
