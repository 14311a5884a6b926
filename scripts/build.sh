#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds LAME (cached per machine) and the plug-in with its test programs and benchmarks (compiled,
# not run). Usage: scripts/build.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mkdir -p "$build"
# LAME is built once per machine, compiler and build script, outside the clone: every clone and
# build folder then uses the same DLL (TIDECALL_LAME_DIR=DIR overrides).
lame_key=$( (sha256sum <"$root/scripts/build-lame.sh"; x86_64-w64-mingw32-gcc-posix -dumpfullversion 2>/dev/null) |
  sha256sum | cut -c1-16)
lame=${TIDECALL_LAME_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tidecall/lame-$lame_key}
"$root/scripts/build-lame.sh" "$lame"
# Configured on every run, so a changed option always takes effect (quick when nothing changed).
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DTIDECALL_LAME_DIR="$lame" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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
