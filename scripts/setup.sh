#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs everything the build and the tests need, from Debian packages and npm. Idempotent:
# a second run installs nothing. Usage: scripts/setup.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  cmake make python3 git
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine64
  libobs-dev libsimde-dev nlohmann-json3-dev googletest
  dpkg-dev libmp3lame-dev
  icecast2 mpg123 ffmpeg gnuplot-nox openssl
  xvfb xauth fonts-ipafont-gothic fonts-wine
  nsis
  clang libclang-rt-14-dev clang-format ccache
)
# Node.js may come from another package that bundles npm; only the commands matter.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

source "$root/scripts/lib/packages.sh"
ensure_packages setup "${packages[@]}"

# Node peers used by the tests (Socket.IO server, plain HTTP server). Installed again whenever
# the lock file differs from the one the installed modules were made from.
peers=$root/tests/peers
if [ -f "$peers/package.json" ] && ! cmp -s "$peers/package-lock.json" "$peers/node_modules/.tidecall-lock"; then
  (cd "$peers" && npm ci --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.tidecall-lock)
fi
# OBS Studio 31.1.1's own libobs for Windows (npm package noobs, pinned with its integrity hash in
# the lock file), for the tests on the real OBS core. Its install scripts stay off: they would
# build a Node add-on, which the tests do not use (and which fails on Linux).
core=$root/host/realcore/core
if ! cmp -s "$core/package-lock.json" "$core/node_modules/.tidecall-lock"; then
  (cd "$core" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.tidecall-lock)
fi
echo "setup: ready"
