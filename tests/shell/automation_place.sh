#!/usr/bin/env bash
# print-place tells a harness where to touch and where things went: a tap at the centre of
# the rectangle it prints for PLAY presses PLAY; the sticks' squares sit in their halves of
# the screen; a tank driven up the stick goes forward and its turret turns to the aim.
source "$(dirname "${BASH_SOURCE[0]}")/lib/game.sh"
run() {  # script text; prints the game's output
    printf '%b\n' "$1" > "$tmp/s.tbs"
    timeout 120 "$game" --headless --fixed-dt 0.016667 --data-dir "$tmp/data" --script "$tmp/s.tbs" 2>&1
}

out=$(run 'frames 5\nprint-place /Canvas/Menu/Play\nquit') || fail "printing PLAY's place: $out"
read -r x y w h < <(sed -n 's|^/Canvas/Menu/Play: screen \(.*\)$|\1|p' <<<"$out")
[ -n "${h:-}" ] || fail "no place for PLAY in: $out"
cx=$(awk "BEGIN{print $x + $w / 2}"); cy=$(awk "BEGIN{print $y + $h / 2}")
out=$(run "frames 5\ntap $cx $cy\nwait-until scene 7 timeout 5\nquit") || fail "a tap at $cx $cy did not press PLAY: $out"

out=$(run 'frames 5\nclick MainScreenController.Play\nwait-until scene 7\nclick MapSelecter.SelecTMap 3
click MainScreen.MapSelecter.SelectTank 2\nwait-until scene 3 timeout 60\nframes 10
print-place DriveStick\nprint-place FireStickControl\nprint-place /PlayerTank_BaseTank
axis Vertical_2 1\naxis Horizontal 1\nwait 2\nprint-place /PlayerTank_BaseTank\nprint-place /PlayerTank_BaseTank/Model/Turret
quit') || fail "the battle script: $out"
awk '
  /^DriveStick: screen / { if (!($3 + $5 <= 640)) bad = bad " drive stick not in the left half:" $0 }
  /^FireStickControl: screen / { if (!($3 >= 640)) bad = bad " fire stick not in the right half:" $0 }
  /^\/PlayerTank_BaseTank: world / { n++; z[n] = $5; yaw[n] = $7 }
  /^\/PlayerTank_BaseTank\/Model\/Turret: world / { turret = $7 }
  END {
    if (n != 2) bad = bad " expected two tank places, found " n
    else if (!(z[2] - z[1] > 5)) bad = bad " the tank went " (z[2] - z[1]) " m forward"
    if (turret - yaw[2] != 90) bad = bad " the turret yaw " turret " is not the hull yaw " yaw[2] " + 90"
    if (bad) { print "FAIL:" bad; exit 1 }
  }' <<<"$out" || { echo "$out" | grep -v '^\[' | tail -20; exit 1; }
echo "passed"
