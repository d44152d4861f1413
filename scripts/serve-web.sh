#!/usr/bin/env bash
# Serves the web build on 127.0.0.1: on PORT when set, else on a free port, with the files
# the build compressed (scripts/serve-web.py). Builds it first when it is missing.
set -euo pipefail
dir=${1:-build-web}
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[ -f "$dir/index.html" ] && [ -f "$dir/tankbattle.wasm" ] || make web
port=${PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
echo "serve-web: Tank Battle at http://127.0.0.1:$port/ (Ctrl-C stops)"
exec /usr/bin/python3 scripts/serve-web.py "$dir" "$port"
