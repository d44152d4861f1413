#!/usr/bin/env bash
# Playing into a running match, on three game processes and a matchmaking service on
# 127.0.0.1: the host (Alice) and Bob start a three-minute match; Cy joins after the start and
# plays at once (the lobby hidden, the HUD shown, the host's clock, not a fresh one); Bob's
# process is stopped for 5 s and let go: it shows "Reconnecting…" over the match, gets back
# into it by itself with its own tank, while the others see his tank wait and then driven
# again; the final board is sorted by score and its button takes the host back to the online
# menu. All three run at one pace, a fixed step of 0.1 s at 60 frames a second.
# Usage: rooms_drop_in_three_processes.sh BUILD_DIR SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/online.sh"
OUTS=(service host bob cy)
start_service

ARGS=(--headless --seed 7 --scene 1 --matchmaker "$URL" --fixed-dt 0.1 --frame-rate 60 --autopilot)
game() { timeout 200 "$GAME" "${ARGS[@]}" "$@"; }
ROWS=/Boards/FinalScoreBoard/Box/List

{ host_arena Alice 3; cat <<S
wait-until log "Bob has joined!" timeout 120
expect-active /MatchHUD no
expect-text /Lobby/LobbyPanel/Box/Waiting "Press Start when everyone is in."
print "LOBBY"
print-text /Lobby/LobbyPanel/Box/Players
click LobbyPanel.StartMatch
expect-active /MatchHUD yes
print "STARTED"
wait-until text /MatchHUD/Clock "2:50" timeout 60
print "CLOCK RUNNING"
wait-until log "Cy has joined!" timeout 300
print "CLOCK AT CY"
print-text /MatchHUD/Clock
wait-until log "waits for its player to come back" timeout 300
wait-until log "is driven again" timeout 300
wait-until active /Boards/FinalScoreBoard timeout 600
wait 0.5
print "BOARD"
$(for r in 1 2 3; do for c in Kills Deaths; do echo "print-text $ROWS/Row$r/$c"; done; done)
print-text /Boards/FinalScoreBoard/Box/Winner
click ScoreBoard.BackToMenu
wait-until scene 1 timeout 30
print "BACK IN THE MENU"
quit
S
} >"$TMP/host.tbs"
{ join_room Bob Arena 1; cat <<S
expect-text /Lobby/LobbyPanel/Box/Waiting "Waiting for the host to start..."
wait-until text /MatchHUD/Clock "2:50" timeout 300
expect-active /Lobby/LobbyPanel no
print "BOB IN THE MATCH"
wait-until active /Menus/Reconnecting timeout 300
print "RECONNECTING SHOWN"
wait-until log "Back in the match after a lost link" timeout 60
wait-until file $TMP/bob_back timeout 120
expect-active /Lobby/LobbyPanel no
expect-active /MatchHUD yes
expect-active /Menus/Reconnecting no
wait-until active /Boards/FinalScoreBoard timeout 600
wait-until scene 1 timeout 60
quit
S
} >"$TMP/bob.tbs"
{ join_room Cy Arena 2; cat <<S
wait-until log "Playing a running match" timeout 60
expect-active /Lobby/LobbyPanel no
expect-active /MatchHUD yes
wait-until log "waits for its player to come back" timeout 300
wait-until log "is driven again" timeout 300
wait-until active /Boards/FinalScoreBoard timeout 600
wait-until scene 1 timeout 60
quit
S
} >"$TMP/cy.tbs"

play host
wait_for_line "$TMP/host.out" 60 "Hosting on 127.0.0.1:"
play bob
# Cy comes once the host's clock has run ten seconds, however fast or slow his game starts.
wait_for_line "$TMP/host.out" 60 "CLOCK RUNNING"
play cy
wait_for_line "$TMP/host.out" 60 "CLOCK AT CY"
wait_for_line "$TMP/bob.out" 60 "BOB IN THE MATCH"
# A phone that switches apps for five seconds: the game itself, under its timeout.
BOB_GAME=$(game_process "$PID_bob")
[ -n "$BOB_GAME" ] || fail "Bob's game process was not found"
kill -STOP "$BOB_GAME"
sleep 5
kill -CONT "$BOB_GAME"
# Bob looks at his match again once the running match has come back after the lost link.
for _ in $(seq 600); do
  sed -n '/Back in the match after a lost link/,$p' "$TMP/bob.out" | grep -q "Playing a running match" && break
  sleep 0.1
done
touch "$TMP/bob_back"
exited_well host bob cy

# Cy came after the start and plays on the host's clock: the host's three minutes, which
# showed 2:50 before Cy's game started (Cy's own choice of length would be five).
cy_left=$(sed -n 's/.*Playing a running match: \([0-9]*\) s left.*/\1/p' "$TMP/cy.out" | head -1)
[ -n "$cy_left" ] || fail "Cy did not play the running match"
[ "$cy_left" -le 171 ] || fail "Cy's clock ($cy_left s left) is not the host's running one"
# The host's lobby listed both players, of the room's eight places.
[ "$(sed -n '/^LOBBY$/,/^STARTED$/p' "$TMP/host.out" | sed '1d;$d')" = "$(printf 'Players 2/8\nAlice\nBob')" ] ||
  fail "the lobby did not list its players: $(sed -n '/^LOBBY$/,/^STARTED$/p' "$TMP/host.out")"
# Bob's match came back after the lost link, with its clock running.
sed -n '/Back in the match after a lost link/,$p' "$TMP/bob.out" | grep -q "Playing a running match" ||
  fail "Bob did not get back into the running match"
grep -q "^RECONNECTING SHOWN$" "$TMP/bob.out" || fail "Bob never saw that he was reconnecting"
grep -qE "Client [0-9]+ rejoined as object" "$TMP/host.out" || fail "Bob did not get his own tank back"
! grep -qF "Disconnected: " "$TMP/bob.out" || fail "Bob was sent to the menu instead of back into the match"
# The final board, best first.
sed -n '/^BOARD$/,$p' "$TMP/host.out" | sed -n '2,7p' >"$TMP/rows"
scores=$(paste -d' ' - - <"$TMP/rows" | sed 's/Kills: \(-*[0-9]*\) Deaths: \(-*[0-9]*\)/\1 \2/' |
  awk '{print $1 - $2, $1}')
[ "$(echo "$scores" | wc -l)" = 3 ] || fail "the final board has not three rows: $(cat "$TMP/rows")"
[ "$scores" = "$(echo "$scores" | sort -k1,1nr -k2,2nr)" ] || fail "the final board is not sorted by score, then kills: $scores"
grep -qE " wins!$|^A draw!$" "$TMP/host.out" || fail "the final board names no winner"
grep -q "^BACK IN THE MENU$" "$TMP/host.out" || fail "the final board's button did not lead to the online menu"
if grep -q '^\[error\]' "$TMP/host.out"; then grep '^\[error\]' "$TMP/host.out" | head; fail "the host logged an error"; fi
echo "rooms_drop_in_three_processes: ok (Cy came in with $cy_left s left)"
