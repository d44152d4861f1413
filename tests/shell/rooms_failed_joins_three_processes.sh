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
game() { timeout 120 "$GAME" "${ARGS[@]}" "$@"; }
LIST=/Canvas/MatchListPanel
ENTRY=$LIST/RoomList/RoomListItem
post() { curl -s -m 5 -X POST "$URL$1" -H 'Content-Type: application/json' -d "$2"; }
field() { sed -n "s/.*\"$1\":\"*\([^,\"}]*\).*/\1/p"; }
# The fields that name the room of a create's answer $1 and its creator, for its heartbeats and its drop.
creator() {
  echo "\"network_id\":$(echo "$1" | field network_id),\"node_id\":$(echo "$1" | field node_id),\"access_token\":\"$(echo "$1" | field access_token)\""
}
# A host's script head: it creates the room NAME and says "HOSTING" once in its match.
# (A frame first: the panels look up the network manager when they start.)
hosting() {
  cat <<S
frames 2
type /Canvas/HostPanel/RoomNameInput "$1"
click HostGame.CreateRoom
wait-until scene 11 timeout 60
print "HOSTING"
S
}
# A joiner's script head: it waits for the room listed as LABEL, says "LISTED", and taps it
# once the file TMP/$2 is there.
tap_when() {
  cat <<S
wait-until text $ENTRY/Label "$1" timeout 60
print "LISTED"
wait-until file $TMP/$2 timeout 60
click RoomListItem.JoinRoom
S
}
# play_until NAME LINE: NAME's game started (play) and its log showing LINE.
play_until() {
  play "$1"
  wait_for_line "$TMP/$1.out" 60 "$2"
}

# ---- a room of two that fills between the listing and the tap (a room of the service alone:
# nobody plays in it, so nothing but the service can answer the join)
room=$(post /v1/matches/create '{"name":"Small","size":2,"advertise":true,"password":"","public_address":"","private_address":"","rating":0,"domain":0,"port":9}')
[ "$(echo "$room" | field success)" = true ] || fail "the service did not open the room: $room"
{ tap_when "Small (1/2 )" filled; cat <<S
wait-until text $LIST/Status "The room is full." timeout 1
wait-until active $ENTRY/Full timeout 20
expect-text $ENTRY/Label "Small (2/2 )"
expect-text $LIST/Status "The room is full."
quit
S
} >"$TMP/full.tbs"
play_until full "LISTED"
# The host reports two players: the room is full from here on.
beat=$(post /v1/matches/heartbeat "{$(creator "$room"),\"current_size\":2}")
[ "$(echo "$beat" | field success)" = true ] || fail "the heartbeat was refused: $beat"
touch "$TMP/filled"
wait "$PID_full" || fail "the full room's join did not go as it should"
grep -qF "The room is full. (10 of the join wait's 10 s left)" "$TMP/full.out" || fail "the full room was not told at once"

# The room closes (its creator's drop), so that the next rooms are the only ones listed.
post /v1/matches/drop "{$(creator "$room"),\"domain\":0}" >/dev/null

# ---- a room whose host leaves between the listing and the tap
{ hosting "Brief"; cat <<S
wait-until file $TMP/leave timeout 60
click PauseButtonNet.PauseGame
click PauseMenu.LeaveRoom
wait-until scene 1 timeout 30
print "LEFT"
quit
S
} >"$TMP/host2.tbs"
{ tap_when "Brief (1/8 )" gone; cat <<S
wait-until text $LIST/Status "The host has left." timeout 1
quit
S
} >"$TMP/left.tbs"
play_until host2 "HOSTING"
play_until left "LISTED"
touch "$TMP/leave"
wait "$PID_host2" || fail "the host did not leave"
touch "$TMP/gone"
wait "$PID_left" || fail "the room whose host left did not say so"
# ---- a room whose host dies (the last: its room stays listed until its heartbeats are missed)
{ hosting "Doomed"; echo "wait-until file $TMP/never timeout 600"; } >"$TMP/host.tbs"
{ tap_when "Doomed (1/8 )" host_killed; cat <<S
expect-text $LIST/Status "Joining... (10)"
wait-until text $LIST/Status "The host cannot be reached." timeout 9
quit
S
} >"$TMP/dead.tbs"
play_until host "HOSTING"
play_until dead "LISTED"
HOST_GAME=$(game_process "$PID_host")
[ -n "$HOST_GAME" ] || fail "the host's game process was not found"
kill -KILL "$HOST_GAME"  # no goodbye: the service still lists the room
touch "$TMP/host_killed"
wait "$PID_dead" || fail "the dead host's room did not fail with its reason in time"
left=$(sed -n "s/.*The host cannot be reached. (\([0-9]*\) of the join wait's 10 s left).*/\1/p" "$TMP/dead.out")
[ -n "$left" ] || fail "the dead host's room failed without saying how long it took"

echo "rooms_failed_joins_three_processes: ok (a dead host told with $left of 10 s left)"
