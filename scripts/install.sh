#!/usr/bin/env bash
# Optional: builds the Debian package (build/package/hushling_<version>_amd64.deb)
# from a normal build and installs it with apt, which brings in the libraries
# it needs. Afterwards `Hushling` is in the menu, `hushling` on the PATH, and
# the plug-ins where hosts look (/usr/lib/vst3, /usr/lib/lv2). Remove it with
# `sudo apt remove hushling`.
set -euo pipefail
cd "$(dirname "$0")/.."

export BUILD_DIR="${BUILD_DIR:-build}"
bash scripts/build.sh
(cd "$BUILD_DIR" && cpack -G DEB --config CPackConfig.cmake)

version="$(sed -n 's/^project(Hushling VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get install -y "$(pwd)/$BUILD_DIR/package/hushling_${version}_amd64.deb"
