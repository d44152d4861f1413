#!/usr/bin/env bash
# make run: the game in a window when there is a display; otherwise it plays itself
# offscreen through one battle and writes screenshots.
set -u
build="${1:-build}"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/tankbattle"
fi
out="out/demo"
echo "No display: playing a demo battle offscreen; screenshots go to $out/"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
exec "$build/tankbattle" --demo --screenshot-dir "$out" --data-dir "out/demo-data"
