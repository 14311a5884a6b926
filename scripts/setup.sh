#!/usr/bin/env bash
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
  icecast2 mpg123 ffmpeg
  xvfb xauth fonts-ipafont-gothic
  clang libclang-rt-14-dev
)
# Node.js may come from another package that bundles npm; only the commands matter.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

source "$root/scripts/lib/packages.sh"
ensure_packages setup "${packages[@]}"

# Node peers used by the tests (Socket.IO server, plain HTTP server).
if [ -f "$root/tests/peers/package.json" ] && [ ! -d "$root/tests/peers/node_modules" ]; then
  (cd "$root/tests/peers" && npm ci --no-audit --no-fund --loglevel=error)
fi
echo "setup: ready"
