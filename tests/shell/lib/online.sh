# Shared set-up of the online tests with several game processes, sourced by them with their
# own arguments (BUILD_DIR SOURCE_DIR): the game and the matchmaking service binaries, a
# temporary folder removed at exit with every process the test started, the failure report,
# waits for a log line, and the service on a free loopback port. A test names the logs its
# failure shows in OUTS (TMP/NAME.out) and starts the service with start_service, which sets URL.
set -u
BUILD=${1:?build dir}
GAME="$BUILD/tankbattle"
MM="$BUILD/tank-matchmaker"
[ -x "$GAME" ] && [ -x "$MM" ] || { echo "missing $GAME or $MM"; exit 1; }
TMP=$(mktemp -d "${TMPDIR:-/tmp}/tb-test-$$-XXXXXX")
export XDG_RUNTIME_DIR="$TMP"
PIDS=()
OUTS=(service)
# Every process the test started goes with it, children included: a backgrounded function
# runs in a subshell, with the game under its timeout below that. Each is asked to stop (a
# game leaves its match and removes its own temporary files), and killed after 3 s.
descendants() { local c; for c in $(pgrep -P "$1"); do TREE+=("$c"); descendants "$c"; done; }
running() { local s; s=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $s != Z* ]]; }
cleanup() {
  local p left
  TREE=("${PIDS[@]}")
  descendants $$
  kill "${TREE[@]}" 2>/dev/null
  for _ in $(seq 30); do
    left=()
    for p in "${TREE[@]}"; do running "$p" && left+=("$p"); done
    [ ${#left[@]} = 0 ] && break
    sleep 0.1
  done
  [ ${#left[@]} = 0 ] || kill -9 "${left[@]}" 2>/dev/null
  rm -rf "$TMP"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "${OUTS[@]}"; do
    [ -f "$TMP/$f.out" ] && { echo "--- $f"; grep -v "RpcSendTime has been called" "$TMP/$f.out" | tail -40; }
  done
  exit 1
}
# ctest kills a test that overruns its time outright, which no trap sees, and the folder would
# stay: the test fails by itself 10 s before (TB_TEST_TIMEOUT, in seconds, is ctest's limit).
if [ -n "${TB_TEST_TIMEOUT:-}" ]; then
  trap 'fail "the test did not end within $((TB_TEST_TIMEOUT - 10)) s"' TERM
  { sleep $((TB_TEST_TIMEOUT - 10)); kill -TERM $$; } &
fi
# Waits (at most $2 seconds) for file $1 to hold a line with the text $3.
wait_for_line() {
  for _ in $(seq $(( $2 * 10 ))); do grep -qF -- "$3" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "no \"$3\" in $1 within $2 s"
}
# play NAME ARGS...: the test's game function in the background on NAME's own profile
# (TMP/NAME), script (TMP/NAME.tbs) and log (TMP/NAME.out), with ARGS; sets PID_<NAME>, whose
# exit status `wait` gives.
play() {
  local name=$1
  shift
  game "$@" --data-dir "$TMP/$name" --script "$TMP/$name.tbs" >"$TMP/$name.out" 2>&1 &
  PIDS+=($!)
  printf -v "PID_$name" '%s' "$!"
}
# The game itself among the processes under $1 (a play's subshell and the game's timeout), or
# nothing: the one to stop or kill for a test of a game that hangs or dies.
game_process() {
  local TREE=() p
  descendants "$1"
  for p in "${TREE[@]}"; do [ "$(ps -o comm= -p "$p" 2>/dev/null)" = tankbattle ] && { echo "$p"; return; }; done
}
# Script heads of the players of a match in the room "Arena", from the online menu.
# host_arena NAME MINUTES: NAME, once the list says there is no room, sets the match length
# (five minutes unless changed, one a tap) and hosts "Arena"; the script goes on in its lobby.
host_arena() {
  echo "set-pref text Username \"$1\""
  echo 'wait-until text /Canvas/MatchListPanel/Status "No rooms at the moment." timeout 60'
  for _ in $(seq $((5 - $2))); do echo "click GameTimer.DecreaseButton"; done
  cat <<S
expect-text /Canvas/HostPanel/MatchLength/Time "$2:00"
type /Canvas/HostPanel/RoomNameInput "Arena"
click HostGame.CreateRoom
wait-until scene 11 timeout 60
S
}
# join_room NAME ROOM PEOPLE: NAME joins ROOM once it is listed with PEOPLE of its eight
# places taken; the script goes on in the room.
join_room() {
  cat <<S
set-pref text Username "$1"
wait-until text /Canvas/MatchListPanel/RoomList/RoomListItem/Label "$2 ($3/8 )" timeout 120
click RoomListItem.JoinRoom
wait-until scene 11 timeout 60
S
}
# exited_well NAME...: waits for each of these plays to end, then fails naming the first that
# did not exit with 0.
exited_well() {
  local name pid codes=()
  for name in "$@"; do pid="PID_$name"; wait "${!pid}"; codes+=($?); done
  for name in "$@"; do
    [ "${codes[0]}" = 0 ] || fail "$name exited with ${codes[0]}"
    codes=("${codes[@]:1}")
  done
}
start_service() {
  # A relay secret of the test's own; every room and join comes from 127.0.0.1.
  head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$TMP/relay.secret"
  "$MM" --listen 127.0.0.1:0 --port-file "$TMP/mm.port" --secret-file "$TMP/relay.secret" \
    --rooms-per-address 100 --holds-per-address 64 --creates-per-minute 0 --joins-per-minute 0 \
    >"$TMP/service.out" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do [ -s "$TMP/mm.port" ] && break; sleep 0.1; done
  [ -s "$TMP/mm.port" ] || fail "the matchmaking service did not start"
  URL="http://127.0.0.1:$(cat "$TMP/mm.port")"
}
