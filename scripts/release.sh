#!/usr/bin/env bash
# Makes the release: sets up, builds, and packs dist/Tidecall-<version>-windows-x64.zip (what a
# streamer unpacks into OBS's install folder) with LAME's corresponding source and the plug-in's
# own source in two zips beside it. The version is the one in the top CMakeLists.txt.
# Usage: scripts/release.sh [BUILD_DIR]      (default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"
python3 "$root/packaging/make_release.py" "$build" "$root/dist"
