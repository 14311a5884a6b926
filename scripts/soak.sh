#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The soak run: the plug-in, loaded in the real OBS core (libobs 31.1.1 under Wine, OBS's media
# source playing a 440 Hz tone; --standin: the stand-in host), streams through a local
# Icecast with metadata on and the Now Playing stand-in as its title source, for N minutes, while
# Icecast is killed and started again on the same ports every 5 minutes and the stand-in changes
# track every 20 s and restarts on its ports every 7 minutes. Every 10 s the host process records
# its working set, private bytes, handles and threads, the counters and both status texts.
# Writes to DIR: soak.csv (samples), host_events.csv and events.csv (status changes, restarts,
# what the server showed), soak.png (plot) and summary.md (figures and goals checked).
#
# Usage: scripts/soak.sh [--minutes N] [--out DIR] [--build DIR]
#                        [--icecast-every S] [--standin-every S] [--track-every S] [--standin]
#   --minutes N  length of the run (default 60)
#   --out DIR    output folder (default BUILD/soak-<date>)
#   --build DIR  an existing build folder (default build/); soak_host is built there if missing
#   --standin    run the plug-in in the stand-in host instead of the real OBS core
# Needs scripts/setup.sh and scripts/build.sh done. Uses the build's Wine prefix, its running
# wineserver (or one of its own) and $DISPLAY (or an Xvfb of its own).
# Exit status: 0 when every goal held, 1 when one was missed or the run failed, 2 for bad arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '11,18p' "$0" | sed 's/^# \{0,1\}//'; }
bad() { echo "soak.sh: $*" >&2; usage >&2; exit 2; }
number() { [[ $2 =~ ^[0-9]+(\.[0-9]+)?$ ]] || bad "$1 needs a positive number, not '$2'"; }

build=$root/build
out=""
minutes=60
host=obs
pass=()
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) [ $# -ge 2 ] || bad "--minutes needs a value"; number "$1" "$2"; minutes=$2; shift 2 ;;
    --out) [ $# -ge 2 ] || bad "--out needs a folder"; out=$(readlink -m "$2"); shift 2 ;;
    --build) [ $# -ge 2 ] || bad "--build needs a folder"; build=$(readlink -m "$2"); shift 2 ;;
    --icecast-every|--standin-every|--track-every)
      [ $# -ge 2 ] || bad "$1 needs a value"; number "$1" "$2"; pass+=("$1" "$2"); shift 2 ;;
    --standin) host=standin; shift ;;
    -h|--help) usage; exit 0 ;;
    *) bad "unknown option '$1'" ;;
  esac
done
[ -n "$out" ] || out=$build/soak-$(date -u +%Y%m%d-%H%M%S)
[ -x "$build/wine-run.sh" ] || { echo "soak.sh: $build is not a build folder (scripts/build.sh $build)" >&2; exit 1; }
if [ "$host" = obs ]; then
  [ -f "$build/obs-studio/bin/64bit/soak_host.exe" ] || cmake --build "$build" -j2 --target soak_host_obs
else
  [ -f "$build/bin/soak_host.exe" ] || cmake --build "$build" -j2 --target soak_host
fi
command -v gnuplot >/dev/null 2>&1 || echo "soak.sh: gnuplot is missing (scripts/setup.sh): no plot" >&2
mkdir -p "$out"

source "$root/scripts/lib/wine-env.sh"
source "$root/scripts/lib/processes.sh"
wine_env "$build/wineprefix"

xvfb_pid="" wineserver_pid="" run_pid=""
cleanup() {
  trap '' INT TERM
  end_pid "$run_pid" 150 # it stops the host (up to 90 s) and both servers on its way out
  end_wineserver "$wineserver_pid"
  end_pid "$xvfb_pid"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A display for the plug-in's dialog: the caller's, else a private Xvfb on a free display number.
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb "$out/xvfb.log" || { echo "soak.sh: Xvfb did not start" >&2; exit 1; }
fi

# The prefix's wineserver: the one already running (the test run's), else one of our own, which
# alone is ended at the end (a second server for the same prefix exits at once).
setsid wineserver -f -p >/dev/null 2>&1 &
wineserver_pid=$!

echo "soak: $minutes min, output in $out"
python3 -B "$root/bench/soak/soak_run.py" --minutes "$minutes" --out "$out" --build "$build" --host "$host" "${pass[@]}" &
run_pid=$!
status=0
wait "$run_pid" || status=$?
run_pid=""
echo "soak: summary $out/summary.md, plot $out/soak.png, exit status $status"
exit "$status"
