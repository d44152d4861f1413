#!/usr/bin/env bash
# A relay that dies in the middle of a match takes only its own room: two rooms, each on a
# relay of its own (each relay with a service of its own, so each room's list shows it
# alone), each with one player through it (--relay always). The first room's relay is killed outright (no word to anyone) while
# both matches are on: its player is back on the online menu within 5 s, told "The relay was
# lost.", and the host's leg asks for a fresh ticket; the other room's match plays on to its
# end on both peers.
# Usage: relay_lost_mid_match.sh BUILD_DIR SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/online.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/relay.sh"
OUTS=(mma mmb r1 r2 hosta bob hostb cy)
start_secret_service mma
start_secret_service mmb
start_relay r1 "$URL_mma"
start_relay r2 "$URL_mmb"
sleep 2  # each relay's first heartbeat, and the services' second-long view of them, have passed

game() { timeout 200 "$GAME" --headless --seed 7 --scene 1 --fixed-dt 0.1 --frame-rate 60 --autopilot --relay always "$@"; }
LIST=/Canvas/MatchListPanel
# host_script NAME ROOM SHORTER PLAYER THEN READY: once the menu is READY (a script line), a
# room of five minutes less SHORTER, started once PLAYER has joined, then THEN (script lines).
host_script() {
  cat <<S
set-pref text Username "$1"
$6
$(for _ in $(seq "$3"); do echo "click GameTimer.DecreaseButton"; done)
type /Canvas/HostPanel/RoomNameInput "$2"
click HostGame.CreateRoom
wait-until scene 11 timeout 60
wait-until log "$4 has joined!" timeout 120
click LobbyPanel.StartMatch
print "STARTED"
$5
quit
S
}
player_script() {
  join_room "$1" "$2" 1
  cat <<S
wait-until text /MatchHUD/Clock "$3" timeout 300
print "STARTED"
$4
quit
S
}
host_script Alice Alpha 0 Bob 'wait-until log "The relay leg is down" timeout 600' \
  "wait-until text $LIST/Status \"No rooms at the moment.\" timeout 60" >"$TMP/hosta.tbs"
player_script Bob Alpha "4:50" "wait-until scene 1 timeout 600
wait-until text /Canvas/DisconnectNotice \"The relay was lost.\" timeout 5" >"$TMP/bob.tbs"
host_script Dee Bravo 4 Cy "wait-until active /Boards/FinalScoreBoard timeout 300
print \"BOARD\"" "wait-until text $LIST/Status \"No rooms at the moment.\" timeout 60" >"$TMP/hostb.tbs"
player_script Cy Bravo "0:50" "wait-until active /Boards/FinalScoreBoard timeout 300
print \"BOARD\"" >"$TMP/cy.tbs"

play hosta --matchmaker "$URL_mma"
wait_for_line "$TMP/hosta.out" 60 "Hosting through the relay at 127.0.0.1:$RELAY_UDP_r1"
play bob --matchmaker "$URL_mma"
wait_for_line "$TMP/bob.out" 120 "STARTED"

play hostb --matchmaker "$URL_mmb"
wait_for_line "$TMP/hostb.out" 60 "Hosting through the relay at 127.0.0.1:$RELAY_UDP_r2"
play cy --matchmaker "$URL_mmb"
wait_for_line "$TMP/cy.out" 120 "STARTED"
grep -q "^STARTED$" "$TMP/bob.out" && ! grep -qF "[info] The relay was lost." "$TMP/bob.out" || fail "Bob's match was not on when the relay was killed"

kill -9 "$RELAY_PID_r1"
wait_for_line "$TMP/bob.out" 5 "[info] The relay was lost."
wait "$PID_bob"; BOB_RC=$?
[ "$BOB_RC" = 0 ] || fail "Bob exited with $BOB_RC (not back on the online menu with the notice)"
wait "$PID_cy"; CY_RC=$?
wait "$PID_hostb"; HOSTB_RC=$?
wait "$PID_hosta"; HOSTA_RC=$?
[ "$CY_RC" = 0 ] && [ "$HOSTB_RC" = 0 ] || fail "the match on the other relay did not play to its end (Cy $CY_RC, its host $HOSTB_RC)"
[ "$HOSTA_RC" = 0 ] || fail "Alpha's host did not notice its relay leg was down"
for p in cy hostb; do grep -q "^BOARD$" "$TMP/$p.out" || fail "$p never showed the final scoreboard"; done
! grep -qF "The relay was lost." "$TMP/cy.out" || fail "Cy was told a relay was lost"
echo "relay_lost_mid_match: ok"
