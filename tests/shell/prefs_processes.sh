#!/usr/bin/env bash
# Several processes on one preference store: a value handed from one run to the next, a writer
# killed with -9 at random moments (every write it reported done must survive), and two
# writers at once on a store that neither has created yet.
# Usage: bash prefs_processes.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=${1:?build dir}
TOOL=$BUILD/prefs_tool
[ -x "$TOOL" ] || { echo "FAIL: $TOOL is not built" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tb-test-$$-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() {  # expect WANT COMMAND...
    local want=$1; shift
    local got
    got=$("$@") || fail "$* exited with $?"
    [ "$got" = "$want" ] || fail "$*: got '$got', want '$want'"
}
no_broken() {
    if compgen -G "$1/*.broken-*" >/dev/null; then fail "a store in $1 was moved aside"; fi
}
# kill_at_random WHAT OUT COMMAND...: the tool's COMMAND on store $S in the background, its
# output in OUT (errors in OUT.err), killed with -9 at a random moment 0.06 to 0.4 s in; fails
# unless the kill is what ended it.
kill_at_random() {
    local what=$1 out=$2 pid status=0
    shift 2
    "$TOOL" "$S" "$@" >"$out" 2>"$out.err" &
    pid=$!
    sleep "$(printf '0.%03d' $((60 + RANDOM % 340)))"
    kill -9 "$pid" 2>/dev/null || true
    { wait "$pid"; } 2>/dev/null || status=$?
    [ "$status" -eq 137 ] || fail "$what ended with $status before the kill: $(cat "$out.err")"
}

# --- one process writes, the next reads
S=$WORK/handover
"$TOOL" "$S" set-int TotalGold 250
"$TOOL" "$S" set-text UserName "Ann Lee"
"$TOOL" "$S" set-int HighScore -2147483648
expect 250 "$TOOL" "$S" get-int TotalGold 0
expect "Ann Lee" "$TOOL" "$S" get-text UserName "New Player"
expect "New Player" "$TOOL" "$S" get-text Username "New Player"
expect -2147483648 "$TOOL" "$S" get-int HighScore 0
expect 9 "$TOOL" "$S" get-int UserName 9
echo "ok: hand-over between processes"

# --- kill -9 while writing
S=$WORK/killed
ROUNDS=8
total=0
for round in $(seq 1 $ROUNDS); do
    out=$WORK/round$round.out
    kill_at_random "round $round: the writer" "$out" write-loop "r${round}_" 100000000
    # Only whole lines were reported; line i holds index i.
    n=$(wc -l <"$out")
    if [ "$n" -gt 0 ]; then
        last=$(sed -n "${n}p" "$out")
        [ "$last" = $((n - 1)) ] || fail "round $round: line $n reads '$last'"
        "$TOOL" "$S" verify "r${round}_" "$n" || fail "round $round: a reported write was lost"
    fi
    no_broken "$S"
    total=$((total + n))
    echo "ok: round $round, killed after $n writes"
done
[ "$total" -gt 0 ] || fail "the writer never got a write done before being killed"
for round in $(seq 1 $ROUNDS); do  # later rounds did not disturb earlier ones
    "$TOOL" "$S" verify "r${round}_" "$(wc -l <"$WORK/round$round.out")" || fail "round $round lost data later"
done

# --- kill -9 while purchasing: each purchase is two values in one transaction; a store killed
# at any moment holds both of a purchase or neither, and every purchase reported done
S=$WORK/purchases
total=0
for round in $(seq 1 $ROUNDS); do
    out=$WORK/buy$round.out
    kill_at_random "purchase round $round: the buyer" "$out" purchase-loop "b${round}_" 1000000
    n=$(wc -l <"$out")
    "$TOOL" "$S" verify-purchases "b${round}_" "$n" || fail "purchase round $round: a purchase was split or lost"
    no_broken "$S"
    total=$((total + n))
    echo "ok: purchase round $round, killed after $n purchases"
done
[ "$total" -gt 0 ] || fail "the buyer never got a purchase done before being killed"

# --- two processes creating one store at the same moment: neither may give up on it. They wait
# for the lock as long as the two writers below, so that slow syncs on a loaded machine are not
# taken for giving up.
for i in $(seq 1 20); do
    S=$WORK/create$i
    PREFS_TOOL_BUSY_MS=60000 "$TOOL" "$S" set-int First "$i" & c1=$!
    PREFS_TOOL_BUSY_MS=60000 "$TOOL" "$S" set-int Second "$i" & c2=$!
    wait "$c1" || fail "creation race $i: the first process failed"
    wait "$c2" || fail "creation race $i: the second process failed"
    expect "$i" "$TOOL" "$S" get-int First -1
    expect "$i" "$TOOL" "$S" get-int Second -1
done
echo "ok: 20 stores created by two processes at once"

# --- two writers at once, each with its own keys, on a store neither has created. On a loaded
# machine one can hold the lock through many slow syncs in a row, so these two wait for it
# longer than the game does.
S=$WORK/pair
N=1500
PREFS_TOOL_BUSY_MS=60000 "$TOOL" "$S" write-loop A "$N" >/dev/null &
p1=$!
PREFS_TOOL_BUSY_MS=60000 "$TOOL" "$S" write-loop B "$N" >/dev/null &
p2=$!
wait "$p1" || fail "writer A failed"
wait "$p2" || fail "writer B failed"
"$TOOL" "$S" verify A "$N" || fail "writer A's keys were lost"
"$TOOL" "$S" verify B "$N" || fail "writer B's keys were lost"
no_broken "$S"
echo "ok: two writers at once, $N keys each"
echo "prefs_processes: all passed"
