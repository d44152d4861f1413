#!/usr/bin/env bash
# One profile, several processes: game processes on one data folder (the first plays, the
# others say who does and save nothing, a killed one leaves the folder free), and buyers racing for
# the same gold on one store, each purchase read, checked and written in one transaction as
# the game's are (every coin spent once, no item without its coin).
# Usage: bash prefs_one_profile.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=${1:?build dir}
GAME=$BUILD/tankbattle
TOOL=$BUILD/prefs_tool
[ -x "$GAME" ] || { echo "FAIL: $GAME is not built" >&2; exit 1; }
[ -x "$TOOL" ] || { echo "FAIL: $TOOL is not built" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tb-test-$$-XXXXXX")
PLAYING=()
cleanup() {
    for p in "${PLAYING[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_RUNTIME_DIR=$WORK

# play DIR OUT: a game process on DIR in the background, running until it is killed (real
# time, 60 frames a second, for an hour at most); its pid in PLAYED.
play() {
    "$GAME" --headless --frames 216000 --data-dir "$1" >"$2" 2>&1 &
    PLAYED=$!
    PLAYING+=("$PLAYED")
}
# holds DIR PID: true once PID has taken DIR's profile lock, which it says by writing its
# pid into the lock file. Looked at without taking the lock: a test that took it, however
# briefly, could be what the game finds holding it, and the game would then play in memory.
holds() { [ "$(tr -d ' \n' <"$1/game.lock" 2>/dev/null)" = "$2" ]; }
wait_held() {  # wait_held DIR PID: until the game holds the lock (60 s at most)
    for _ in $(seq 1 600); do
        holds "$1" "$2" && return 0
        kill -0 "$2" 2>/dev/null || fail "the first game process stopped: $(cat "$WORK/first.out")"
        sleep 0.1
    done
    fail "the first game process never took the profile"
}

# --- the first game process plays; three more on the same folder say who does, play on a
# copy of the progress in memory (each buys a map with the gold it finds) and save nothing
P=$WORK/profile
"$TOOL" "$P" set-int TotalGold 59
play "$P" "$WORK/first.out"
first=$PLAYED
wait_held "$P" "$first"
cat >"$WORK/buy.tbs" <<'EOF2'
click MainScreenController.Play
wait-until scene 7
frames 2
expect-text MapSelecter.GoldAmount "59"
click /Canvas/Maps/Map4/LockedPanel/Buy
expect-active /Canvas/Maps/Map4/LockedPanel no
expect-pref int TotalGold 39
EOF2
pids=()
for i in 1 2 3; do
    timeout 120 "$GAME" --headless --fixed-dt 0.016 --data-dir "$P" --script "$WORK/buy.tbs" >"$WORK/second$i.out" 2>&1 &
    pids+=($!)
done
for i in 1 2 3; do
    wait "${pids[$((i - 1))]}" || fail "copy $i on a profile in use failed: $(cat "$WORK/second$i.out")"
    grep -q "Another copy of the game (process $first) is playing on the saved progress in $P; this copy plays on a copy of it in memory" \
        "$WORK/second$i.out" || fail "copy $i did not say who plays: $(cat "$WORK/second$i.out")"
done
kill -0 "$first" 2>/dev/null || fail "the first game process stopped"
gold=$("$TOOL" "$P" get-int TotalGold -1)
[ "$gold" -eq 59 ] || fail "the copies in memory spent the profile's gold: $gold left"
map=$("$TOOL" "$P" get-text Map4Unlock Locked)
[ "$map" = Locked ] || fail "a copy in memory saved its purchase: Map4Unlock is $map"
echo "ok: three more copies on a profile in use said so, bought in memory and saved nothing"

# --- killed with -9, the first leaves the profile free for the next
kill -9 "$first"
{ wait "$first"; } 2>/dev/null || true
timeout 120 "$GAME" --headless --fixed-dt 0.016 --frames 30 --data-dir "$P" >"$WORK/after.out" 2>&1 ||
    fail "a copy after the first was killed could not play: $(cat "$WORK/after.out")"
if grep -q "Another copy" "$WORK/after.out"; then fail "the killed copy still held the profile"; fi
echo "ok: a killed copy leaves the profile free"

# --- four buyers race for 2000 gold, a coin an item, until none is left
S=$WORK/race
"$TOOL" "$S" set-int Rgold 2000
buyers=()
for b in 1 2 3 4; do
    PREFS_TOOL_BUSY_MS=60000 "$TOOL" "$S" race-buy R "$b" >"$WORK/buyer$b.out" 2>"$WORK/buyer$b.err" &
    buyers+=($!)
done
for b in 1 2 3 4; do wait "${buyers[$((b - 1))]}" || fail "buyer $b failed: $(cat "$WORK/buyer$b.err")"; done
total=0
for b in 1 2 3 4; do
    n=$(wc -l <"$WORK/buyer$b.out")
    "$TOOL" "$S" verify "R${b}_" "$n" || fail "buyer $b lost an item it bought"
    total=$((total + n))
    echo "buyer $b: $n items"
done
left=$("$TOOL" "$S" get-int Rgold -1)
[ "$left" -eq 0 ] || fail "$left gold left unspent"
[ "$total" -eq 2000 ] || fail "$total items bought with 2000 gold"
echo "ok: four buyers at once bought $total items with 2000 gold"
echo "prefs_one_profile: all passed"
