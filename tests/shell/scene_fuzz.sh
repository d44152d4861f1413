#!/usr/bin/env bash
# Fuzzes the scene loader (scene and template files through the component registry, then into
# an engine) with libFuzzer under the address and undefined-behaviour sanitizers for a bounded
# time (SCENE_FUZZ_SECONDS, default 15). Fails on any crash, leak, sanitizer report, or an
# error other than the loader's own.
# Usage: scene_fuzz.sh BUILD_DIR SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/fuzz.sh"
SECONDS_TO_RUN=${SCENE_FUZZ_SECONDS:-15}

# The engine and the widgets.
FUZZ_CFLAGS+=(-DGLM_FORCE_RADIANS -DGLM_ENABLE_EXPERIMENTAL "-DTB_ASSETS_DIR=\"/nonexistent/scene_fuzz\"")
FUZZ_LIBS=(-lfmt)
build_fuzzer fuzz_scenes "$SRC"/src/platform/engine/*.cpp "$SRC"/src/platform/ui/*.cpp "$SRC/tools/scenefuzz/fuzz_scenes.cpp"

# Seeds: the fuzz target's own scene and template, and the menu scenes, each after its mode byte.
seed() { { printf "\\x$1"; cat "$2"; } >"$TMP/corpus/$3"; }
for f in "$SRC"/tools/scenefuzz/seeds/scenes/*.json; do seed 00 "$f" "scene_$(basename "$f")"; seed 02 "$f" "built_$(basename "$f")"; done
for f in "$SRC"/tools/scenefuzz/seeds/templates/*.json; do seed 01 "$f" "template_$(basename "$f")"; done
for f in loader main_screen map_select; do seed 00 "$SRC/assets/scenes/$f.json" "menu_$f.json"; done

run_fuzzer fuzz_scenes "$SECONDS_TO_RUN" 1536 16384
echo "scene_fuzz: ok, ${SECONDS_TO_RUN}s without a fault"
