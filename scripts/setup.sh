#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: packages that are already installed are skipped, and
# `apt-get update` runs at most once, only when something is missing.
# Works as root without sudo; uses sudo when run as another user.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  juce-modules-source juce-tools
  libgtest-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
  libxinerama-dev libxrandr-dev libxcursor-dev libgl-dev libcurl4-gnutls-dev
  lv2-dev lilv-utils
  libfftw3-dev libsoxr-dev
  fonts-urw-base35 fonts-texgyre fonts-dejavu-core
  xvfb xauth xdotool x11-apps x11-utils
  jackd2 libjack-jackd2-dev
  python3
  clang libclang-rt-14-dev
  dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages already installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "setup: done"
