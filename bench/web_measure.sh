#!/usr/bin/env bash
# The web build's measurements (tests/web/measure.mjs): on a phone (844x390, ratio 3) the
# bytes a first visit is sent, compressed as sent; the time to the main screen at 9 Mbit/s and
# 60 ms with a CPU four times slower; battle frames a second at ratio 3. Then the download
# gzipped, the time to the first main-screen frame, and battle frames a second in headless
# Chromium on SwiftShader beside the native --offscreen build on llvmpipe; then the online
# figures. Needs `make web` and `make build` first; arguments go to the first driver
# (--loads N, --battles N, --root DIR, --native FILE).
set -eu
cd "$(dirname "$0")/.."
node --experimental-websocket --disable-warning=ExperimentalWarning tests/web/run.mjs --measure "$@"
# Online: a browser player's bytes a second over WebSocket beside the same datagrams over UDP,
# and the time from tapping Join to the match scene (needs tank-matchmaker and tank-relay).
exec node --experimental-websocket --disable-warning=ExperimentalWarning tests/web/run.mjs --measure-online
