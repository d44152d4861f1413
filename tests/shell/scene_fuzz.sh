#!/usr/bin/env bash
# Fuzzes the scene loader (scene and template files through the component registry, then into
# an engine) with libFuzzer under the address and undefined-behaviour sanitizers for a bounded
# time (SCENE_FUZZ_SECONDS, default 15). Fails on any crash, leak, sanitizer report, or an
# error other than the loader's own.
# Usage: scene_fuzz.sh BUILD_DIR SOURCE_DIR
set -u
SRC=${2:?source dir}
SECONDS_TO_RUN=${SCENE_FUZZ_SECONDS:-15}
CXX=${FUZZ_CXX:-clang++}
command -v "$CXX" >/dev/null || { echo "FAIL: $CXX not found (scripts/install-deps.sh installs clang)"; exit 1; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# The engine and the widgets, each file on its own so that four compile at once.
FLAGS=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
       -DGLM_FORCE_RADIANS -DGLM_ENABLE_EXPERIMENTAL "-DTB_ASSETS_DIR=\"/nonexistent/scene_fuzz\"" -I"$SRC/src")
mkdir -p "$TMP/obj"
LAUNCH=$(command -v ccache || true)
n=0
for f in "$SRC"/src/platform/engine/*.cpp "$SRC"/src/platform/ui/*.cpp "$SRC/tools/scenefuzz/fuzz_scenes.cpp"; do
  $LAUNCH "$CXX" "${FLAGS[@]}" -c "$f" -o "$TMP/obj/$n.o" 2>>"$TMP/build.log" || touch "$TMP/failed" &
  n=$((n + 1))
  [ $((n % 4)) -eq 0 ] && wait
done
wait
[ -e "$TMP/failed" ] && { grep -A5 error "$TMP/build.log" | head -40; echo "FAIL: the fuzzer did not build"; exit 1; }
"$CXX" -fsanitize=fuzzer,address,undefined "$TMP"/obj/*.o -lfmt -o "$TMP/fuzz_scenes" 2>>"$TMP/build.log" ||
  { tail -40 "$TMP/build.log"; echo "FAIL: the fuzzer did not link"; exit 1; }

# Seeds: the fuzz target's own scene and template, and the menu scenes, each after its mode byte.
mkdir -p "$TMP/corpus"
seed() { { printf "\\x$1"; cat "$2"; } >"$TMP/corpus/$3"; }
for f in "$SRC"/tools/scenefuzz/seeds/scenes/*.json; do seed 00 "$f" "scene_$(basename "$f")"; seed 02 "$f" "built_$(basename "$f")"; done
for f in "$SRC"/tools/scenefuzz/seeds/templates/*.json; do seed 01 "$f" "template_$(basename "$f")"; done
for f in loader main_screen map_select; do seed 00 "$SRC/assets/scenes/$f.json" "menu_$f.json"; done

OUT="$TMP/fuzz.log"
"$TMP/fuzz_scenes" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=1536 -max_len=16384 \
  -print_final_stats=1 "$TMP/corpus" >"$OUT" 2>&1
RC=$?
if [ $RC -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY:|terminate called' "$OUT"; then
  tail -60 "$OUT"
  echo "FAIL: the fuzzer found a fault (exit $RC)"
  exit 1
fi
grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$OUT"
echo "scene_fuzz: ok, ${SECONDS_TO_RUN}s without a fault"
