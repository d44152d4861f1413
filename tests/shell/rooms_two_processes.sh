#!/usr/bin/env bash
# Online rooms across processes: a matchmaking service, a host game and a client game on
# 127.0.0.1. The host creates a room and reaches the match scene; the client lists it, joins
# and reaches the match scene too; the client leaves through the pause menu (back to the
# online menu, its place freed), joins again, and the host quits: the client is sent back to
# the online menu with the notice that the host has left, and the room is gone from the list.
# Usage: rooms_two_processes.sh BUILD_DIR SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/online.sh"
OUTS=(service host client)
start_service

# Real time (no --fixed-dt): the two games wait on each other in wall-clock seconds.
game() { timeout 120 "$GAME" --headless --seed 7 --scene 1 --matchmaker "$URL" "$@"; }
LIST=/Canvas/MatchListPanel
ENTRY=$LIST/RoomList/RoomListItem/Label

cat >"$TMP/host.tbs" <<S
wait-until text $LIST/Status "No rooms at the moment." timeout 20
type /Canvas/HostPanel/RoomNameInput "Arena"
click HostGame.CreateRoom
wait-until scene 11 timeout 20
wait-until log "Client 1 joined" timeout 40
wait-until log "Client 1 left" timeout 40
wait-until log "Client 2 joined" timeout 40
wait 1
quit
S
cat >"$TMP/client.tbs" <<S
wait-until text $ENTRY "Arena (1/8 )" timeout 20
click RoomListItem.JoinRoom
wait-until scene 11 timeout 20
wait-until log "Connected to the server as client" timeout 20
click PauseButtonNet.PauseGame
expect-active /Menus/PauseMenu yes
click PauseMenu.LeaveRoom
wait-until scene 1 timeout 10
wait-until text $ENTRY "Arena (1/8 )" timeout 20
click RoomListItem.JoinRoom
wait-until scene 11 timeout 20
wait-until scene 1 timeout 40
wait-until active /Canvas/DisconnectNotice timeout 5
print-text /Canvas/DisconnectNotice
wait-until text $LIST/Status "No rooms at the moment." timeout 20
quit
S

game --data-dir "$TMP/host" --script "$TMP/host.tbs" >"$TMP/host.out" 2>&1 &
HOST_PID=$!
PIDS+=($HOST_PID)
wait_for_line "$TMP/host.out" 30 "Hosting on 127.0.0.1:"
game --data-dir "$TMP/client" --script "$TMP/client.tbs" >"$TMP/client.out" 2>&1
CLIENT_RC=$?
wait "$HOST_PID"; HOST_RC=$?
[ "$HOST_RC" = 0 ] || fail "the host exited with $HOST_RC"
[ "$CLIENT_RC" = 0 ] || fail "the client exited with $CLIENT_RC"

grep -qF "Creating Room:  Arena with room for 8" "$TMP/host.out" || fail "the host did not log the room it created"
grep -qF "Scene 11 loaded" "$TMP/host.out" || fail "the host never reached the match scene"
[ "$(grep -c 'Scene 11 loaded' "$TMP/client.out")" = 2 ] || fail "the client did not reach the match scene twice"
grep -qx "The host has left." "$TMP/client.out" || fail "the notice on the menu does not say the host left"
if grep -q '^\[error\]' "$TMP/host.out"; then fail "the host logged an error"; fi
echo "rooms_two_processes: ok"
