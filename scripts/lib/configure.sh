# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by scripts/build.sh and scripts/release.sh. configure_build ROOT BUILD [CMAKE_ARGS...]:
# builds LAME (once per machine, compiler and build script, outside the clone: every clone and
# build folder then uses the same DLL; TIDECALL_LAME_DIR=DIR overrides) and configures BUILD.
# Configured on every run, so a changed option always takes effect (quick when nothing changed).
configure_build() {
  local root=$1 build=$2
  shift 2
  mkdir -p "$build"
  local lame_key lame
  lame_key=$( (sha256sum <"$root/scripts/build-lame.sh"; x86_64-w64-mingw32-gcc-posix -dumpfullversion 2>/dev/null) |
    sha256sum | cut -c1-16)
  lame=${TIDECALL_LAME_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tidecall/lame-$lame_key}
  "$root/scripts/build-lame.sh" "$lame"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DTIDECALL_LAME_DIR="$lame" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}
