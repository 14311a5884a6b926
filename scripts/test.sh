#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up, builds and runs every test: the Windows tests under Wine (CTest), then the native
# sanitizer tests and a bounded fuzzing run. Usage: scripts/test.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
start=$(date +%s)

"$root/scripts/setup.sh"
status=0
"$root/scripts/format-check.sh" || status=1
"$root/scripts/build.sh" "$build"

source "$root/scripts/lib/wine-env.sh"
source "$root/scripts/lib/processes.sh"
source "$root/scripts/lib/wine-watch.sh"
wine_env "$build/wineprefix"
xvfb_pid="" wineserver_pid="" watch_pid=""
server_died=$build/wineserver-died
rm -f "$server_died"
cleanup() {
  [ -z "${native_job:-}" ] || kill -- "-$native_job" 2>/dev/null || true
  end_pid "$watch_pid"
  # The Wine servers first, while they run: -k ends their processes, Wine's own services included.
  # The main prefix's server only if this run started it (a developer may keep one running); the
  # high-DPI prefix serves only the tests of this run.
  end_wineserver "$wineserver_pid"
  # After a crash the tests that ran on went on with a server Wine started by itself.
  [ ! -e "$server_died" ] || timeout 30 wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$build/wineprefix-144dpi wineserver -k 2>/dev/null || true
  end_pid "$xvfb_pid"
}
trap cleanup EXIT

# One wineserver for the whole run: each test process then starts in a fraction of a second. It
# exits at once if the prefix has one already, which the run then uses.
wineserver -f -p &
wineserver_pid=$!
# A display for the tests that open windows: a free display number, ready before any test starts.
start_xvfb "${build%/}-xvfb.log" || { echo "test.sh: Xvfb did not start" >&2; exit 1; }
# Let the new server bring up Wine's own services once, before tests start in parallel.
timeout 120 wine cmd /c exit >/dev/null 2>&1 || echo "test.sh: Wine warm-up did not finish" >&2

# The native sanitizer build, its tests and the fuzzers run beside the Wine tests, at low priority:
# the Wine tests mostly wait on sockets and clocks, and get the processor first when they need it.
# The native output follows CTest's. It runs in a process group of its own, ended with the run.
native_log="${build%/}-native.log"
setsid nice -n 15 "$root/scripts/native-check.sh" "${build%/}-native" >"$native_log" 2>&1 &
native_job=$!

# The watch runs only over a server this run started (one that exited at once was not ours).
if process_alive "$wineserver_pid"; then
  watch_wineserver "$wineserver_pid" "$WINEPREFIX" "$server_died" &
  watch_pid=$!
fi

ctest_status=0
(cd "$build" && ctest --output-on-failure -j${TIDECALL_TEST_JOBS:-4} --timeout 300) || ctest_status=1
end_pid "$watch_pid"
if [ -e "$server_died" ] && [ "$ctest_status" -ne 0 ]; then
  # Wine's fault took the tests above down with it (see scripts/lib/wine-watch.sh): once more, on a
  # server of this run's own, only the tests that failed.
  echo "test.sh: Wine's server died during the run (a Wine fault); the failed tests run once more"
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  wineserver -f -p &
  wineserver_pid=$!
  ctest_status=0
  (cd "$build" && ctest --rerun-failed --output-on-failure -j${TIDECALL_TEST_JOBS:-4} --timeout 300) || ctest_status=1
fi
[ "$ctest_status" -eq 0 ] || status=1

native_status=0
wait "$native_job" || native_status=$?
echo "== native sanitizer tests and fuzzing (log: $native_log)"
cat "$native_log"
[ "$native_status" -eq 0 ] || status=1

echo "test.sh: finished in $(( $(date +%s) - start )) s"
exit $status
