#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the release into dist/: the installer (Tidecall-<version>-windows-x64-setup.exe), the zip
# of the plug-in folder for %ProgramData%\obs-studio\plugins (Tidecall-<version>-windows-x64.zip),
# the debugging information of its DLLs, LAME's corresponding source and the plug-in's own source,
# with SHA256SUMS, and nothing else. The version is the one in the top CMakeLists.txt.
#
# It builds only what ships (the plug-in; LAME comes from the per-machine cache) and what tests it
# (the release test program and a stand-in obs64.exe), runs the release tests on the packed files
# (the guide against the plug-in's messages, the zip and the installer under Wine at 96 and 144
# DPI), then builds and packs the same commit once more in a second build folder (BUILD_DIR-repro,
# the plug-in only) and checks that both packings have the same SHA256SUMS.
#
# In a git checkout it refuses a working tree that differs from HEAD (the source zip is HEAD); in
# an unpacked source zip the tree is the source.
# Usage: scripts/release.sh [--url URL] [BUILD_DIR]      (default build/)
#   --url URL   where the release files will be published (named in the guide, the licence file,
#               the manifest and the installer's Apps & Features entry); without it the script
#               warns and says what they will say instead
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
url=()
if [ "${1:-}" = "--url" ]; then
  [ -n "${2:-}" ] || { echo "usage: $0 [--url URL] [BUILD_DIR]" >&2; exit 2; }
  url=(--url "$2")
  shift 2
fi
build=$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)
repro="$build-repro"
dist=$root/dist
started=$(date +%s)

# Before the long build: a release needs a tree equal to HEAD.
if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null || true)" = "$root" ] &&
  [ -n "$(git -C "$root" status --porcelain)" ]; then
  echo "release: the working tree differs from HEAD; commit or stash first (the source zip is HEAD):" >&2
  git -C "$root" status --short >&2
  exit 1
fi

source "$root/scripts/lib/packages.sh"
ensure_packages release cmake make python3 git \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
  wine wine64 libobs-dev libsimde-dev nlohmann-json3-dev googletest dpkg-dev nsis \
  xvfb xauth fonts-ipafont-gothic fonts-wine ccache
source "$root/scripts/lib/configure.sh"
source "$root/scripts/lib/wine-env.sh"
source "$root/scripts/lib/processes.sh"

# What ships and what tests it; the Wine prefixes are made while the compiler runs. Prefixes this
# run makes (about 0.7 GB each) go again at its end; scripts/wine-prefix.sh makes them in a minute.
configure_build "$root" "$build" -DTIDECALL_RELEASE_PATHS=ON
made_prefixes=()
for prefix in "$build/wineprefix" "$build/wineprefix-144dpi"; do
  [ -e "$prefix" ] || made_prefixes+=("$prefix")
done
(
  "$root/scripts/wine-prefix.sh" "$build/wineprefix" &
  shared=$!
  "$root/scripts/wine-prefix.sh" "$build/wineprefix-144dpi" || exit 1
  wait "$shared"
) &
prefix_job=$!
status=0
cmake --build "$build" -j2 --target tidecall test_release obs64 || status=$?
wait "$prefix_job" || status=$?
[ $status -eq 0 ] || exit $status

rm -rf "$dist"
python3 "$root/packaging/make_release.py" "${url[@]}" "$build" "$dist"

# The release tests, on the files in dist/, with a wineserver and a display of this run's own.
wine_env "$build/wineprefix"
wineserver_pid="" xvfb_pid=""
cleanup() {
  end_wineserver "$wineserver_pid"
  end_pid "$xvfb_pid"
  for prefix in "${made_prefixes[@]}"; do
    WINEPREFIX=$prefix timeout 30 wineserver -w >/dev/null 2>&1 || true
    rm -rf "$prefix"
  done
}
trap cleanup EXIT
wineserver -f -p &
wineserver_pid=$!
start_xvfb "$build/release-xvfb.log" || { echo "release: no X display for the installer tests" >&2; exit 1; }
timeout 120 wine cmd /c exit >/dev/null 2>&1 || echo "release: Wine warm-up did not finish" >&2
(cd "$build" && TIDECALL_RELEASE_FROM=$dist ctest --output-on-failure --timeout 600 \
  -R '^(release_readme_messages|release_install|test_release|test_release_144dpi)$') || {
  echo "release: the release tests failed; dist/ holds the untested files" >&2
  exit 1
}

# The same commit in a second build folder packs to the same bytes.
configure_build "$root" "$repro" -DTIDECALL_RELEASE_PATHS=ON
cmake --build "$repro" -j2 --target tidecall
rm -rf "$repro/dist"
python3 "$root/packaging/make_release.py" "${url[@]}" "$repro" "$repro/dist" >/dev/null 2>&1
if ! cmp -s "$dist/SHA256SUMS" "$repro/dist/SHA256SUMS"; then
  echo "release: a second build folder packs different bytes:" >&2
  diff "$dist/SHA256SUMS" "$repro/dist/SHA256SUMS" >&2 || true
  exit 1
fi
echo "release: reproducible: $repro packs the same SHA256SUMS"
cat "$dist/SHA256SUMS"
cleanup
trap - EXIT
echo "release: done in $(($(date +%s) - started)) s; build folders $(du -sh "$build" | cut -f1), $(du -sh "$repro" | cut -f1)"
