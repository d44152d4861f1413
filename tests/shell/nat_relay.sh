#!/usr/bin/env bash
# Across home routers: network namespaces of the test's own, joined by a bridge of its own,
# with addresses of 198.18.0.0/15 only. The matchmaking service and a relay sit on the public
# side; a host and a player each sit behind a router that masquerades (nftables), so neither
# can reach the other unasked. The service's probe cannot reach the host, the room is offered
# through the relay only, and the match is played through it. With the host on the public
# side the probe reaches it and the player takes the direct path. Every namespace is removed
# on every exit. Needs root (namespaces, nftables); elsewhere it is skipped with the reason.
# Usage: nat_relay.sh BUILD_DIR SOURCE_DIR
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the NAT test makes network namespaces and nftables rules, which needs root"
  exit 77
fi
for tool in ip nft; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
source "$(dirname "${BASH_SOURCE[0]}")/lib/online.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/relay.sh"
OUTS=(mm relay host player)

# ------------------------------------------------------------------ the networks
NS=tbnat$$           # every namespace's name starts with it
PUB=${NS}pub         # service, relay, the bridge, and a host with no router
# Everything running in the test's namespaces is the test's: it goes with them (a process
# started through ip netns exec is not the one whose id the shell holds).
nat_cleanup() {
  local n p
  for n in $(ip netns list | awk '{print $1}' | grep "^$NS"); do
    for p in $(ip netns pids "$n" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
  done
  for p in "${PIDS[@]}"; do { kill -9 "$p"; wait "$p"; } 2>/dev/null; done
  for n in $(ip netns list | awk '{print $1}' | grep "^$NS"); do ip netns del "$n" 2>/dev/null; done
}
trap 'nat_cleanup; cleanup' EXIT
in_ns() { local n=$1; shift; ip netns exec "$n" "$@"; }

ip netns add "$PUB" || fail "cannot make a network namespace"
in_ns "$PUB" ip link set lo up
in_ns "$PUB" ip link add br0 type bridge
in_ns "$PUB" ip addr add 198.18.0.1/24 dev br0
in_ns "$PUB" ip link set br0 up

# plug NAME ADDRESS: a namespace with one leg on the bridge at ADDRESS/24.
plug() {
  ip netns add "$NS$1"
  in_ns "$NS$1" ip link set lo up
  ip link add "${NS}$1o" type veth peer name "${NS}$1b"
  ip link set "${NS}$1o" netns "$NS$1"
  ip link set "${NS}$1b" netns "$PUB"
  in_ns "$PUB" ip link set "${NS}$1b" master br0 up
  in_ns "$NS$1" ip link set "${NS}$1o" name pub0
  in_ns "$NS$1" ip addr add "$2/24" dev pub0
  in_ns "$NS$1" ip link set pub0 up
}
# home NAME PUBLIC PRIVATE_NET: a router on the bridge at PUBLIC that masquerades for the
# namespace NAME behind it (PRIVATE_NET.2, the router being PRIVATE_NET.1).
home() {
  plug "r$1" "$2"
  ip netns add "$NS$1"
  in_ns "$NS$1" ip link set lo up
  ip link add "${NS}$1h" type veth peer name "${NS}$1r"
  ip link set "${NS}$1h" netns "$NS$1"
  ip link set "${NS}$1r" netns "${NS}r$1"
  in_ns "${NS}r$1" ip addr add "$3.1/24" dev "${NS}$1r"
  in_ns "${NS}r$1" ip link set "${NS}$1r" up
  in_ns "$NS$1" ip addr add "$3.2/24" dev "${NS}$1h"
  in_ns "$NS$1" ip link set "${NS}$1h" up
  in_ns "$NS$1" ip route add default via "$3.1"
  in_ns "${NS}r$1" sysctl -qw net.ipv4.ip_forward=1
  in_ns "${NS}r$1" nft add table ip nat
  in_ns "${NS}r$1" nft 'add chain ip nat post { type nat hook postrouting priority 100 ; }'
  in_ns "${NS}r$1" nft add rule ip nat post oifname pub0 masquerade
}
home a 198.18.0.2 198.19.1     # the host's home
home b 198.18.0.3 198.19.2     # the player's home
plug o 198.18.0.4              # a host with an address of its own on the public side

# ------------------------------------------------------------------ service and relay
in_ns "$PUB" "$MM" --listen 198.18.0.1:0 --port-file "$TMP/mm.port" --secret-file "$TMP/secret" --probe-decides \
  --creates-per-minute 0 --joins-per-minute 0 \
  >"$TMP/mm.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$TMP/mm.port" ] && break; sleep 0.1; done
