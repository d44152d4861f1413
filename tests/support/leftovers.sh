#!/usr/bin/env bash
# The last step of every test run: removes what tests killed by their time limit left behind.
# A killed test runs no clean-up of its own: its temporary folder stays, the network
# namespaces of the NAT test stay, and a process it was starting as it died lives on with no
# parent. Only what is plainly a test's is touched: folders and namespaces whose names carry
# the id of a process that has ended (a test still running elsewhere keeps its own), and
# processes of this build's tests whose test has gone.
# Says what it removed; never fails, since the test that was killed has failed already.
# Usage: leftovers.sh BUILD_DIR
build=${1:?build dir}
tmp=${TMPDIR:-/tmp}
gone() { [ ! -d "/proc/$1" ]; }
tree() { local c; echo "$1"; for c in $(pgrep -P "$1"); do tree "$c"; done; }

# Temporary folders named tb_KIND_PID_..., tb-KIND-PID-..., tankbattle-KIND-PID-..., and
# tb-runtime-PID or tankbattle-prefs-PID.
for path in "$tmp"/tb[-_]* "$tmp"/tankbattle-*; do
  [ -e "$path" ] || continue
  name=${path##*/}
  if [[ $name =~ ^(tb|tankbattle)[-_][a-z_-]*[-_]([0-9]+)[-_] || $name =~ ^(tb-runtime|tankbattle-prefs)-([0-9]+)$ ]]; then
    pid=${BASH_REMATCH[2]}
    gone "$pid" || continue
    chmod -R u+w "$path" 2>/dev/null
    rm -rf "$path" && echo "removed $path (its test, process $pid, has ended)"
  fi
done

# Processes of this build's shell tests left with no parent (init holds them): they have the
# test's time limit in their environment, and name the build folder on their command line
# (its programs, and the scripts and timeouts that run them).
for pid in $(ps -eo pid=,ppid= | awk '$2 == 1 {print $1}'); do
  [ "$pid" != $$ ] || continue
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -e "$build/" -e "$build " || continue
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -q '^TB_TEST_TIMEOUT=' || continue
  echo "killed process $pid and what it started, left by its test: $(ps -o args= -p "$pid" 2>/dev/null | cut -c1-160)"
  kill -9 $(tree "$pid") 2>/dev/null
done

# The NAT test's namespaces (tbnatPID...), with whatever still runs in them.
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null; then
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    [[ $ns =~ ^tbnat([0-9]+)[a-z]+$ ]] || continue
    gone "${BASH_REMATCH[1]}" || continue
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null && echo "removed network namespace $ns (its test has ended)"
  done
fi
exit 0
