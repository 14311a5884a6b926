#!/usr/bin/env bash
# Builds LAME (cached) and the plug-in with its test programs. Usage: scripts/build.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mkdir -p "$build"
"$root/scripts/build-lame.sh" "$build/lame"
# Configured on every run, so a changed option always takes effect (quick when nothing changed).
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DTIDECALL_LAME_DIR="$build/lame" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2
"$root/scripts/wine-prefix.sh" "$build/wineprefix"
