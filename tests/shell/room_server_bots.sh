#!/usr/bin/env bash
# A room server on 127.0.0.1 runs a room of four with three bots, each a game process of its
# own. Hu joins from the room list and takes a bot's place (the bot leaves on purpose); the
# lobby counts down on every peer and the match starts by itself, its clock runs to zero, the
# final scoreboard shows, and the next match starts in the same room by itself. Ed drops into
# that running match. The room server is stopped: both players are back on the online menu
# with the notice and the room is gone from the list. Every process runs a fixed step of 0.1 s
# at 60 frames a second (six times real time); the matches last half a minute of game time.
# The service counts the server itself as one of the room's places: "Arena (4/5 )" is three
# bots and a free place.
# Usage: room_server_bots.sh BUILD_DIR SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/online.sh"
OUTS=(service server hu ed lo)
start_service

PACE=(--fixed-dt 0.1 --frame-rate 60)
LIST=/Canvas/MatchListPanel
ENTRY=$LIST/RoomList/RoomListItem/Label
WAITING=/Lobby/LobbyPanel/Box/Waiting
BOARD=/Boards/FinalScoreBoard

cat >"$TMP/hu.tbs" <<S
set-pref text Username "Hu"
wait-until text $ENTRY "Arena (4/5 )" timeout 300
click RoomListItem.JoinRoom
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
wait-until scene 1 timeout 600
wait-until active /Canvas/DisconnectNotice timeout 5
print "BACK"
quit
S
cat >"$TMP/ed.tbs" <<S
set-pref text Username "Ed"
wait-until text $ENTRY "Arena (4/5 )" timeout 300
click RoomListItem.JoinRoom
wait-until scene 11 timeout 60
wait 1
expect-active /Lobby/LobbyPanel no
print "DROPPED IN"
wait-until scene 1 timeout 600
wait-until active /Canvas/DisconnectNotice timeout 5
print "BACK"
quit
S

game() { timeout 200 "$GAME" --headless --seed 7 --matchmaker "$URL" "${PACE[@]}" "$@"; }
"$GAME" --headless --seed 7 --matchmaker "$URL" "${PACE[@]}" --serve --room Arena --size 4 --bots 3 --match-length 0.5 --data-dir "$TMP/server" >"$TMP/server.out" 2>&1 &
SERVER_PID=$!; PIDS+=($SERVER_PID)
wait_for_line "$TMP/server.out" 60 "Bot 3 started"
game --scene 1 --data-dir "$TMP/hu" --script "$TMP/hu.tbs" >"$TMP/hu.out" 2>&1 &
HU_PID=$!; PIDS+=($HU_PID)
wait_for_line "$TMP/server.out" 60 "gives its place to a player"
wait_for_line "$TMP/hu.out" 120 "NEXT MATCH"
game --scene 1 --data-dir "$TMP/ed" --script "$TMP/ed.tbs" >"$TMP/ed.out" 2>&1 &
ED_PID=$!; PIDS+=($ED_PID)
wait_for_line "$TMP/ed.out" 60 "DROPPED IN"
kill -TERM "$SERVER_PID"
wait "$SERVER_PID"; SERVER_RC=$?
wait "$HU_PID"; HU_RC=$?
wait "$ED_PID"; ED_RC=$?
# The room is gone: a player who opens the online menu now finds no room.
cat >"$TMP/lo.tbs" <<S
wait-until text $LIST/Status "No rooms at the moment." timeout 60
quit
S
game --scene 1 --data-dir "$TMP/lo" --script "$TMP/lo.tbs" >"$TMP/lo.out" 2>&1 || fail "the room was still listed"
grep -q "closed by its host" "$TMP/service.out" || fail "the service did not hear the room close"
[ "$SERVER_RC" = 0 ] || fail "the room server exited with $SERVER_RC"
[ "$HU_RC" = 0 ] || fail "Hu exited with $HU_RC"
[ "$ED_RC" = 0 ] || fail "Ed exited with $ED_RC"

grep -qF "Hu has joined!" "$TMP/server.out" || fail "the room server did not see Hu join"
grep -qF "Ed has joined!" "$TMP/server.out" || fail "the room server did not see Ed join"
grep -qF "left: the player left the match" "$TMP/server.out" || fail "the bot sent away did not leave on purpose"
! grep -q "waits" "$TMP/server.out" || fail "the room server kept a tank waiting for a rejoin"
[ "$(grep -c "Room server: the match starts" "$TMP/server.out")" -ge 2 ] || fail "the next match did not start"
grep -qF "Room server: the next match" "$TMP/server.out" || fail "the room server did not start the next match"
for p in hu ed; do grep -qF "[info] The host has left." "$TMP/$p.out" || fail "$p was not told the host left"; done
if grep -q '^\[error\]' "$TMP/server.out"; then grep '^\[error\]' "$TMP/server.out" | head; fail "the room server logged an error"; fi
echo "room_server_bots: ok"
