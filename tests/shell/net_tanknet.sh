#!/usr/bin/env bash
# The tanknet tool: frames and Player state bytes of the worked examples, decoding back, and
# the one error line with exit status 1 for bytes that are not a whole, valid message.
# Usage: net_tanknet.sh BUILD_DIR SOURCE_DIR
set -u
TN="${1:?build dir}/tanknet"
[ -x "$TN" ] || { echo "missing $TN (build the tanknet target)"; exit 1; }
FAILS=0
ERR=$(mktemp "${TMPDIR:-/tmp}/tb-test-$$-XXXXXX")
trap 'rm -f "$ERR"' EXIT
expect() {  # expect EXPECTED_STDOUT EXPECTED_RC ARGS...
  local want="$1" want_rc="$2"; shift 2
  local got rc
  got=$("$TN" "$@" 2>/dev/null); rc=$?
  if [ "$got" != "$want" ] || [ "$rc" != "$want_rc" ]; then
    echo "FAIL: tanknet $*"; echo "  want ($want_rc): $want"; echo "  got  ($rc): $got"; FAILS=$((FAILS + 1))
  fi
}
# One error line on standard error, nothing on standard output, exit status 1.
expect_error() {
  local out err rc
  out=$("$TN" "$@" 2>"$ERR"); rc=$?
  err=$(cat "$ERR")
  if [ "$rc" != 1 ] || [ -n "$out" ] || [ "$(printf '%s\n' "$err" | wc -l)" != 1 ] || [[ "$err" != "tanknet: error: "* ]]; then
    echo "FAIL: tanknet $* should fail with one error line"; echo "  rc=$rc out=[$out] err=[$err]"; FAILS=$((FAILS + 1))
  fi
}

DMG="11 00 02 00 FB 4D AD 2A 60 03 0A 08 00 50 6C 61 79 65 72 20 32"
SHOT="1B 00 05 00 FB FA 6F 55 D6 05 08 00 50 6C 61 79 65 72 20 33 0A 08 00 50 6C 61 79 65 72 20 35"
expect "$DMG" 0 encode Player.RpcTakeDamage 3 10 "Player 2"
expect "$SHOT" 0 encode playershootNet.CmdPlayerShot 5 "Player 3" 10 "Player 5"
expect "06 00 05 00 FB 7C C5 16 73 07" 0 encode PlayerSpawner_Net.CmdSpawnThePlayer 7
expect "06 00 05 00 FB E1 51 8F 8B 04" 0 encode playershoot_Net.CmdSpawnBullet 4
expect "06 00 05 00 FB BE 6D 7A 40 04" 0 encode playershootNet.CmdSpawnBullet 4
expect "0D 00 02 00 FB 4D AD 2A 60 03 FB F6 FF FF FF 00 00" 0 encode Player.RpcTakeDamage 3 -10 ""
expect "0A 00 02 00 FB 0D B2 45 EF 01 00 00 F5 42" 0 encode GameManagerNet.RpcSendTime 1 122.5

expect 'Player.RpcTakeDamage id=3 _amount=10 _sourceID="Player 2"' 0 decode "$DMG"
expect 'Player.RpcTakeDamage id=3 _amount=10 _sourceID="Player 2"' 0 decode $DMG
expect 'playershootNet.CmdPlayerShot id=5 _playerID="Player 3" _damage=10 sourceID="Player 5"' 0 decode "$SHOT"
expect 'GameManagerNet.RpcSendTime id=1 time=122.5' 0 decode 0A000200FB0DB245EF010000F542
expect 'Player.RpcTakeDamage id=3 _amount=-10 _sourceID=""' 0 decode "0D 00 02 00 FB 4D AD 2A 60 03 FB F6 FF FF FF 00 00"
expect 'PlayerSetup.CmdSetUsername id=2 playerID="Player 2" username="say \"hi\""' 0 \
  decode "$("$TN" encode PlayerSetup.CmdSetUsername 2 "Player 2" 'say "hi"')"

expect_error decode "11 00 02 00 FB 4D AD 2A 60 03 0A 08 00 50 6C 61 79 65 72 20"        # cut short
expect_error decode "$DMG 00"                                                            # a byte too many
expect_error decode "06 00 05 00 FB 01 02 03 04 07"                                      # no such hash
expect_error decode "06 00 02 00 FB 7C C5 16 73 07"                                      # a command framed as a client call
expect_error decode "06 00 18 00 FB 7C C5 16 73 07"                                      # not a command or client call
expect_error decode "11 00 02 00 FB 4D AD 2A 60 03 0A 20 00 50 6C 61 79 65 72 20 32"     # text count past the end
expect_error decode "zz"
expect_error encode Player.RpcTakeDamage 3 ten "Player 2"
expect_error encode Player.RpcTakeDamage 3 10
expect_error encode Player.NoSuchThing 3
expect_error encode Player.RpcTakeDamage 3 10 "$(head -c 32768 /dev/zero | tr '\0' x)"

expect "00 00 00 C8 42 0A 00 4E 65 77 20 50 6C 61 79 65 72" 0 player-state full false 100 "New Player"
expect "02 00 00 B4 42" 0 player-state delta 2 false 90 "New Player"
expect "03 01 00 00 00 00" 0 player-state delta 3 true 0 "New Player"
expect "00" 0 player-state delta 0 true 0 "x"
expect "07 01 00 00 B4 42 03 00 42 6F 62" 0 player-state delta 7 true 90 Bob
expect_error player-state full maybe 100 "New Player"
expect_error player-state full false nan "New Player"
expect_error player-state full false inf "New Player"
expect_error player-state delta 2 false 1e39 "New Player"
expect_error encode GameManagerNet.RpcSendTime 1 nan
expect_error encode GameManagerNet.RpcSendTime 1 -inf

[ "$FAILS" = 0 ] || { echo "net_tanknet: $FAILS failure(s)"; exit 1; }
echo "net_tanknet: ok"
