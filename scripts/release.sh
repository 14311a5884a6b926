#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the release: sets up, builds, and packs into dist/ the installer
# (Tidecall-<version>-windows-x64-setup.exe) and the zip (Tidecall-<version>-windows-x64.zip) of
# the plug-in folder for %ProgramData%\obs-studio\plugins, with LAME's corresponding source and
# the plug-in's own source in two zips beside them. The version is the one in the top
# CMakeLists.txt. Refuses a working tree that differs from HEAD (the source zip is HEAD).
# Usage: scripts/release.sh [--url URL] [BUILD_DIR]      (default build/)
#   --url URL   where the release files will be published (named in the guide and licence file)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
url=()
if [ "${1:-}" = "--url" ]; then
  [ -n "${2:-}" ] || { echo "usage: $0 [--url URL] [BUILD_DIR]" >&2; exit 2; }
  url=(--url "$2")
  shift 2
fi
build=${1:-$root/build}

# Before the long build: a release needs a tree equal to HEAD.
if [ -n "$(git -C "$root" status --porcelain)" ]; then
  echo "release: the working tree differs from HEAD; commit or stash first (the source zip is HEAD):" >&2
  git -C "$root" status --short >&2
  exit 1
fi
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"
python3 "$root/packaging/make_release.py" "${url[@]}" "$build" "$root/dist"
