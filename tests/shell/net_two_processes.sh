#!/usr/bin/env bash
# A host and a client in two processes on 127.0.0.1: command, client call to both clients,
# spawn with the same identity and full state, a synchronized variable, destroy on both,
# the owner's transform, and a client with other networked classes refused.
# Usage: net_two_processes.sh BUILD_DIR SOURCE_DIR
set -u
BUILD=${1:?build dir}
PEER="$BUILD/nettest_peer"
[ -x "$PEER" ] || { echo "missing $PEER (build the nettest_peer target)"; exit 1; }
TMP=$(mktemp -d "${TMPDIR:-/tmp}/tb-test-$$-XXXXXX")
HOST_PID=""
cleanup() { [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null; rm -rf "$TMP"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- host"; cat "$TMP/host.log"; echo "--- client"; cat "$TMP/client.log"; exit 1; }

# Starts a host in the background and waits (at most 10 s) for the port it listens on.
start_host() {
  rm -f "$TMP/port"
  "$PEER" host --port-file "$TMP/port" "$@" >"$TMP/host.log" 2>&1 &
  HOST_PID=$!
  for _ in $(seq 100); do [ -s "$TMP/port" ] && return 0; sleep 0.1; done
  fail "the host did not start"
}
has() { grep -qF -- "$2" "$TMP/$1.log" || fail "$1 did not say: $2"; }

# ---- a whole exchange
: >"$TMP/client.log"
start_host
timeout 40 "$PEER" client --port "$(cat "$TMP/port")" >"$TMP/client.log" 2>&1
CLIENT_RC=$?
wait "$HOST_PID"; HOST_RC=$?; HOST_PID=""
[ "$CLIENT_RC" = 0 ] || fail "client exited with $CLIENT_RC"
[ "$HOST_RC" = 0 ] || fail "host exited with $HOST_RC"

MY=$(sed -n 's/^client: my player id=\([0-9]*\).*/\1/p' "$TMP/client.log")
[ -n "$MY" ] || fail "the client got no player object"
has host "host: ping 21 from object $MY"                 # the client's command ran on the server
has host "host client: pong 42 pong on object $MY"       # the answer reached the host's own client
has client "client: pong 42 pong on object $MY"          # ... and the remote client
CRATE=$(sed -n 's/^host: spawned crate id=\([0-9]*\) score=7 label=crate$/\1/p' "$TMP/host.log")
[ -n "$CRATE" ] || fail "the host spawned no crate"
has client "client: crate id=$CRATE score=7 label=crate" # same identity, full state
has client "client: object id=1 score=0 label=board"     # the scene's own networked object
has client "client: crate id=$CRATE score=8"             # the variable set on the host
has host "host: destroyed crate id=$CRATE"
has host "host: crate gone"
has client "client: crate gone id=$CRATE"                # removed on both
has host "host: client tank moved to x>4.5"              # the owner's transform reached the host
if grep -q '^\[error\]' "$TMP/host.log" "$TMP/client.log"; then fail "an error line was logged"; fi

# ---- a client with a networked class the host does not have
: >"$TMP/client.log"
start_host --expect-refusal
timeout 40 "$PEER" client --port "$(cat "$TMP/port")" --extra-class >"$TMP/client.log" 2>&1
CLIENT_RC=$?
wait "$HOST_PID"; HOST_RC=$?; HOST_PID=""
[ "$CLIENT_RC" = 3 ] || fail "the refused client exited with $CLIENT_RC, not 3"
[ "$HOST_RC" = 0 ] || fail "host exited with $HOST_RC"
has client 'Refused by the server: networked classes differ: the client has the networked class "Intruder", the server does not'
has host 'Refused client 1: networked classes differ'
if grep -q 'my player' "$TMP/client.log"; then fail "the refused client was given a player"; fi
echo "net_two_processes: ok"
