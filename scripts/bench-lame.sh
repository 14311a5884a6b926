#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Compares the CPU cost of LAME encoding under Wine, with our cross-built
# libmp3lame.dll, against Debian's native libmp3lame, checks whether both
# produce the same MP3 bytes, and compares how faithful the two encodings are:
# each MP3 is decoded with mpg123 and its signal-to-noise ratio against the
# source signal is measured, for the music-like test signal and for a tone.
#
# Usage: scripts/bench-lame.sh BUILD_DIR [BITRATE_KBPS...]   (default: 128 192 256 320)
#   RUNS=5   runs per program and bitrate
#
# BUILD_DIR receives the DLL (via build-lame.sh), both benchmark programs, a
# private 64-bit Wine prefix and the encoded files. Each program runs RUNS
# times per bitrate, alternating, and the smallest CPU time (user + system of
# the encoding alone) of each counts, so that other work on the machine
# inflates the figures as little as possible; the load average is printed.
# Goals: cpu ratio wine/native at most 0.85; SNR of ours within 0.1 dB of
# native's (or better) for both signals.
set -euo pipefail

if [[ $# -lt 1 || -z $1 ]]; then
    echo "usage: $0 BUILD_DIR [BITRATE_KBPS...]" >&2
    exit 2
fi
repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
shift
bitrates=("$@")
((${#bitrates[@]})) || bitrates=(128 192 256 320)
runs=${RUNS:-5}
goal=0.85
snr_margin=0.1

# --- tools --------------------------------------------------------------------
source "$(dirname "$0")/lib/packages.sh"
ensure_packages bench-lame g++ libmp3lame-dev g++-mingw-w64-x86-64-posix wine wine64 mpg123

# --- build --------------------------------------------------------------------
"$repo/scripts/build-lame.sh" "$build/lame"

source_file="$repo/bench/lame_encode_bench.cpp"
# No contraction into FMA and no fast-math: the test signal must come out
# bit-identical from both compilers.
cxxflags=(-std=c++17 -O2 -ffp-contract=off -Wall -Wextra)
mkdir -p "$build/native" "$build/windows"
native_exe="$build/native/lame_encode_bench"
windows_exe="$build/windows/lame_encode_bench.exe"
g++ "${cxxflags[@]}" -o "$native_exe" "$source_file" -lmp3lame
x86_64-w64-mingw32-g++-posix "${cxxflags[@]}" -static -I"$build/lame/include" \
    -o "$windows_exe" "$source_file"
cp -f "$build/lame/libmp3lame.dll" "$build/windows/libmp3lame.dll"

# --- Wine -----------------------------------------------------------------------
source "$(dirname "${BASH_SOURCE[0]}")/lib/wine-env.sh"
wine_env "$build/wineprefix"
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "bench-lame: creating Wine prefix $WINEPREFIX"
    wineboot -i >"$build/wineboot.log" 2>&1
fi
# One wineserver for all runs, so no run pays for a cold start; ended on exit if it is ours (it
# exits at once when the prefix has one already).
source "$(dirname "${BASH_SOURCE[0]}")/lib/processes.sh"
wineserver -f -p >/dev/null 2>&1 &
server=$!
trap 'end_wineserver "$server"' EXIT

# --- runs -----------------------------------------------------------------------
field() { sed -n -E "s/^$1: (.*)$/\1/p" <<<"$2"; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }

# SNR in dB of an MP3 of SIGNAL against the signal itself.
snr_of() {
    local mp3=$1 signal=$2 decoded="$build/decoded.f32"
    mpg123 -q -e f32 -s "$mp3" >"$decoded"
    field snr_db "$("$native_exe" --snr "$signal" "$decoded")"
}

echo "bench-lame: load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
status=0
snr_table=()
for bitrate in "${bitrates[@]}"; do
    native_best="" wine_best="" native_input="" wine_input=""
    native_mp3="$build/native/native-$bitrate.mp3"
    wine_mp3="$build/windows/wine-$bitrate.mp3"
    for ((run = 1; run <= runs; ++run)); do
        native_out=$("$native_exe" "$bitrate" "$native_mp3")
        # The Windows program writes CRLF line ends.
        wine_out=$(cd "$build/windows" && wine lame_encode_bench.exe "$bitrate" "$(basename "$wine_mp3")" | tr -d '\r')
        native_best=$(min "$native_best" "$(field encode_cpu_seconds "$native_out")")
        wine_best=$(min "$wine_best" "$(field encode_cpu_seconds "$wine_out")")
        native_input=$(field input_fnv1a "$native_out")
        wine_input=$(field input_fnv1a "$wine_out")
        native_bytes=$(field mp3_bytes "$native_out")
        wine_bytes=$(field mp3_bytes "$wine_out")
    done
    if [[ $native_input != "$wine_input" ]]; then
        echo "bench-lame: the two builds generated different test signals ($native_input, $wine_input)" >&2
        status=1
    fi
    ratio=$(awk -v w="$wine_best" -v n="$native_best" 'BEGIN { printf "%.2f", w / n }')
    if cmp -s "$native_mp3" "$wine_mp3"; then
        identical="yes ($native_bytes bytes)"
    else
        differing=$(cmp -l "$native_mp3" "$wine_mp3" 2>/dev/null | wc -l || true)
        identical="no (bytes that differ: $differing; native $native_bytes bytes, wine $wine_bytes bytes)"
    fi
    verdict=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r + 0 <= g + 0) ? "met" : "missed" }')
    echo "bitrate $bitrate kbps: encode CPU (min of $runs) native ${native_best} s, wine ${wine_best} s"
    echo "cpu ratio wine/native: $ratio (goal <= $goal: $verdict)"
    echo "mp3 outputs byte-identical: $identical"
    [[ $verdict == met ]] || status=1

    # Fidelity: the music-like signal from the timed runs, then a tone.
    for signal in music tone; do
        if [[ $signal == tone ]]; then
            native_mp3="$build/native/native-$bitrate-tone.mp3"
            wine_mp3="$build/windows/wine-$bitrate-tone.mp3"
            "$native_exe" "$bitrate" "$native_mp3" tone >/dev/null
            (cd "$build/windows" && wine lame_encode_bench.exe "$bitrate" "$(basename "$wine_mp3")" tone >/dev/null)
        fi
        native_snr=$(snr_of "$native_mp3" "$signal")
        wine_snr=$(snr_of "$wine_mp3" "$signal")
        fidelity=$(awk -v w="$wine_snr" -v n="$native_snr" -v m="$snr_margin" \
            'BEGIN { printf "%+.3f dB, %s", w - n, (w + m >= n) ? "met" : "missed" }')
        [[ $fidelity == *met ]] || status=1
        snr_table+=("$(printf '%4s kbps  %-5s  %9s  %9s  %s' "$bitrate" "$signal" "$native_snr" "$wine_snr" "$fidelity")")
    done
done
echo "SNR against the source (dB; goal: wine within $snr_margin dB of native or better)"
echo "bitrate    signal    native       wine  difference"
printf '%s\n' "${snr_table[@]}"
echo "bench-lame: load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
