#!/usr/bin/env bash
# A failing script exits non-zero and names its line with what was expected and found; a
# passing one exits 0. Each row: what it shows, extra arguments, the script ('\n' between
# lines), a text the output must contain.
source "$(dirname "${BASH_SOURCE[0]}")/lib/game.sh"
failed=0
n=0

fails() {
    local what="$1" args="$2" script="$3" want="$4"
    n=$((n + 1))
    printf '%b\n' "$script" > "$tmp/$n.tbs"
    # shellcheck disable=SC2086
    out=$(timeout 60 "$game" --headless --fixed-dt 0.016 --data-dir "$tmp/d$n" --script "$tmp/$n.tbs" $args 2>&1)
    code=$?
    if [ $code -eq 0 ]; then
        echo "FAIL: $what: exited 0"; failed=$((failed + 1))
    elif [ $code -ge 124 ]; then
        echo "FAIL: $what: exit code $code (timed out or crashed): $out"; failed=$((failed + 1))
    elif ! grep -qF -- "$want" <<<"$out"; then
        echo "FAIL: $what: no \"$want\" in: $out"; failed=$((failed + 1))
    fi
}

fails "a pref that is not there" "" '# line 1\nframes 2\nexpect-pref int NoSuchKey 3\nquit' \
    'script:3: expected pref NoSuchKey = 3, found no such key'
fails "a wait that times out" "" 'wait-until scene 5 timeout 0.2' 'script:1: timed out waiting for scene 5; found scene 0'
fails "an unknown command" "" 'frobnicate 3' 'script:1: unknown command "frobnicate"'
fails "an unterminated text" "" 'print "open' 'script:1: unterminated text'
fails "too few words" "" 'frames 1\ntype /Canvas' 'script:2: usage: type TARGET "TEXT"'
fails "too many words" "" 'expect-scene 0 1' 'script:1: usage: expect-scene N'
fails "an if without its end" "" 'frames 1\nif active /Canvas yes\nframes 1' 'script:2: "if" without an "end"'
fails "an end without its if" "" 'end' 'script:1: "end" without an "if"'
fails "an if on nothing" "" 'if active /NoSuch yes\nend' 'script:1: no object at /NoSuch'
fails "a headless screenshot" "" 'screenshot shot.png' 'script:1: screenshot shot.png: nothing is drawn in --headless mode'

# Numbers are read with bounds when the script is read, before anything runs.
fails "an int pref past 32 bits" "" 'set-pref int K 2147483648' \
    'script:1: set-pref takes a whole number from -2147483648 to 2147483647, found "2147483648"'
fails "an expected int pref that is not a number" "" 'expect-pref int K 3x' 'script:1: expect-pref takes a whole number'
fails "frames past any count" "" 'frames 99999999999999999999' 'script:1: frames takes a whole number from 0 to 1000000000'
fails "negative frames" "" 'frames -1' 'script:1: frames takes a whole number'
fails "a scene past any scene" "" 'expect-scene 99999999999' 'script:1: expect-scene takes a scene number from 0 to 2147483647'
fails "waiting for a scene past any scene" "" 'wait-until scene 99999999999' 'script:1: wait-until takes a scene number'
fails "an axis past the stick" "" 'axis Horizontal 1e39' 'script:1: axis takes a number from -1 to 1, found "1e39"'
fails "an axis that is not a number" "" 'axis Horizontal nan' 'script:1: axis takes a number from -1 to 1, found "nan"'
fails "a timeout that never ends" "" 'wait-until scene 5 timeout nan' 'script:1: wait-until takes a timeout in seconds from 0 to 86400, found "nan"'
fails "an endless timeout" "" 'wait-until scene 5 timeout inf' 'script:1: wait-until takes a timeout in seconds'
fails "a negative timeout" "" 'wait-until scene 5 timeout -1' 'script:1: wait-until takes a timeout in seconds'
fails "a wait of no number" "" 'wait infinity' 'script:1: wait takes seconds from 0 to 86400, found "infinity"'
fails "a hexadecimal wait" "" 'wait 0x10' 'script:1: wait takes seconds'
fails "a yes or no that is neither" "" 'expect-active /Canvas maybe' 'script:1: expect-active: expected no|yes, found "maybe"'
fails "a pref kind that is neither" "" 'set-pref float K 1' 'script:1: set-pref: expected int|text, found "float"'
fails "an index past any list" "" 'frames 2\nexpect-active MySceneManager.tanks[99999999999] yes' \
    'script:2: bad index in MySceneManager.tanks[99999999999]'
fails "a tap outside the window" "" 'tap 1280 10' 'script:1: tap 1280 10 is outside the 1280x720 window'
fails "the place of nothing" "" 'frames 2\nprint-place /Nowhere' 'script:2: no object at /Nowhere'
fails "a tap past any window" "" 'tap 1e9 10' 'script:1: tap takes a pixel column from 0 to 100000'

# Clicks go through the same hit test as a finger at the button's centre.
fails "a button under the pause menu" "--scene 3" 'frames 5\nclick /HUD/PauseButton\nclick /HUD/PauseButton' \
    'script:3: /HUD/PauseButton is covered by /Menus/PauseMenu at 1206, 68'
fails "a tap on the pause button" "--scene 3" 'frames 5\ntap 1206 68\nexpect-active /Menus/PauseMenu no' \
    'script:3: expected /Menus/PauseMenu to be inactive, found it active'

# A locked item's lock panel takes the touches over the whole item, its select control included.
fails "select under a locked tank's panel" "--scene 8" 'frames 3\nclick MySceneManager.nextButton\nclick MySceneManager.saveButton' \
    'script:3: MySceneManager.saveButton is covered by /Canvas/StatsPanels/Stats1/LockedPanel/SelectCover at 1030, 648'
fails "select under a locked map's panel" "--scene 7" 'frames 3\nclick MapSelecter.SelecTMap 4' \
    'script:2: MapSelecter.SelecTMap is covered by /Canvas/Maps/Map4/LockedPanel/Buy'

n=$((n + 1))
printf 'frames 2\nexpect-scene 0\n' > "$tmp/good.tbs"
"$game" --headless --fixed-dt 0.016 --data-dir "$tmp/d$n" --script "$tmp/good.tbs" >/dev/null 2>&1 ||
    { echo "FAIL: a passing script failed"; failed=$((failed + 1)); }

echo "$((n - failed)) passed, $failed failed"
[ $failed -eq 0 ]
