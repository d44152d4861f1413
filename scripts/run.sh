#!/usr/bin/env bash
# make run: the game in a window when there is a display; otherwise it plays itself
# offscreen, through one battle and then one online match, and writes screenshots.
set -u
build="${1:-build}"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/tankbattle"
fi
out="out/demo"
echo "No display: playing a demo battle offscreen; screenshots go to $out/"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
"$build/tankbattle" --demo --screenshot-dir "$out" --data-dir "out/demo-data" || exit $?

# The online part: a matchmaking service, this demo's host and two bot clients, all on
# 127.0.0.1, at one pace (a step of 0.05 s at 60 frames a second: three times real time).
# The first bot waits in the lobby with the host; the second drops into the running match.
echo "Now an online match: a host and two bot clients on 127.0.0.1"
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$tmp"; }
trap cleanup EXIT
# The service needs a secret it would share with relays; this one lives as long as the demo.
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$tmp/secret"
"$build/tank-matchmaker" --listen 127.0.0.1:0 --port-file "$tmp/mm.port" --secret-file "$tmp/secret" \
  >"$tmp/service.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/mm.port" ] && break; sleep 0.1; done
[ -s "$tmp/mm.port" ] || { echo "The matchmaking service did not start:"; cat "$tmp/service.out"; exit 1; }
online=(--matchmaker "http://127.0.0.1:$(cat "$tmp/mm.port")" --scene 1 --fixed-dt 0.05 --frame-rate 60 --autopilot)
for bot in One Two; do
  cat >"$tmp/bot$bot.tbs" <<S
set-pref text Username "Bot $bot"
wait-until active /Canvas/MatchListPanel/RoomList/RoomListItem timeout 200
click RoomListItem.JoinRoom
wait-until scene 11 timeout 100
wait-until active /Boards/FinalScoreBoard timeout 400
wait 2
quit
S
done
"$build/tankbattle" --offscreen "${online[@]}" --script assets/demo/online_host.tbs --screenshot-dir "$out" \
  --data-dir "out/demo-data-online" > >(grep --line-buffered -v "RpcSendTime has been called" | tee "$tmp/host.out") 2>&1 &
host=$!
pids+=($host)
sleep 2
"$build/tankbattle" --headless "${online[@]}" --script "$tmp/botOne.tbs" --data-dir "$tmp/one" >"$tmp/one.out" 2>&1 &
pids+=($!)
# Bot Two comes once the match runs.
for _ in $(seq 600); do grep -q "^The match has started" "$tmp/host.out" 2>/dev/null && break; sleep 0.2; done
"$build/tankbattle" --headless "${online[@]}" --script "$tmp/botTwo.tbs" --data-dir "$tmp/two" >"$tmp/two.out" 2>&1 &
pids+=($!)
wait "$host"
