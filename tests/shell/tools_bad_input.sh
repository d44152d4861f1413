#!/usr/bin/env bash
# The tools check their arguments before they touch anything: prefs_tool leaves the folder
# as it was for a wrong command or any read, and nettest_peer refuses unknown flags and a
# port file it cannot write. A store whose side files lost their write permission is mended
# by its owner (run as an unprivileged user when the test runs as root).
set -u
build="$1"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tb-test-$$-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
pt="$build/prefs_tool"
peer="$build/nettest_peer"
failures=0
passed=0
check() {  # check WHAT CONDITION...
    local what="$1"; shift
    if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
listing() { (cd "$1" 2>/dev/null && ls -A | sort | tr '\n' ' '); }

# Wrong commands: usage, exit 2, and no folder made.
while IFS='|' read -r args; do
    [ -z "$args" ] && continue
    # shellcheck disable=SC2086
    "$pt" "$tmp/never" $args >/dev/null 2>&1; code=$?
    check "prefs_tool $args exited $code" [ "$code" -eq 2 ]
    check "prefs_tool $args made the folder" [ ! -e "$tmp/never" ]
done <<EOF
bogus KEY 1
get-int KEY notanumber
set-int KEY 2147483648
write-loop P -1
verify P 1e3
get-int KEY
set-text KEY a b
EOF

# Reads only look: a missing store stays missing, a damaged one stays where it is.
out=$("$pt" "$tmp/never" get-int TotalGold 7 2>&1); code=$?
check "get-int on no store: exit $code, \"$out\"" [ "$code" -eq 0 -a "$out" = "7" ]
check "get-int on no store made the folder" [ ! -e "$tmp/never" ]
mkdir -p "$tmp/damaged" && printf 'garbage that is no database' >"$tmp/damaged/prefs.sqlite3"
for cmd in "get-int K 1" "get-text K x" "verify P 3"; do
    # shellcheck disable=SC2086
    "$pt" "$tmp/damaged" $cmd >/dev/null 2>&1; code=$?
    check "$cmd on a damaged store exited $code" [ "$code" -eq 1 ]
    check "$cmd moved the damaged store" [ "$(listing "$tmp/damaged")" = "prefs.sqlite3 " ]
done
"$pt" "$tmp/good" set-int TotalGold 80 && before=$(listing "$tmp/good")
out=$("$pt" "$tmp/good" get-int TotalGold 0 2>&1)
check "get-int read \"$out\"" [ "$out" = "80" ]
check "get-int left side files: $(listing "$tmp/good")" [ "$(listing "$tmp/good")" = "$before" ]

# Side files left read-only while the store was: mended once the store is writable again.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    if command -v setpriv >/dev/null; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
fi
if [ "$(id -u)" -ne 0 ] || [ ${#as_user[@]} -gt 0 ]; then
    side="$tmp/side"
    mkdir -p "$side"
    if [ ${#as_user[@]} -gt 0 ]; then chmod 755 "$tmp"; chown 65534:65534 "$side"; fi
    "${as_user[@]}" "$pt" "$side" set-int TotalGold 1
    chmod 444 "$side/prefs.sqlite3"
    "${as_user[@]}" "$pt" "$side" set-int TotalGold 2 >/dev/null 2>&1
    if [ -e "$side/prefs.sqlite3-shm" ]; then
        chmod 644 "$side/prefs.sqlite3"
        out=$("${as_user[@]}" "$pt" "$side" set-int TotalGold 3 2>&1); code=$?
        check "set-int after the store was made writable again exited $code: $out" [ "$code" -eq 0 ]
        check "no word of mending: $out" grep -q "gave it back its write permission" <<<"$out"
        out=$("${as_user[@]}" "$pt" "$side" get-int TotalGold 0 2>&1)
        check "the write did not reach the store: $out" [ "$out" = "3" ]
    else
        echo "note: SQLite left no read-only side files here; mending not tried"
    fi
else
    echo "note: running as root without setpriv; mending side files not tried"
fi

# nettest_peer: unknown flags and an unwritable port file are errors before any hosting.
while IFS='|' read -r want args; do
    [ -z "$want" ] && continue
    # shellcheck disable=SC2086
    out=$(timeout 20 "$peer" $args 2>&1); code=$?
    check "nettest_peer $args exited $code: $out" [ "$code" -eq 2 ]
    check "nettest_peer $args: \"$want\" not in: $out" grep -qF -- "$want" <<<"$out"
done <<EOF
cannot write the port file $tmp/nowhere/port|host --port-file $tmp/nowhere/port
unknown or incomplete argument "--bogus" for host|host --port-file $tmp/port --bogus
unknown or incomplete argument "--port-file" for host|host --port-file
unknown or incomplete argument "--extra-class" for host|host --port-file $tmp/port --extra-class
--port takes a number from 1 to 65535, not "70000"|client --port 70000
--port takes a number from 1 to 65535, not "12ab"|client --port 12ab
client needs --port PORT|client
the first word is host or client|serve
EOF

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ] || exit 1
