#!/usr/bin/env bash
# One room server running an 8-player bot match in real time (60 frames a second): a room of 9
# with 7 bots and one outside player driven by the autopilot (the server starts matches only
# with a human in; the ninth place stays open), each a game process of its own.
# Prints the CPU share of one core and the peak resident memory of the room server alone and
# of its bots, measured from /proc over SECONDS of play, and how many such room servers one
# core could run at 60 frames a second (one core / the server's share; bots not counted, as a
# room of humans has none).
# Usage: room_server_bench.sh [BUILD_DIR] [SECONDS]
set -u
BUILD=${1:-build}
SECONDS_TO_RUN=${2:-30}
GAME="$BUILD/tankbattle"; MM="$BUILD/tank-matchmaker"
TMP=$(mktemp -d); PIDS=()
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done; sleep 1; rm -rf "$TMP"' EXIT
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$TMP/secret"
"$MM" --listen 127.0.0.1:0 --port-file "$TMP/port" --secret-file "$TMP/secret" --rooms-per-address 100 \
  --holds-per-address 64 --creates-per-minute 0 --joins-per-minute 0 --rate-limit 0 >"$TMP/mm.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$TMP/port" ] && break; sleep 0.1; done
"$GAME" --serve --room Bench --size 9 --bots 7 --match-length 15 --matchmaker "http://127.0.0.1:$(cat "$TMP/port")" \
  --data-dir "$TMP/server" >"$TMP/server.out" 2>&1 &
SERVER=$!; PIDS+=($SERVER)
for _ in $(seq 600); do grep -q "Bot 7 has joined!" "$TMP/server.out" && break; sleep 0.1; done
grep -q "Bot 7 has joined!" "$TMP/server.out" || { echo "the bots did not all join"; exit 1; }
ROOM=$(grep -o "Room [0-9]* created" "$TMP/server.out" | head -1 | cut -d' ' -f2)
"$GAME" --headless --autopilot --scene 1 --matchmaker "http://127.0.0.1:$(cat "$TMP/port")" --data-dir "$TMP/player" \
  --join-room "$ROOM" --name Player >"$TMP/player.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 600); do grep -q "Room server: the match starts" "$TMP/server.out" && break; sleep 0.1; done
grep -q "Room server: the match starts" "$TMP/server.out" || { echo "the match did not start"; exit 1; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
bots() { pgrep -P "$SERVER"; }
hz=$(getconf CLK_TCK)
s0=$(ticks "$SERVER"); b0=0; for b in $(bots); do b0=$((b0 + $(ticks "$b"))); done
t0=$(date +%s.%N)
sleep "$SECONDS_TO_RUN"
s1=$(ticks "$SERVER"); b1=0; for b in $(bots); do b1=$((b1 + $(ticks "$b"))); done
t1=$(date +%s.%N)
rss() { awk '/VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
srss=$(rss "$SERVER"); brss=0; for b in $(bots); do brss=$((brss + $(rss "$b"))); done
awk -v s="$((s1 - s0))" -v b="$((b1 - b0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v srss="$srss" -v brss="$brss" 'BEGIN {
  wall = t1 - t0; share = s / hz / wall; bshare = b / hz / wall
  printf "room server: %.1f%% of one core, peak RSS %.1f MiB (over %.0f s of an 8-player bot match at 60 frames a second)\n", 100 * share, srss / 1024, wall
  printf "its 7 bots together: %.1f%% of one core, peak RSS %.1f MiB in all\n", 100 * bshare, brss / 1024
  if (share > 0) printf "room servers one core runs at 60 frames a second: %d\n", int(1 / share)
}'
