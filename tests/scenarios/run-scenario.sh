#!/usr/bin/env bash
# Runs one automation script headless on a fresh data folder.
# A line "# args: ..." among the first lines adds command-line arguments.
set -u
game="$1"
script="$2"
data=$(mktemp -d "${TMPDIR:-/tmp}/tb-test-$$-XXXXXX")
trap 'rm -rf "$data"' EXIT
extra=$(head -n 5 "$script" | sed -n 's/^# *args: *//p' | head -n 1)
export XDG_RUNTIME_DIR="$data"
# shellcheck disable=SC2086
timeout 200 "$game" --headless --fixed-dt 0.0166667 --seed 7 --data-dir "$data" --script "$script" $extra
