# Shared steps of the libFuzzer tests, sourced with the test's own arguments (BUILD_DIR
# SOURCE_DIR): the compiler and a temporary folder with an empty corpus, the build of a fuzz
# target from our sources, and a bounded run with its verdict.
set -u
SRC=${2:?source dir}
CXX=${FUZZ_CXX:-clang++}
command -v "$CXX" >/dev/null || { echo "FAIL: $CXX not found (scripts/install-deps.sh installs clang)"; exit 1; }
TMP=$(mktemp -d "${TMPDIR:-/tmp}/tb-test-$$-XXXXXX")
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$TMP/corpus"

# Flags of every object (a test adds its own) and libraries of the link.
FUZZ_CFLAGS=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -I"$SRC/src")
FUZZ_LIBS=()

# build_fuzzer NAME SOURCE...: each source on its own, four at once (through ccache when there
# is one), then linked into $TMP/NAME.
build_fuzzer() {
  local name=$1 n=0 f launch
  shift
  launch=$(command -v ccache || true)
  mkdir -p "$TMP/obj"
  for f in "$@"; do
    $launch "$CXX" "${FUZZ_CFLAGS[@]}" -c "$f" -o "$TMP/obj/$n.o" 2>>"$TMP/build.log" || touch "$TMP/failed" &
    n=$((n + 1))
    [ $((n % 4)) -eq 0 ] && wait
  done
  wait
  [ -e "$TMP/failed" ] && { grep -A5 error "$TMP/build.log" | head -40; echo "FAIL: the fuzzer did not build"; exit 1; }
  "$CXX" -fsanitize=fuzzer,address,undefined "$TMP"/obj/*.o "${FUZZ_LIBS[@]}" -o "$TMP/$name" 2>>"$TMP/build.log" ||
    { tail -40 "$TMP/build.log"; echo "FAIL: the fuzzer did not link"; exit 1; }
}

# run_fuzzer NAME SECONDS RSS_LIMIT_MB MAX_LEN: runs $TMP/NAME on the corpus; fails on any
# crash, leak, sanitizer report or uncaught exception, else prints its figures.
run_fuzzer() {
  local name=$1 seconds=$2 rss=$3 max_len=$4 rc
  local out="$TMP/fuzz.log"
  "$TMP/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$rss" -max_len="$max_len" \
    -print_final_stats=1 "$TMP/corpus" >"$out" 2>&1
  rc=$?
  if [ $rc -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY:|terminate called' "$out"; then
    tail -60 "$out"
    echo "FAIL: the fuzzer found a fault (exit $rc)"
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$out"
}
