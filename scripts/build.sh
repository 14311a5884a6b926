#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds LAME (cached per machine) and the plug-in with its test programs and benchmarks (compiled,
# not run). Usage: scripts/build.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
source "$root/scripts/lib/configure.sh"
configure_build "$root" "$build"
# The Wine prefixes (the shared one, and the dialog tests' 144 DPI one) are made while the compiler
# runs: wineboot mostly waits.
(
  "$root/scripts/wine-prefix.sh" "$build/wineprefix" &
  shared=$!
  "$root/scripts/wine-prefix.sh" "$build/wineprefix-144dpi" || exit 1
  wait "$shared"
) &
prefix_job=$!
status=0
cmake --build "$build" -j2 || status=$?
[ $status -ne 0 ] || cmake --build "$build" -j2 --target benchmarks || status=$?
wait "$prefix_job" || status=$?
exit $status
