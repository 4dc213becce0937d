#!/usr/bin/env bash
# Installs what the benchmarks compare against and score with, from Debian:
# the onset detector the analysis speed is set beside, the Python the drum
# corpus's scorers need and the sox its session maker resamples with. (The
# plain gate set by hand that the quality tables set beside Hushling is the
# benchmark's own: hushling_bench hits --plain-gate.) Separate from
# scripts/setup.sh: the tests need none of it.
# Idempotent: installed packages are skipped, `apt-get update` runs at most
# once, only when something is missing. Works as root without sudo.
set -euo pipefail

packages=(
  aubio-tools
  python3 python3-numpy python3-soundfile python3-mido
  sox
  time
)
# Optional: the scorers use their own formulas when mir_eval is absent; perf
# (linux-perf) is for profiling the analysis and the tool by hand.
optional=(python3-mir-eval linux-perf)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'; }

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
wanted_optional=()
for p in "${optional[@]}"; do installed "$p" || wanted_optional+=("$p"); done

if [ ${#missing[@]} -eq 0 ] && [ ${#wanted_optional[@]} -eq 0 ]; then
  echo "bench setup: all ${#packages[@]} packages already installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# Only a missing required package is worth an `apt-get update`.
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
fi
for p in "${wanted_optional[@]}"; do
  if apt-cache show "$p" >/dev/null 2>&1; then missing+=("$p"); else echo "bench setup: $p is not available, skipped"; fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench setup: installing ${missing[*]}"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "bench setup: done"
