#!/usr/bin/env bash
# Runs the editor's real-window test on a private X server. Starts `Xvfb :99`
# unless DISPLAY is already set, creates the atoms a window manager would (the
# server has none of its own), runs the test and stops the server again.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=""
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :99 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  started=$!
  trap 'kill "$started" 2>/dev/null || true' EXIT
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
"./${BUILD_DIR:-build}/tests/tests_editor" --gtest_filter='RealWindow*' "$@"
