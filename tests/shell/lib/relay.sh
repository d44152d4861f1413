# Relays for the online tests, sourced after lib/online.sh: a random secret the services and
# relays share (a file in TMP), a redis-server of the test's own, matchmaking services with
# that secret, and tank-relay processes registered with one of them. Each process is stopped
# at exit with the rest (PIDS).
RELAY_BIN="$BUILD/tank-relay"
[ -x "$RELAY_BIN" ] || fail "missing $RELAY_BIN"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$TMP/secret"

# start_redis: a redis-server on a loopback port nobody has, nothing saved; sets REDIS_URL.
# A port taken meanwhile makes it exit: a few picks are tried.
start_redis() {
  local port pid
  for _ in 1 2 3 4 5; do
    port=$(shuf -i 20000-60000 -n 1)
    redis-server --port "$port" --bind 127.0.0.1 --save "" --appendonly no --dir "$TMP" >"$TMP/redis.out" 2>&1 &
    pid=$!
    for _ in $(seq 50); do
      redis-cli -p "$port" ping 2>/dev/null | grep -q PONG && { PIDS+=($pid); REDIS_URL="redis://127.0.0.1:$port"; return 0; }
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null
  done
  fail "redis-server did not start"
}

# start_secret_service NAME [flags...]: a service with the shared secret; sets URL_<NAME>.
start_secret_service() {
  local name=$1
  shift
  # Every room and join comes from 127.0.0.1 (or a few test addresses): no per-address limits.
  "$MM" --listen 127.0.0.1:0 --port-file "$TMP/$name.port" --secret-file "$TMP/secret" \
    --rooms-per-address 100 --holds-per-address 64 --creates-per-minute 0 --joins-per-minute 0 "$@" \
    >"$TMP/$name.out" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do [ -s "$TMP/$name.port" ] && break; sleep 0.1; done
  [ -s "$TMP/$name.port" ] || fail "the matchmaking service $name did not start"
  printf -v "URL_$name" '%s' "http://127.0.0.1:$(cat "$TMP/$name.port")"
}

# start_relay NAME SERVICE_URL: a relay registered with that service; sets RELAY_PID_<NAME>
# and RELAY_UDP_<NAME> (its UDP port).
start_relay() {
  local name=$1 url=$2 port=""
  "$RELAY_BIN" --udp 127.0.0.1:0 --matchmaker "$url" --secret-file "$TMP/secret" --relay-id "$name" \
    --heartbeat-seconds 1 --port-file "$TMP/$name.ports" >"$TMP/$name.out" 2>&1 &
  local pid=$!
  PIDS+=($pid)
  for _ in $(seq 100); do
    port=$(awk '$1 == "udp" { print $2 }' "$TMP/$name.ports" 2>/dev/null)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || fail "the relay $name did not start"
  printf -v "RELAY_PID_$name" '%s' "$pid"
  printf -v "RELAY_UDP_$name" '%s' "$port"
}
