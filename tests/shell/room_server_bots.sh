#!/usr/bin/env bash
# A room server on 127.0.0.1 runs a room of four with three bots, each a game process of its
# own that joins the server's game port directly. Hu taps Quick match, which joins that room
# (the only one with a free place), and takes a bot's place (the bot leaves on purpose); the
# lobby counts down on every peer and the match starts by itself, its clock runs to zero, the
# final scoreboard shows, and the next match starts in the same room by itself. Ed drops into
# that running match from the room list. The room server is killed (SIGKILL): both players are
# back on the online menu with the notice within 5 s, its bots are gone, and the room leaves
# the list once its heartbeats have stopped for the service's expiry; meanwhile Hu's Quick
# match passes over it (its game has gone) and hosts a room with bots in Hu's own game, which
# counts down by itself. A second room server,
# stopped with SIGTERM, drops its room at once. The service holds every address to its usual
# allowance, here one open room: both servers are let past it by the secret they share with it,
# which they sign their creates with.
# Every game runs a fixed step of 0.1 s at 60 frames a second (six times real time); the
# matches last half a minute of game time. The server plays no tank and holds no place:
# "Arena (3/4 )" is three bots and a free place.
# Usage: room_server_bots.sh BUILD_DIR SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/online.sh"
OUTS=(service server hu ed dunes)
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$TMP/relay.secret"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$TMP/server.secret"
"$MM" --listen 127.0.0.1:0 --port-file "$TMP/mm.port" --secret-file "$TMP/relay.secret" \
  --server-secret-file "$TMP/server.secret" --rooms-per-address 1 >"$TMP/service.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$TMP/mm.port" ] && break; sleep 0.1; done
[ -s "$TMP/mm.port" ] || fail "the matchmaking service did not start"
URL="http://127.0.0.1:$(cat "$TMP/mm.port")"

PACE=(--fixed-dt 0.1 --frame-rate 60)
LIST=/Canvas/MatchListPanel
ENTRY=$LIST/RoomList/RoomListItem/Label
WAITING=/Lobby/LobbyPanel/Box/Waiting
BOARD=/Boards/FinalScoreBoard
NOTICE=/Canvas/DisconnectNotice

# The rooms the service lists now, as its JSON answer (bash's own socket: no HTTP tool needed).
list_rooms() {
  local body='{"page":0,"page_size":100,"name_filter":"","exclude_private":true,"rating":0,"domain":0}'
  exec 3<>"/dev/tcp/127.0.0.1/${URL##*:}" || return 1
  printf 'POST /v1/matches/list HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "${#body}" "$body" >&3
  timeout 5 cat <&3
  exec 3<&-
}

cat >"$TMP/hu.tbs" <<S
set-pref text Username "Hu"
wait-until text $ENTRY "Arena (3/4 )" timeout 300
click QuickMatch.FindMatch
wait-until scene 11 timeout 60
wait-until text $WAITING "The match starts in 5 s" timeout 120
print "COUNTDOWN"
wait-until text /MatchHUD/Clock "0:20" timeout 60
print "FIRST MATCH"
wait-until active $BOARD timeout 120
print "BOARD"
wait-until active /Lobby/LobbyPanel timeout 120
wait-until text $WAITING "The match starts in 5 s" timeout 120
wait-until text /MatchHUD/Clock "0:20" timeout 60
print "NEXT MATCH"
wait-until scene 1 timeout 6000
wait-until active $NOTICE timeout 30
print-text $NOTICE
print "BACK"
click QuickMatch.FindMatch
wait-until scene 11 timeout 60
wait-until text $WAITING "The match starts in 5 s" timeout 120
print "OWN ROOM"
quit
S
cat >"$TMP/ed.tbs" <<S
set-pref text Username "Ed"
wait-until text $ENTRY "Arena (3/4 )" timeout 300
click RoomListItem.JoinRoom
wait-until scene 11 timeout 60
wait 1
expect-active /Lobby/LobbyPanel no
print "DROPPED IN"
wait-until scene 1 timeout 6000
wait-until active $NOTICE timeout 30
print-text $NOTICE
print "BACK"
quit
S

game() { timeout 300 "$GAME" --headless --seed 7 --matchmaker "$URL" "${PACE[@]}" "$@"; }
"$GAME" --headless --seed 7 --matchmaker "$URL" "${PACE[@]}" --server-secret-file "$TMP/server.secret" --serve --room Arena --size 4 --bots 3 --match-length 0.5 --data-dir "$TMP/server" >"$TMP/server.out" 2>&1 &
SERVER_PID=$!; PIDS+=($SERVER_PID)
wait_for_line "$TMP/server.out" 60 "Bot 3 has joined!"
game --scene 1 --data-dir "$TMP/hu" --script "$TMP/hu.tbs" >"$TMP/hu.out" 2>&1 &
HU_PID=$!; PIDS+=($HU_PID)
wait_for_line "$TMP/server.out" 60 "gives its place to a player"
wait_for_line "$TMP/hu.out" 120 "NEXT MATCH"
game --scene 1 --data-dir "$TMP/ed" --script "$TMP/ed.tbs" >"$TMP/ed.out" 2>&1 &
ED_PID=$!; PIDS+=($ED_PID)
wait_for_line "$TMP/ed.out" 60 "DROPPED IN"
ROOM=$(grep -o "Room [0-9]* created" "$TMP/server.out" | head -1 | cut -d' ' -f2)
list_rooms | grep -q "\"network_id\":$ROOM" || fail "room $ROOM was not listed before the kill"

