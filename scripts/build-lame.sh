#!/usr/bin/env bash
# Builds libmp3lame.dll (Windows x64) from Debian's own LAME source package
# with the MinGW-w64 cross compiler.
#
# Usage: scripts/build-lame.sh OUT_DIR
#
# Result in OUT_DIR:
#   libmp3lame.dll              the library the plug-in loads at run time
#   libmp3lame.dll.a            import library naming libmp3lame.dll
#   include/lame/lame.h         the matching header
#   .build-lame.stamp           hash of this script; a matching stamp next to
#                               an existing DLL makes a rerun do nothing
#   work/                       private apt configuration, sources, build tree
#
# The source is the Debian source package beside this script when there is one
# (lame_*.dsc with its archives, as in a release's LAME source zip, which also
# holds lib/packages.sh); otherwise it is fetched with a private apt
# configuration whose deb-src entries are derived at run time from the
# machine's own apt sources, so no archive host is written into the repository
# and the system's apt configuration stays untouched.
set -euo pipefail

if [[ $# -ne 1 || -z $1 ]]; then
    echo "usage: $0 OUT_DIR" >&2
    exit 2
fi

self=$(readlink -f "${BASH_SOURCE[0]}")
mkdir -p "$1"
out=$(cd "$1" && pwd)
stamp="$out/.build-lame.stamp"
script_hash=$(sha256sum "$self" | cut -d' ' -f1)

up_to_date() {
    [[ -f $out/libmp3lame.dll && -f $stamp && "$(cat "$stamp")" == "$script_hash" ]]
}

if up_to_date; then
    echo "build-lame: $out/libmp3lame.dll is up to date"
    exit 0
fi

# One build per OUT_DIR at a time; a second caller waits, then finds it done.
exec 9>"$out/.build-lame.lock"
flock 9
if up_to_date; then
    echo "build-lame: $out/libmp3lame.dll is up to date"
    exit 0
fi

started=$SECONDS

# --- tools --------------------------------------------------------------------
source "$(dirname "$0")/lib/packages.sh"
ensure_packages build-lame gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev make

cc=x86_64-w64-mingw32-gcc-posix
host=x86_64-w64-mingw32

work="$out/work"
rm -rf "$work"
mkdir -p "$work/src"

# --- the source package ---------------------------------------------------------
# Beside this script in the LAME source zip of a release (lame_*.dsc and the archives it lists):
# unpacked from there, so that the zip rebuilds the DLL without fetching anything. Otherwise
# fetched with apt.
fetch_source_with_apt() {
    # Private apt configuration with deb-src entries.
    apt_dir="$work/apt"
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"

    # One-line format: every "deb" line becomes "deb-src"; options, URI, suite and
    # components stay as they are.
    to_deb_src_lines() {
        sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$1"
    }
    # deb822 format: a stanza of type deb becomes one of type deb-src.
    to_deb_src_stanzas() {
        awk '/^[[:space:]]*Types:/ {
                 if ($0 ~ /(:|[[:space:]])deb([[:space:]]|$)/ || $0 ~ /deb-src/) print "Types: deb-src"
                 else print
                 next
             }
             { print }' "$1"
    }

    : >"$apt_dir/sources.list"
    if [[ -f /etc/apt/sources.list ]]; then
        to_deb_src_lines /etc/apt/sources.list >>"$apt_dir/sources.list"
    fi
    shopt -s nullglob
    for f in /etc/apt/sources.list.d/*.list; do
        to_deb_src_lines "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        to_deb_src_stanzas "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
    done
    shopt -u nullglob

    apt_private=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "Dir::Cache::Archives=$apt_dir/cache/archives"
        -o "Dir::Cache::pkgcache="
        -o "Dir::Cache::srcpkgcache="
        -o "APT::Sandbox::User=root"
    )

    echo "build-lame: fetching the lame source package"
    # A third-party archive without source indexes must not stop the fetch from
    # Debian's own archive, so an incomplete update is only reported here.
    if ! apt-get "${apt_private[@]}" -q update >"$work/apt-update.log" 2>&1; then
        echo "build-lame: apt-get update reported problems (see $work/apt-update.log)" >&2
    fi
    mkdir -p "$work/src"
    if ! (cd "$work/src" && apt-get "${apt_private[@]}" -q source lame) >"$work/apt-source.log" 2>&1; then
        cat "$work/apt-update.log" "$work/apt-source.log" >&2
        echo "build-lame: apt-get source lame failed" >&2
        exit 1
    fi
}

shopt -s nullglob
bundled=("$(dirname "$self")"/lame_*.dsc)
shopt -u nullglob
if ((${#bundled[@]} == 1)); then
    echo "build-lame: unpacking $(basename "${bundled[0]}") from beside this script"
    dsc=${bundled[0]}
    # The .dsc and every file its Files: field lists.
    for f in "$dsc" $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]\+ \(.*\)$/\1/p' "$dsc"); do
        cp "$(dirname "$dsc")/$(basename "$f")" "$work/src/"
    done
    if ! (cd "$work/src" && dpkg-source -x "$(basename "$dsc")") >"$work/apt-source.log" 2>&1; then
        cat "$work/apt-source.log" >&2
        echo "build-lame: dpkg-source -x $(basename "$dsc") failed" >&2
        exit 1
    fi
else
    fetch_source_with_apt
fi
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'lame-*' | head -n1)
if [[ -z $src || ! -x $src/configure ]]; then
    echo "build-lame: unpacked lame source not found under $work/src" >&2
    exit 1
fi
echo "build-lame: source $(basename "$src")"

# The export list names lame_init_old, which the library does not define; the
# DLL link fails while it is listed.
sed -i -E '/^lame_init_old[[:space:]]*$/d' "$src/include/libmp3lame.sym"

# --- configure and build --------------------------------------------------------
# configure adds no optimisation flags of its own for this compiler (its
# compiler version test does not recognise it), so they are given here: the
# set LAME's configure picks for GCC 4 to 9 (-O3 -fomit-frame-pointer), less
# -ffast-math, which measured no faster here, changes the MP3 bytes and lets
# the compiler drop LAME's NaN and infinity handling. The set it picks for
# other versions adds -funroll-loops, which measured 2-7 % slower here.
# MIN_ARCH_SSE turns on LAME's SSE code paths (the SSE2 FFT and xrpow
# routines in libmp3lame/vector); every x86-64 processor has SSE2, and
# without it LAME's CPU detection, which only knows MSVC's _M_X64, leaves
# them off. LAME keeps its asserts in release builds on purpose, so no NDEBUG.
# Neither the build folder (assert messages carry file names) nor a link time
# stamp goes into the DLL, so that the same source gives the same DLL.
build="$work/build"
mkdir -p "$build"
optimisation="-O3 -fomit-frame-pointer -DMIN_ARCH_SSE"
cflags="$optimisation -ffile-prefix-map=$work=."
# pow comes from the C runtime (msvcrt.dll) instead of MinGW's own, which
# works in x87 extended precision and cost about 3 % of the encoding at
# 320 kbps (the psychoacoustic model calls it for every partition); the
# runtime's is SSE2 code. The import library is named ahead of MinGW's
# libraries, so the linker takes pow from it.
printf 'LIBRARY msvcrt.dll\nEXPORTS\npow\n' >"$work/crt-math.def"
x86_64-w64-mingw32-dlltool -d "$work/crt-math.def" -l "$work/libcrt-math.a"
ldflags="-Wl,--no-insert-timestamp -Wl,$work/libcrt-math.a"
echo "build-lame: configuring (CFLAGS=$cflags)"
if ! (cd "$build" && "$src/configure" --host="$host" \
        --disable-frontend --disable-static --enable-shared \
        --disable-dependency-tracking \
        CC="$cc" CFLAGS="$cflags" LDFLAGS="$ldflags") \
        >"$work/configure.log" 2>&1; then
    tail -n 40 "$work/configure.log" >&2
    echo "build-lame: configure failed (see $work/configure.log)" >&2
    exit 1
fi
# The SSE routines are compiled only when configure found working intrinsics.
if ! grep -q '^#define HAVE_XMMINTRIN_H 1' "$build/config.h"; then
    echo "build-lame: configure found no working SSE intrinsics (see $work/configure.log)" >&2
    exit 1
fi

echo "build-lame: building"
if ! make -C "$build" -j2 >"$work/make.log" 2>&1; then
    tail -n 40 "$work/make.log" >&2
    echo "build-lame: make failed (see $work/make.log)" >&2
    exit 1
fi

# Every compile line must carry the optimisation flags, and the SSE routines
# must have been built.
compiles=$(grep -c '^libtool: compile:' "$work/make.log" || true)
unoptimised=$(grep '^libtool: compile:' "$work/make.log" | grep -cvF -- " $optimisation " || true)
if ((compiles == 0 || unoptimised != 0)); then
    echo "build-lame: $unoptimised of $compiles compile lines lack $optimisation" >&2
    exit 1
fi
if ! grep -q '^libtool: compile:.*xmm_quantize_sub\.c' "$work/make.log"; then
    echo "build-lame: the SSE routines (vector/xmm_quantize_sub.c) were not built" >&2
    exit 1
fi

built_dll="$build/libmp3lame/.libs/libmp3lame-0.dll"
built_def="$build/libmp3lame/.libs/libmp3lame-0.dll.def"
for f in "$built_dll" "$built_def"; do
    if [[ ! -f $f ]]; then
        echo "build-lame: $f was not produced" >&2
        exit 1
    fi
done

# --- checks on the DLL ----------------------------------------------------------
dump=$(x86_64-w64-mingw32-objdump -p "$built_dll")
imports=$(sed -n -E 's/^[[:space:]]*DLL Name: (.*)$/\1/p' <<<"$dump" | sort -u)
for dll in $imports; do
    case "${dll,,}" in
        kernel32.dll | msvcrt.dll) ;;
        *)
            echo "build-lame: libmp3lame.dll imports $dll; only Windows system DLLs are allowed" >&2
            exit 1
            ;;
    esac
done
# pow must come from the C runtime (see above), not from MinGW's library.
if ! sed -n '/DLL Name: msvcrt.dll/,/^$/p' <<<"$dump" | grep -qE '[[:space:]]pow$'; then
    echo "build-lame: libmp3lame.dll does not take pow from msvcrt.dll" >&2
    exit 1
fi
for sym in lame_init lame_close lame_set_in_samplerate lame_set_out_samplerate \
    lame_set_num_channels lame_set_brate lame_set_VBR lame_set_quality \
    lame_set_bWriteVbrTag lame_init_params lame_encode_buffer_interleaved_ieee_float \
    lame_encode_flush; do
    if ! grep -qE "[[:space:]]$sym\$" <<<"$dump"; then
        echo "build-lame: libmp3lame.dll does not export $sym" >&2
        exit 1
    fi
done

# --- install into OUT_DIR -----------------------------------------------------------
mkdir -p "$out/include/lame"
# strip would stamp the current time into the PE header; 0 keeps the link's.
SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-strip --strip-unneeded -o "$out/libmp3lame.dll.tmp" "$built_dll"
# The library ships as libmp3lame.dll, so the import library must name that file.
x86_64-w64-mingw32-dlltool -d "$built_def" -D libmp3lame.dll -l "$out/libmp3lame.dll.a.tmp"
cp "$src/include/lame.h" "$out/include/lame/lame.h"
mv -f "$out/libmp3lame.dll.a.tmp" "$out/libmp3lame.dll.a"
mv -f "$out/libmp3lame.dll.tmp" "$out/libmp3lame.dll"
printf '%s\n' "$script_hash" >"$stamp"

echo "build-lame: built $out/libmp3lame.dll from $(basename "$src") in $((SECONDS - started)) s; imports: $(echo $imports)"
