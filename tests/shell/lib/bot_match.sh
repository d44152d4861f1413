# The three-process bot match of match_bots_three_processes.sh, played by bot_match; sourced
# by the tests that play it, after lib/online.sh. The host asks the service at HOST_URL and
# the players the one at JOIN_URL (both URL unless set), every game with GAME_EXTRA (an
# array) added to its arguments. It fails through fail, and leaves DEATHS set.
GAME_EXTRA=()
OUTS+=(host bob cy)

bot_match() {
game() { timeout 150 "$GAME" --headless --seed 7 --scene 1 --fixed-dt 0.1 --frame-rate 60 --autopilot "${GAME_EXTRA[@]}" "$@"; }
HOST_URL=${HOST_URL:-$URL}
JOIN_URL=${JOIN_URL:-$URL}
ROWS=/Boards/FinalScoreBoard/Box/List
# The final scoreboard as this peer shows it, one line a row.
board() {
  for r in 1 2 3; do
    for c in Name Kills Deaths; do echo "print-text $ROWS/Row$r/$c"; done
  done
}

{ host_arena Alice 1; cat <<S
wait-until log "Bob has joined!" timeout 120
wait-until log "Cy has joined!" timeout 120
expect-active /Lobby/LobbyPanel/Box/StartButton yes
click LobbyPanel.StartMatch
expect-active /Lobby/LobbyPanel no
wait-until active /Boards/FinalScoreBoard timeout 200
wait 0.5
print "BOARD"
$(board)
wait-until log "Client 1 left" timeout 60
wait 1
print "ROWS AFTER LEAVE"
print-text /Boards/FinalScoreBoard/Box/Title
quit
S
} >"$TMP/host.tbs"
client_script() {
join_room "$1" Arena "$2"
cat <<S
expect-active /Lobby/LobbyPanel/Box/StartButton no
wait-until text /MatchHUD/Clock "0:50" timeout 300
expect-active /Lobby/LobbyPanel no
print "STARTED"
wait-until active /Boards/FinalScoreBoard timeout 200
wait 0.5
print "BOARD"
$(board)
S
}
{ client_script Bob 1; cat <<S
wait-until text /MatchHUD/Clock "0:0" timeout 5
click PauseButtonNet.PauseGame
click PauseMenu.LeaveRoom
wait-until scene 1 timeout 30
quit
S
} >"$TMP/bob.tbs"
{ client_script Cy 2; cat <<S
wait-until scene 1 timeout 60
wait-until active /Canvas/DisconnectNotice timeout 5
quit
S
} >"$TMP/cy.tbs"

play host --matchmaker "$HOST_URL"
wait_for_line "$TMP/host.out" 60 "Hosting on 127.0.0.1:"
play bob --matchmaker "$JOIN_URL"
wait_for_line "$TMP/host.out" 60 "Bob has joined!"
play cy --matchmaker "$JOIN_URL"
exited_well host bob cy

for n in Alice Bob Cy; do
  [ "$(grep -c "^\[info\] $n has joined!" "$TMP/host.out")" = 1 ] || fail "the host did not log \"$n has joined!\" once"
done
rows() { sed -n '/^BOARD$/,$p' "$1" | sed -n '2,10p'; }
rows "$TMP/host.out" >"$TMP/host.rows"
[ "$(wc -l <"$TMP/host.rows")" = 9 ] || fail "the host's final scoreboard has not three rows"
for p in bob cy; do
  rows "$TMP/$p.out" >"$TMP/$p.rows"
  diff "$TMP/host.rows" "$TMP/$p.rows" >/dev/null || { diff "$TMP/host.rows" "$TMP/$p.rows"; fail "$p's final scoreboard differs from the host's"; }
done
for n in Alice Bob Cy; do grep -qx "$n" "$TMP/host.rows" || fail "$n has no row"; done
# Deaths happened, each the same on every peer, and every dead tank came back.
deaths() { grep -o "Player [0-9]* is DEAD!" "$1"; }
DEATHS=$(deaths "$TMP/host.out" | wc -l)
[ "$DEATHS" -ge 1 ] || fail "nobody died in a minute of bots"
grep -q "Kills: [1-9]" "$TMP/host.rows" || fail "no kill was credited"
[ "$(grep -c ' Respawned\.' "$TMP/host.out")" -ge 1 ] || fail "no tank respawned"
# The host put every dead and respawned tank in its place, and each owner's tank followed.
! grep -q "is not where the server put it" "$TMP/host.out" || fail "an honest tank's updates were refused after a death or respawn"
# The clients saw the same deaths in the same order (the last may fall after the end on one).
for p in bob cy; do
  deaths "$TMP/$p.out" >"$TMP/$p.deaths"; deaths "$TMP/host.out" >"$TMP/host.deaths"
  n=$(wc -l <"$TMP/$p.deaths")
  [ "$(head -n "$n" "$TMP/host.deaths")" = "$(cat "$TMP/$p.deaths")" ] || fail "$p saw other deaths than the host"
done
# The clock ran down on every peer and reached the end.
for p in host bob cy; do grep -q "^BOARD$" "$TMP/$p.out" || fail "$p never showed the final scoreboard"; done
grep -q "^STARTED$" "$TMP/bob.out" && grep -q "^STARTED$" "$TMP/cy.out" || fail "the start did not reach a client"
grep -qF "Client 1 left: the player left the match" "$TMP/host.out" || fail "the host did not see Bob leave on purpose"
! grep -q "of client 1 waits" "$TMP/host.out" || fail "the host kept Bob's tank waiting for a rejoin after he left"
grep -qF "[info] The host has left." "$TMP/cy.out" || fail "Cy was not told the host left"
if grep -q '^\[error\]' "$TMP/host.out"; then grep '^\[error\]' "$TMP/host.out" | head; fail "the host logged an error"; fi
}
