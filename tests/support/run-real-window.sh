#!/usr/bin/env bash
# Runs the real-window tests (the editor's, then the app's) on a private X
# server the size of a laptop's screen (1366x768), the app's with a private
# JACK server on its dummy driver as the audio device. Starts `Xvfb :99`
# unless DISPLAY is already set, creates the atoms a window manager would (the
# server has none of its own), and stops both servers again. Extra arguments
# go to both test programs.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${BUILD_DIR:-build}"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

if [ -z "${DISPLAY:-}" ]; then
  Xvfb :99 -screen 0 1366x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=:99
  for i in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
# Interned atoms outlive the client that made them while the server does not reset.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
            _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
  if ! xlsatoms -name "$atom" | grep -q "$atom"; then
    xprop -root -f "$atom" 8s -set "$atom" x && xprop -root -remove "$atom"
  fi
done

"./$build/tests/tests_editor" --gtest_filter='RealWindow*' "$@"

# A JACK server of our own, at the demo kit's rate, that nothing else shares.
if command -v jackd >/dev/null 2>&1; then
  export JACK_DEFAULT_SERVER="hushling-test-$$"
  export JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime -d dummy -r 44100 -p 512 >"$build/jackd.log" 2>&1 &
  pids+=($!)
  for i in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
fi
"./$build/tests/tests_app" --gtest_filter='AppRealWindow*' "$@"