[ -s "$TMP/mm.port" ] || fail "the matchmaking service did not start"
URL="http://198.18.0.1:$(cat "$TMP/mm.port")"
in_ns "$PUB" "$RELAY_BIN" --udp 198.18.0.1:0 --matchmaker "$URL" --secret-file "$TMP/secret" --relay-id public \
  --heartbeat-seconds 1 --port-file "$TMP/relay.ports" >"$TMP/relay.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do grep -q "^udp " "$TMP/relay.ports" 2>/dev/null && break; sleep 0.1; done
grep -q "^udp " "$TMP/relay.ports" 2>/dev/null || fail "the relay did not start"
sleep 2  # the relay's first heartbeat, and the service's second-long view of it, have passed

# ------------------------------------------------------------------ a short match
LIST=/Canvas/MatchListPanel
game() { local n=$1; shift; in_ns "$NS$n" timeout 120 "$GAME" --headless --seed 7 --scene 1 --matchmaker "$URL" \
  --fixed-dt 0.1 --frame-rate 60 --autopilot --net-bind 0.0.0.0 "$@"; }
cat >"$TMP/host.tbs" <<S
set-pref text Username "Alice"
wait-until text $LIST/Status "No rooms at the moment." timeout 60
type /Canvas/HostPanel/RoomNameInput "Over the routers"
click HostGame.CreateRoom
wait-until scene 11 timeout 60
wait-until log "Bob has joined!" timeout 120
click LobbyPanel.StartMatch
wait-until log "Client 1 left" timeout 300
quit
S
{ join_room Bob "Over the routers" 1; cat <<S
wait-until text /MatchHUD/Clock "4:50" timeout 300
print "STARTED"
click PauseButtonNet.PauseGame
click PauseMenu.LeaveRoom
wait-until scene 1 timeout 30
quit
S
} >"$TMP/player.tbs"
# match HOST_NAMESPACE: one host there and Bob behind his router, played to the start and
# Bob's leaving; fails with the logs when it does not get there.
match() {
  : >"$TMP/host.out"
  : >"$TMP/player.out"
  game "$1" --data-dir "$TMP/host-$1" --script "$TMP/host.tbs" >"$TMP/host.out" 2>&1 &
  local host=$!
  PIDS+=($host)
  wait_for_line "$TMP/host.out" 60 "Hosting on 0.0.0.0:"
  game b --data-dir "$TMP/player-$1" --script "$TMP/player.tbs" >"$TMP/player.out" 2>&1 &
  local player=$!
  PIDS+=($player)
  wait "$player" || fail "Bob did not play the match with the host in $1"
  wait "$host" || fail "the host in $1 did not see Bob play and leave"
  grep -q "^STARTED$" "$TMP/player.out" || fail "the start did not reach Bob"
}

match a
grep -qF "Hosting through the relay at 198.18.0.1:" "$TMP/host.out" || fail "the host behind its router did not dial the relay"
grep -qF "(only there)" "$TMP/host.out" || fail "the probe did not mark the room relay-only"
grep -qF "Joining through the relay" "$TMP/player.out" || fail "Bob did not join through the relay"
! grep -qF "Joining through the host's" "$TMP/player.out" || fail "Bob was given a direct path to a host the probe did not reach"
grep -q "reaches this host through the relay" "$TMP/host.out" || fail "Bob did not reach the host through the relay"

match o
grep -qF "Joining through the host's public address" "$TMP/player.out" || fail "Bob did not take the direct path to the host on the public side"
! grep -qF "Joining through the relay" "$TMP/player.out" || fail "Bob used the relay though the host could be reached"

nat_cleanup
[ -z "$(ip netns list | grep "^$NS")" ] || fail "namespaces were left behind"
! pgrep -f -- "--secret-file $TMP/secret" >/dev/null || fail "processes of the test were left behind"
echo "nat_relay: ok"
