#!/usr/bin/env bash
# The web build's measurements (tests/web/measure.mjs): the download gzipped, the time to the
# first main-screen frame, and battle frames a second in headless Chromium on SwiftShader
# beside the native --offscreen build on llvmpipe. Needs `make web` and `make build` first;
# arguments go to the driver (--loads N, --battles N, --root DIR, --native FILE).
set -eu
cd "$(dirname "$0")/.."
exec node --experimental-websocket --disable-warning=ExperimentalWarning tests/web/run.mjs --measure "$@"
