#!/usr/bin/env bash
# The renderer in a real X window (Xvfb): the screenshot tests, and the game itself drawing
# its main screen into a window and writing a screenshot of it.
source "$(dirname "${BASH_SOURCE[0]}")/lib/game.sh"
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is not installed"; exit 1
fi

TB_RENDER_WINDOWED=1 xvfb-run -a -s "-screen 0 1280x720x24" \
  "$build/tests/test_render" --gtest_filter='RenderTest.*:InputTest.*' > "$tmp/gtest.log" 2>&1 \
  || { cat "$tmp/gtest.log"; fail "render tests in a window"; }
grep -Eq "PASSED.* [1-9][0-9]* tests" "$tmp/gtest.log" || { cat "$tmp/gtest.log"; fail "no render test ran"; }

printf 'frames 10\nexpect-scene 0\nscreenshot %s/window.png\nquit\n' "$tmp" > "$tmp/shot.tbs"
xvfb-run -a -s "-screen 0 1280x720x24" "$game" --fixed-dt 0.016 --data-dir "$tmp/data" \
  --script "$tmp/shot.tbs" > "$tmp/game.log" 2>&1 || { cat "$tmp/game.log"; fail "the game in a window"; }
grep -q "offscreen" "$tmp/game.log" && fail "the game ran offscreen under Xvfb"
[ -s "$tmp/window.png" ] || fail "no screenshot written"
# A real picture: a PNG header and more than a few hundred bytes of image data.
head -c 8 "$tmp/window.png" | od -An -tx1 | grep -q "89 50 4e 47" || fail "not a PNG"
[ "$(stat -c %s "$tmp/window.png")" -gt 20000 ] || fail "the screenshot looks empty"
echo "1 passed, 0 failed"
