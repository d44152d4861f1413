#!/usr/bin/env bash
# Bad flags, paths and limits: each is refused with a clear message, or reported while the
# game goes on; none aborts, hangs or ends by a signal.
source "$(dirname "${BASH_SOURCE[0]}")/lib/game.sh"
failures=0
passed=0

printf 'not a folder' > "$tmp/afile"
mkdir -p "$tmp/scripts"
printf 'frames 2\nquit\n' > "$tmp/two_frames.tbs"
printf 'frames 2\nscreenshot shot.png\nquit\n' > "$tmp/shot.tbs"

# expected exit code | text the output must hold | flags (word-split)
while IFS='|' read -r want text flags; do
    [ -z "$want" ] && continue
    case "$flags" in *--data-dir*) data=() ;; *) data=(--data-dir "$tmp/data$passed$failures") ;; esac
    # shellcheck disable=SC2086
    out=$(timeout 60 "$game" "${data[@]}" $flags 2>&1); code=$?
    if [ "$code" -ne "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
        echo "FAIL: [$flags] exited $code (wanted $want), output lacks \"$text\":"
        echo "$out" | tail -5
        failures=$((failures + 1))
    else
        passed=$((passed + 1))
    fi
done <<EOF
105|--fixed-dt: expected seconds from 0.0001 to 0.25, got "nan"|--headless --fixed-dt nan --frames 2
105|--fixed-dt: expected seconds from 0.0001 to 0.25, got "inf"|--headless --fixed-dt inf --frames 2
105|--fixed-dt: expected seconds from 0.0001 to 0.25, got "abc"|--headless --fixed-dt abc --frames 2
105|--fixed-dt: expected seconds from 0.0001 to 0.25, got "0"|--headless --fixed-dt 0 --frames 2
105|--frames: expected frames from 0 to 1000000000000, got "99999999999999999999"|--headless --frames 99999999999999999999
105|--frames: expected frames from 0 to 1000000000000, got "-1"|--headless --frames -1
105|--seed: expected a seed from 0 to 4294967295, got "4294967296"|--headless --seed 4294967296 --frames 2
105|--scene: expected a build index from 0 to 10000, got "99999999999"|--headless --scene 99999999999 --frames 2
105|--window-size: expected WIDTHxHEIGHT from 320x200 to 8192x8192|--headless --window-size abc --frames 2
105|--window-size: expected WIDTHxHEIGHT|--headless --window-size 1280x720x3 --frames 2
105|--script: File is actually a directory|--headless --script $tmp/scripts
105|--script: File does not exist|--headless --script $tmp/missing.tbs
2|Cannot write the log file $tmp/nowhere/game.log: No such file or directory|--headless --frames 2 --log-file $tmp/nowhere/game.log
2|The start scene 99 cannot be loaded|--headless --scene 99 --frames 2
2|Cannot open the saved progress in $tmp/afile/data|--headless --frames 2 --data-dir $tmp/afile/data
0|Scene 0 loaded|--headless --fixed-dt 0.016 --script $tmp/two_frames.tbs
1|script:2: screenshot shot.png: cannot make the folder $tmp/afile/shots|--offscreen --fixed-dt 0.016 --script $tmp/shot.tbs --screenshot-dir $tmp/afile/shots
EOF

# The demo plays on when its screenshots cannot be written.
out=$(timeout 120 "$game" --demo --frames 200 --screenshot-dir "$tmp/afile/demo" --data-dir "$tmp/demo-data" 2>&1); code=$?
if [ "$code" -ne 0 ] || ! grep -qF "screenshot 01_main_screen.png not written: cannot make the folder $tmp/afile/demo" <<<"$out" ||
   grep -qF "Screenshot written" <<<"$out"; then
    echo "FAIL: the demo under a file exited $code:"; echo "$out" | tail -5; failures=$((failures + 1))
else
    passed=$((passed + 1))
fi

# Past a file size limit the failed writes are reported and the run ends normally, not by
# SIGXFSZ: the log file stops with a message, the store keeps this run's values in memory.
head -c 1000 /dev/zero | tr '\0' '.' > "$tmp/small.log"
out=$(ulimit -f 1; timeout 60 "$game" --headless --fixed-dt 0.016 --frames 30 --data-dir "$tmp/small" \
      --log-file "$tmp/small.log" 2>&1); code=$?
if [ "$code" -ne 0 ] || ! grep -qF "Cannot write the log file $tmp/small.log" <<<"$out" ||
   ! grep -qF "kept in memory only" <<<"$out"; then
    echo "FAIL: under ulimit -f the game exited $code:"; echo "$out" | tail -5; failures=$((failures + 1))
else
    passed=$((passed + 1))
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ] || exit 1
