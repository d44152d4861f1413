#!/usr/bin/env bash
# The main screen's name and tokens survive to the next run (a second process on the same
# data folder); the online name is a separate key and stays unset.
source "$(dirname "${BASH_SOURCE[0]}")/lib/game.sh"
run() { "$game" --headless --fixed-dt 0.0166667 --seed 7 --data-dir "$tmp/data" "$@" 2>&1; }

cat > "$tmp/first.tbs" <<'S'
frames 2
expect-text MainScreenController.UsernameText "New Player"
type /Canvas/NameBox/NameInput "Grace Hopper"
click MainScreenController.SaveUsername
wait 1
click MainScreenController.AddProPack
wait-until log "Advert AddProTokens closed: finished" timeout 8
frames 2
expect-pref int ProTokens 2
# A name typed after saving but never saved is lost with the run.
type /Canvas/NameBox/NameInput "Unsaved"
click MainScreenController.QuitBotton
S
out=$(run --ads finish --script "$tmp/first.tbs") || fail "first run: $out"

cat > "$tmp/second.tbs" <<'S'
frames 2
expect-text MainScreenController.UsernameText "Grace Hopper"
expect-text MainScreenController.proTokenText "Pro Tokens:2"
expect-pref text UserName "Grace Hopper"
expect-pref text AdListener "false"
print-pref text Username
S
out=$(run --ads finish --script "$tmp/second.tbs") || fail "second run: $out"
echo "$out" | grep -q '^Username: (not set)$' || fail "the online name was written: $out"
