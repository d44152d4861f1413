# Shared head of the tests that run the game on its own, sourced with the test's own arguments
# (BUILD_DIR SOURCE_DIR): the game binary, a temporary folder removed at exit (write
# permission given back first, for folders a test made read-only) that also holds the
# runtime folder, and fail.
set -u
build=${1:?build dir}
game="$build/tankbattle"
[ -x "$game" ] || { echo "FAIL: $game is not built"; exit 1; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tb-test-$$-XXXXXX")
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp"
fail() { echo "FAIL: $*"; exit 1; }
