#!/usr/bin/env bash
# Joins that cannot work say why the moment it is known, on game processes and a matchmaking
# service on 127.0.0.1. A room that fills after a player listed it: the tap says "The room is
# full." within a second and the list then shows it full. A room whose host process has died
# (still listed, its heartbeats not yet missed): the tap says "The host cannot be reached."
# before the join's ten-second countdown is over, on the game's own clock. A room whose host
# has left since the listing: "The host has left.".
# Usage: rooms_failed_joins_three_processes.sh BUILD_DIR SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/online.sh"
OUTS=(service full host2 left host dead)
start_service

# Real time (no --fixed-dt): the game's clock is the one a player sees counting.
ARGS=(--headless --seed 7 --scene 1 --matchmaker "$URL")
LIST=/Canvas/MatchListPanel
ENTRY=$LIST/RoomList/RoomListItem
post() { curl -s -m 5 -X POST "$URL$1" -H 'Content-Type: application/json' -d "$2"; }
field() { sed -n "s/.*\"$1\":\"*\([^,\"}]*\).*/\1/p"; }

# ---- a room of two that fills between the listing and the tap (a room of the service alone:
# nobody plays in it, so nothing but the service can answer the join)
room=$(post /v1/matches/create '{"name":"Small","size":2,"advertise":true,"password":"","public_address":"","private_address":"","rating":0,"domain":0,"port":9}')
[ "$(echo "$room" | field success)" = true ] || fail "the service did not open the room: $room"
cat >"$TMP/full.tbs" <<S
wait-until text $ENTRY/Label "Small (1/2 )" timeout 60
print "LISTED"
wait-until file $TMP/filled timeout 60
click RoomListItem.JoinRoom
wait-until text $LIST/Status "The room is full." timeout 1
wait-until active $ENTRY/Full timeout 20
expect-text $ENTRY/Label "Small (2/2 )"
expect-text $LIST/Status "The room is full."
quit
S
timeout 120 "$GAME" "${ARGS[@]}" --data-dir "$TMP/full" --script "$TMP/full.tbs" >"$TMP/full.out" 2>&1 &
FULL_PID=$!; PIDS+=($FULL_PID)
wait_for_line "$TMP/full.out" 60 "LISTED"
# The host reports two players: the room is full from here on.
beat=$(post /v1/matches/heartbeat "{\"network_id\":$(echo "$room" | field network_id),\"node_id\":$(echo "$room" | field node_id),\"access_token\":\"$(echo "$room" | field access_token)\",\"current_size\":2}")
[ "$(echo "$beat" | field success)" = true ] || fail "the heartbeat was refused: $beat"
touch "$TMP/filled"
wait "$FULL_PID" || fail "the full room's join did not go as it should"
grep -qF "The room is full. (10 of the join wait's 10 s left)" "$TMP/full.out" || fail "the full room was not told at once"

# The room closes (its creator's drop), so that the next rooms are the only ones listed.
post /v1/matches/drop "{\"network_id\":$(echo "$room" | field network_id),\"node_id\":$(echo "$room" | field node_id),\"access_token\":\"$(echo "$room" | field access_token)\",\"domain\":0}" >/dev/null

# ---- a room whose host leaves between the listing and the tap
cat >"$TMP/host2.tbs" <<S
frames 2
type /Canvas/HostPanel/RoomNameInput "Brief"
click HostGame.CreateRoom
wait-until scene 11 timeout 60
print "HOSTING"
wait-until file $TMP/leave timeout 60
click PauseButtonNet.PauseGame
click PauseMenu.LeaveRoom
wait-until scene 1 timeout 30
print "LEFT"
quit
S
cat >"$TMP/left.tbs" <<S
wait-until text $ENTRY/Label "Brief (1/8 )" timeout 60
print "LISTED"
wait-until file $TMP/gone timeout 60
click RoomListItem.JoinRoom
wait-until text $LIST/Status "The host has left." timeout 1
quit
S
timeout 120 "$GAME" "${ARGS[@]}" --data-dir "$TMP/host2" --script "$TMP/host2.tbs" >"$TMP/host2.out" 2>&1 &
HOST2_PID=$!; PIDS+=($HOST2_PID)
wait_for_line "$TMP/host2.out" 60 "HOSTING"
timeout 120 "$GAME" "${ARGS[@]}" --data-dir "$TMP/left" --script "$TMP/left.tbs" >"$TMP/left.out" 2>&1 &
LEFT_PID=$!; PIDS+=($LEFT_PID)
wait_for_line "$TMP/left.out" 60 "LISTED"
touch "$TMP/leave"
wait "$HOST2_PID" || fail "the host did not leave"
touch "$TMP/gone"
wait "$LEFT_PID" || fail "the room whose host left did not say so"
# ---- a room whose host dies (the last: its room stays listed until its heartbeats are missed)
# (A frame first: the panels look up the network manager when they start.)
cat >"$TMP/host.tbs" <<S
frames 2
type /Canvas/HostPanel/RoomNameInput "Doomed"
click HostGame.CreateRoom
wait-until scene 11 timeout 60
print "HOSTING"
wait-until file $TMP/never timeout 600
S
cat >"$TMP/dead.tbs" <<S
wait-until text $ENTRY/Label "Doomed (1/8 )" timeout 60
print "LISTED"
wait-until file $TMP/host_killed timeout 60
click RoomListItem.JoinRoom
expect-text $LIST/Status "Joining... (10)"
wait-until text $LIST/Status "The host cannot be reached." timeout 9
quit
S
timeout 120 "$GAME" "${ARGS[@]}" --data-dir "$TMP/host" --script "$TMP/host.tbs" >"$TMP/host.out" 2>&1 &
HOST_PID=$!; PIDS+=($HOST_PID)
wait_for_line "$TMP/host.out" 60 "HOSTING"
timeout 120 "$GAME" "${ARGS[@]}" --data-dir "$TMP/dead" --script "$TMP/dead.tbs" >"$TMP/dead.out" 2>&1 &
DEAD_PID=$!; PIDS+=($DEAD_PID)
wait_for_line "$TMP/dead.out" 60 "LISTED"
HOST_GAME=$(pgrep -P "$HOST_PID" | head -1)
[ -n "$HOST_GAME" ] || fail "the host's game process was not found"
kill -KILL "$HOST_GAME"  # no goodbye: the service still lists the room
touch "$TMP/host_killed"
wait "$DEAD_PID" || fail "the dead host's room did not fail with its reason in time"
left=$(sed -n "s/.*The host cannot be reached. (\([0-9]*\) of the join wait's 10 s left).*/\1/p" "$TMP/dead.out")
[ -n "$left" ] || fail "the dead host's room failed without saying how long it took"

echo "rooms_failed_joins_three_processes: ok (a dead host told with $left of 10 s left)"
