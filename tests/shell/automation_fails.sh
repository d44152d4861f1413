#!/usr/bin/env bash
# A failing script exits non-zero and names its line; a passing one exits 0.
set -u
build="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp"
game="$build/tankbattle"
fail() { echo "FAIL: $*"; exit 1; }

cat > "$tmp/bad.tbs" <<'S'
# line 1
frames 2
expect-pref int NoSuchKey 3
quit
S
out=$("$game" --headless --fixed-dt 0.016 --data-dir "$tmp/d1" --script "$tmp/bad.tbs" 2>&1); code=$?
[ $code -ne 0 ] || fail "a failing script exited 0"
echo "$out" | grep -q 'script:3: expected pref NoSuchKey = 3, found no such key' || fail "no line number in: $out"

cat > "$tmp/timeout.tbs" <<'S'
wait-until scene 5 timeout 0.2
S
out=$("$game" --headless --fixed-dt 0.016 --data-dir "$tmp/d2" --script "$tmp/timeout.tbs" 2>&1); code=$?
[ $code -ne 0 ] || fail "a timed-out wait exited 0"
echo "$out" | grep -q 'script:1: timed out' || fail "no timeout line in: $out"

printf 'frobnicate 3\n' > "$tmp/unknown.tbs"
out=$("$game" --headless --data-dir "$tmp/d3" --script "$tmp/unknown.tbs" 2>&1); code=$?
[ $code -ne 0 ] || fail "an unknown command exited 0"
echo "$out" | grep -q 'script:1: unknown command "frobnicate"' || fail "no unknown-command line in: $out"

printf 'screenshot shot.png\n' > "$tmp/shot.tbs"
out=$("$game" --headless --data-dir "$tmp/d4" --script "$tmp/shot.tbs" 2>&1); code=$?
[ $code -ne 0 ] || fail "a headless screenshot exited 0"
echo "$out" | grep -q 'script:1: screenshot shot.png: nothing is drawn in --headless mode' || fail "headless screenshot: $out"

printf 'frames 2\nexpect-scene 0\n' > "$tmp/good.tbs"
"$game" --headless --fixed-dt 0.016 --data-dir "$tmp/d5" --script "$tmp/good.tbs" >/dev/null 2>&1 || fail "a passing script failed"
echo "1 passed, 0 failed"
