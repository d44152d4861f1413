#!/usr/bin/env bash
# A room server that falls silent without a word, its game port still open (stopped with
# SIGSTOP, as a machine that hangs or drops off the network): its player first takes the loss
# for a lost link of its own and tries to rejoin, but the service, which forgets the room once
# its heartbeats stop, says the room is gone, and the player is back on the online menu with
# "The host has left." well before the 30 s rejoin window is out. The service forgets a room
# after 8 s without a heartbeat here (the host sends one every 5 s).
# Usage: room_server_silent_host.sh BUILD_DIR SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/online.sh"
OUTS=(service server hu)
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$TMP/relay.secret"
"$MM" --listen 127.0.0.1:0 --port-file "$TMP/mm.port" --secret-file "$TMP/relay.secret" --heartbeat-timeout 8 \
  --rooms-per-address 100 --holds-per-address 64 --creates-per-minute 0 --joins-per-minute 0 >"$TMP/service.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$TMP/mm.port" ] && break; sleep 0.1; done
[ -s "$TMP/mm.port" ] || fail "the matchmaking service did not start"
URL="http://127.0.0.1:$(cat "$TMP/mm.port")"

PACE=(--fixed-dt 0.1 --frame-rate 60)
cat >"$TMP/hu.tbs" <<S
set-pref text Username "Hu"
wait-until text /Canvas/MatchListPanel/RoomList/RoomListItem/Label "Arena (1/3 )" timeout 300
click QuickMatch.FindMatch
wait-until scene 11 timeout 60
wait-until text /Lobby/LobbyPanel/Box/Waiting "The match starts in 5 s" timeout 120
print "PLAYING"
wait-until scene 1 timeout 6000
wait-until active /Canvas/DisconnectNotice timeout 30
print-text /Canvas/DisconnectNotice
print "BACK"
quit
S

"$GAME" --headless --seed 7 --matchmaker "$URL" "${PACE[@]}" --serve --room Arena --size 3 --bots 1 --match-length 5 --data-dir "$TMP/server" >"$TMP/server.out" 2>&1 &
SERVER_PID=$!; PIDS+=($SERVER_PID)
wait_for_line "$TMP/server.out" 60 "Bot 1 has joined!"
timeout 200 "$GAME" --headless --seed 7 --matchmaker "$URL" "${PACE[@]}" --scene 1 --data-dir "$TMP/hu" --script "$TMP/hu.tbs" >"$TMP/hu.out" 2>&1 &
HU_PID=$!; PIDS+=($HU_PID)
wait_for_line "$TMP/hu.out" 120 "PLAYING"
kill -STOP "$SERVER_PID"
stopped=$(date +%s%N)
# The rejoin window is 30 s: back well before it says the service's word was taken.
wait_for_line "$TMP/hu.out" 25 "BACK"
back_s=$(( ($(date +%s%N) - stopped) / 1000000000 ))
kill -KILL "$SERVER_PID"
wait "$HU_PID" || fail "Hu exited with $?"
grep -qF "Reconnecting to the host" "$TMP/hu.out" || fail "Hu did not first try to rejoin, as after a lost link"
grep -qF "The service no longer has the room: its host has gone" "$TMP/hu.out" || fail "Hu was not told by the service"
grep -qx "The host has left." "$TMP/hu.out" || fail "Hu's notice was not \"The host has left.\""
echo "room_server_silent_host: ok (back on the menu ${back_s} s after the host fell silent)"
