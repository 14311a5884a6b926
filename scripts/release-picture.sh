#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Takes the picture of the dialog that ships beside the guide again (after the dialog changed):
# builds the dialog tests, runs the one test that fills the dialog in on a clean set-up
# (tests/ui/release_picture_test.cpp) with a display and wineserver of its own, and copies its
# picture to packaging/dialog-screenshot.png. Commit that file afterwards.
# Usage: scripts/release-picture.sh [BUILD_DIR]      (default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)
source "$root/scripts/lib/configure.sh"
source "$root/scripts/lib/wine-env.sh"
source "$root/scripts/lib/processes.sh"
configure_build "$root" "$build"
"$root/scripts/wine-prefix.sh" "$build/wineprefix"
cmake --build "$build" -j2 --target test_ui
wine_env "$build/wineprefix"
wineserver_pid="" xvfb_pid=""
trap 'end_wineserver "$wineserver_pid"; end_pid "$xvfb_pid"' EXIT
wineserver -f -p &
wineserver_pid=$!
start_xvfb "$build/release-picture-xvfb.log" || { echo "release-picture: no X display" >&2; exit 1; }
picture=$build/screenshots/release/dialog-screenshot.png
rm -f "$picture"
"$build/wine-run.sh" "$build/bin/test_ui.exe" --gtest_brief=1 --gtest_filter='ReleasePicture.*'
cp "$picture" "$root/packaging/dialog-screenshot.png"
echo "release-picture: packaging/dialog-screenshot.png taken from $picture"
