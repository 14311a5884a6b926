#!/usr/bin/env bash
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
wine_env "$build/wineprefix"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

# One wineserver for the whole run: each test process then starts in a fraction of a second.
wineserver -f -p &
pids+=($!)
# A display for the tests that open windows.
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
# Let the new server bring up Wine's own services once, before tests start in parallel.
timeout 120 wine cmd /c exit >/dev/null 2>&1 || echo "test.sh: Wine warm-up did not finish" >&2

(cd "$build" && ctest --output-on-failure -j2 --timeout 300) || status=1

if [ -x "$root/scripts/native-check.sh" ]; then
  "$root/scripts/native-check.sh" "${build%/}-native" || status=1
fi

echo "test.sh: finished in $(( $(date +%s) - start )) s"
exit $status
