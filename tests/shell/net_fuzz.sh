#!/usr/bin/env bash
# Fuzzes the network readers and the message dispatcher with libFuzzer under the address and
# undefined-behaviour sanitizers for a bounded time (NET_FUZZ_SECONDS, default 20). Fails on
# any crash, leak or sanitizer report.
# Usage: net_fuzz.sh BUILD_DIR SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/fuzz.sh"
SECONDS_TO_RUN=${NET_FUZZ_SECONDS:-20}

FUZZ_CFLAGS+=(-DFMT_HEADER_ONLY)
build_fuzzer fuzz_messages "$SRC/tools/netfuzz/fuzz_messages.cpp" \
  "$SRC/src/platform/net/wire.cpp" "$SRC/src/platform/net/protocol.cpp" \
  "$SRC/src/platform/net/message_registry.cpp" "$SRC/src/platform/net/peer_log.cpp" \
  "$SRC/src/platform/engine/log.cpp" \
  "$SRC/src/online/combat/message_catalogue.cpp" "$SRC/src/online/combat/player_state.cpp"

# Seeds: the game's worked examples and a few layer messages, each after its mode byte.
seed() { printf '%s' "$2" | xxd -r -p >"$TMP/corpus/$1"; }
seed rpc_take_damage    "00""11000200FB4DAD2A60030A0800506C617965722032"
seed cmd_player_shot    "00""1B000500FBFA6F55D6050800506C6179657220330A0800506C617965722035"
seed two_calls          "00""06000500FB7CC51673070A000200FB0DB245EF090000C842"
seed decode_shot        "02""1B000500FBFA6F55D6050800506C6179657220330A0800506C617965722035"
seed player_full        "03""000000C8420A004E657720506C61796572"
seed player_delta       "03""0301""00000000"
seed layer_spawn        "01""26001A00050454616E6B0000803F000000400000404000000000000000000000000000803F0302000103070500"
seed layer_hello        "01""12001400010001060050""6C61796572000205FB1CE5AFC5"
seed layer_state        "01""0A001D00030100060403005A6564"
seed primitives         "04""000102030405060701FBFFFFFFFF050041424344"

run_fuzzer fuzz_messages "$SECONDS_TO_RUN" 1024 4096
echo "net_fuzz: ok, ${SECONDS_TO_RUN}s without a fault"
