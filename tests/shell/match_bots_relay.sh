#!/usr/bin/env bash
# The three-process bot match of match_bots_three_processes.sh with every player going
# through a relay (--relay always): two matchmaking services share one redis-server, a relay
# registered with each, all with a secret the test makes. The host creates its room at one
# service and the players join it at the other; the room is put on one of the relays, the
# host dials it and both players reach the host only through it: joins, start, kills on
# every peer, the clock to zero, leaving.
# Usage: match_bots_relay.sh BUILD_DIR SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/online.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/relay.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/bot_match.sh"
OUTS=(mm1 mm2 r1 r2 host bob cy)
start_redis
start_secret_service mm1 --store "$REDIS_URL"
start_secret_service mm2 --store "$REDIS_URL"
start_relay r1 "$URL_mm1"
start_relay r2 "$URL_mm2"
sleep 2  # one heartbeat of each relay, and the services' second-long view of them, have passed
HOST_URL=$URL_mm1 JOIN_URL=$URL_mm2 URL=$URL_mm1
GAME_EXTRA=(--relay always)
bot_match

RELAY_PORT=$(sed -n 's/.*Hosting through the relay at 127.0.0.1:\([0-9]*\).*/\1/p' "$TMP/host.out" | head -n 1)
[ -n "$RELAY_PORT" ] || fail "the host did not dial a relay"
[ "$RELAY_PORT" = "$RELAY_UDP_r1" ] || [ "$RELAY_PORT" = "$RELAY_UDP_r2" ] || fail "the host dialled a relay that is not one of the test's"
for p in bob cy; do
  grep -qF "Joining through the relay" "$TMP/$p.out" || fail "$p did not join through the relay"
  ! grep -qF "Joining through the host's" "$TMP/$p.out" || fail "$p tried the host directly with --relay always"
  grep -qF "Connecting to 127.0.0.1:$RELAY_PORT" "$TMP/$p.out" || fail "$p's ENet did not connect to the room's relay"
done
# On the host, the players came from the relay's virtual addresses, never from their own.
[ "$(grep -c "reaches this host through the relay, as 240\.0\." "$TMP/host.out")" = 2 ] || fail "the host did not see both players at relayed addresses"
echo "match_bots_relay: ok ($DEATHS deaths, relay on port $RELAY_PORT)"