# A second server on this machine, past its address's allowance of one room: let in by its
# signed create. Stopped with SIGTERM, it ends as Quit does and drops its room at once.
"$GAME" --headless --matchmaker "$URL" "${PACE[@]}" --server-secret-file "$TMP/server.secret" --serve --room Dunes --size 2 --bots 0 --data-dir "$TMP/dunes" >"$TMP/dunes.out" 2>&1 &
DUNES_PID=$!; PIDS+=($DUNES_PID)
wait_for_line "$TMP/dunes.out" 60 "created"
DUNES=$(grep -o "Room [0-9]* created" "$TMP/dunes.out" | head -1 | cut -d' ' -f2)
kill -TERM "$DUNES_PID"
wait "$DUNES_PID"; DUNES_RC=$?
[ "$DUNES_RC" = 0 ] || fail "the room server stopped with SIGTERM exited with $DUNES_RC"
grep -q "room $DUNES closed by its host" "$TMP/service.out" || fail "the service did not hear the room close"
! list_rooms | grep -q "\"network_id\":$DUNES" || fail "the stopped server's room was still listed"

# The server dies without a word. Its players hear nothing from it, but its machine says its
# game port is closed: they are back on the menu at once, not after the rejoin window.
kill -KILL "$SERVER_PID"
killed=$(date +%s%N)
wait_for_line "$TMP/hu.out" 5 "BACK"
wait_for_line "$TMP/ed.out" 5 "BACK"
back_ms=$(( ($(date +%s%N) - killed) / 1000000 ))
wait "$HU_PID"; HU_RC=$?
wait "$ED_PID"; ED_RC=$?
# Its bots go with it, and their folder is the server's own; so do those of Hu's own room.
for who in server hu; do
  for _ in $(seq 50); do pgrep -f -- "--data-dir $TMP/$who/bots" >/dev/null || break; sleep 0.1; done
  ! pgrep -f -- "--data-dir $TMP/$who/bots" >/dev/null || fail "the bots of $who are still running"
done
# The room leaves the list once the service has had no heartbeat for its expiry (15 s).
gone=""
for _ in $(seq 50); do
  rooms=$(list_rooms) || fail "the service did not answer a listing"
  grep -q '"success":true' <<<"$rooms" || fail "the listing was refused: $rooms"
  grep -q "\"network_id\":$ROOM" <<<"$rooms" || { gone=1; break; }
  sleep 0.5
done
[ -n "$gone" ] || fail "room $ROOM was still listed 25 s after its server was killed"

[ "$HU_RC" = 0 ] || fail "Hu exited with $HU_RC"
[ "$ED_RC" = 0 ] || fail "Ed exited with $ED_RC"
grep -qF "Quick match: joining room $ROOM" "$TMP/hu.out" || fail "Hu's Quick match did not join the room server's room"
grep -qF "Quick match: no open room; hosting" "$TMP/hu.out" || fail "Hu's second Quick match did not host a room"
[ "$(grep -c "Quick match: joining room" "$TMP/hu.out")" = 1 ] || fail "Hu's second Quick match joined the room whose game had gone"
grep -qF "Bot 1 has joined!" "$TMP/hu.out" || fail "no bot joined Hu's own room"
grep -qF "Hu has joined!" "$TMP/server.out" || fail "the room server did not see Hu join"
grep -qF "Ed has joined!" "$TMP/server.out" || fail "the room server did not see Ed join"
grep -qF "left: the player left the match" "$TMP/server.out" || fail "the bot sent away did not leave on purpose"
! grep -q "waits" "$TMP/server.out" || fail "the room server kept a tank waiting for a rejoin"
[ "$(grep -c "Room server: the match starts" "$TMP/server.out")" -ge 2 ] || fail "the next match did not start"
grep -qF "Room server: the next match" "$TMP/server.out" || fail "the room server did not start the next match"
[ "$(grep -c "joined from" "$TMP/service.out")" = 2 ] || fail "only Hu and Ed should have joined through the service"
for p in hu ed; do
  grep -qx "The host has left." "$TMP/$p.out" || fail "$p's notice was not \"The host has left.\""
  ! grep -q "Reconnecting to the host" "$TMP/$p.out" || fail "$p waited to rejoin a host that had gone"
done
if grep -q '^\[error\]' "$TMP/server.out"; then grep '^\[error\]' "$TMP/server.out" | head; fail "the room server logged an error"; fi
echo "room_server_bots: ok (players back on the menu ${back_ms} ms after the kill)"
