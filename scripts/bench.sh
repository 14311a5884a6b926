#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds and runs the benchmarks under Wine (not tests): the audio ring against a plain copy, the
# streaming path (ring → encoder → socket) against the bare encoder, batch and at real-time pace,
# with its latency, the streaming thread with the level meter and the listener poll against
# without them (level_poll_bench), and the plug-in inside the real OBS core (realcore_bench: its
# callback on libobs's audio thread against a plain copy, that thread's CPU idle and broadcasting,
# dropped frames over REALCORE_SECONDS, default 600, of broadcast to one and to four servers on a
# local Icecast).
# The LAME benchmark against Debian's native library has its own script, scripts/bench-lame.sh.
# Usage: scripts/bench.sh [BUILD_DIR] [-- arguments for stream_path_bench]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ "$1" != "--" ]; then build=$(realpath -m "$1"); shift; fi
[ "${1:-}" = "--" ] && shift

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"
cmake --build "$build" -j2 --target ring_bench stream_path_bench level_poll_bench realcore_bench

source "$root/scripts/lib/wine-env.sh"
source "$root/scripts/lib/processes.sh"
wine_env "$build/wineprefix"
# One wineserver for the run, ended with -k so that Wine's services end with it; it exits at once
# if the prefix has one already, which is then left alone.
wineserver -f -p &
server=$!
work=$(mktemp -d /tmp/tidecall-bench.XXXXXX)
chmod 755 "$work" # Icecast drops to the user nobody when started as root
xvfb_pid=""
cleanup() {
  "$root/tests/fixtures/icecast.sh" stop "$work" >/dev/null 2>&1 || true
  end_wineserver "$server"
  end_pid "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# The machine is shared: the load average goes with the figures.
echo "== load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== ring_bench"
"$build/wine-run.sh" "$build/bin/ring_bench.exe"
# The Wine server's own CPU during the run: a wait or a send of the streaming thread that goes
# through the server costs CPU there, which the thread's own figures do not show.
server_cpu() { awk '{ printf "%.2f", ($14 + $15) / 100 }' "/proc/$server/stat" 2>/dev/null || echo "?"; }
echo "== stream_path_bench"
before=$(server_cpu)
"$build/wine-run.sh" "$build/bin/stream_path_bench.exe" "$@"
echo "wineserver CPU during stream_path_bench: $before s before, $(server_cpu) s after"
echo "== level_poll_bench"
"$build/wine-run.sh" "$build/bin/level_poll_bench.exe"
echo "== realcore_bench (OBS 31.1.1's core; load average $(cut -d' ' -f1-3 /proc/loadavg))"
# libobs's OpenGL renderer needs a display: the caller's, else a private Xvfb.
[ -n "${DISPLAY:-}" ] || start_xvfb "$work/xvfb.log"
"$root/tests/fixtures/icecast.sh" start "$work" --mounts 4 >/dev/null
# One server, then four (REALCORE_SERVERS lists the counts): the core's audio thread should not see
# the difference.
for servers in ${REALCORE_SERVERS:-1 4}; do
  TIDECALL_ICECAST_ENV=$work/icecast.env TIDECALL_OBS_PROGRAMDATA=Z:$build/obs-programdata \
    "$build/wine-run.sh" "$build/obs-studio/bin/64bit/realcore_bench.exe" --idle-seconds 60 \
    --seconds "${REALCORE_SECONDS:-600}" --servers "$servers"
done
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
