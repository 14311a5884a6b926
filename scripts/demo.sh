#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up and builds like scripts/test.sh, then shows the plug-in as a user meets it: a local
# Icecast 2 (SHOUTcast-compatible) and the Now Playing stand-in playing a short playlist, both on
# free loopback ports, and the host program with the plug-in inside OBS Studio's own core (libobs
# 31.1.1 under Wine, started as OBS starts it; --standin: the stand-in host), which opens the plug-in's dialog
# from the Tools menu, fills it in (metadata on) and clicks 配信開始. Every half second it prints
# the dialog's two status boxes and the title a listener gets; at the end (Ctrl-C or --seconds)
# it clicks 配信停止, closes the dialog, unloads the plug-in and writes a screenshot of the dialog.
#
# Usage: scripts/demo.sh [--seconds N] [--wav FILE] [--bitrate 128|192|256|320] [--show]
#                        [--manual] [--standin] [--build DIR]
#   --seconds N  end after N seconds (default: run until Ctrl-C)
#   --wav FILE   WAV file played in a loop by OBS's media source (default: a 440 Hz tone); the
#                stand-in host takes 44.1 kHz stereo, 16-bit PCM or 32-bit float
#   --show       put the dialog on your display ($DISPLAY) instead of a private Xvfb
#   --manual     open the dialog but leave filling it in and clicking to you (implies --show)
#   --standin    run the plug-in in the stand-in host instead of OBS's core
#   --build DIR  build folder (default: build/)
# Exit status: 0 when audio and a title reached a listener of the server, 1 when not, 2 for bad
# arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '10,20p' "$0" | sed 's/^# \{0,1\}//'; }
bad() { echo "demo.sh: $*" >&2; usage >&2; exit 2; }

build=$root/build
seconds=0
wav=""
bitrate=192
show=0
manual=0
standin=0
while [ $# -gt 0 ]; do
  case $1 in
    --seconds)
      [ $# -ge 2 ] || bad "--seconds needs a value"
      [[ $2 =~ ^[0-9]+(\.[0-9]+)?$ ]] || bad "--seconds needs a number of seconds, not '$2'"
      seconds=$2; shift 2 ;;
    --bitrate)
      [ $# -ge 2 ] || bad "--bitrate needs a value"
      case $2 in 128|192|256|320) ;; *) bad "--bitrate must be 128, 192, 256 or 320, not '$2'" ;; esac
      bitrate=$2; shift 2 ;;
    --wav)
      [ $# -ge 2 ] || bad "--wav needs a file"
      if [ ! -f "$2" ] || [ ! -r "$2" ]; then
        echo "demo.sh: WAV file not found or not readable: $2" >&2
        exit 2
      fi
      if [ "$(head -c 4 "$2")" != RIFF ] || [ "$(tail -c +9 "$2" | head -c 4)" != WAVE ]; then
        echo "demo.sh: not a WAV file: $2 (44.1 kHz stereo, 16-bit PCM or 32-bit float)" >&2
        exit 2
      fi
      wav=$(readlink -f "$2"); shift 2 ;;
    --build)
      [ $# -ge 2 ] || bad "--build needs a folder"
      build=$(readlink -m "$2"); shift 2 ;;
    --show) show=1; shift ;;
    --standin) standin=1; shift ;;
    --manual) manual=1; show=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) bad "unknown option '$1'" ;;
  esac
done

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"

source "$root/scripts/lib/wine-env.sh"
source "$root/scripts/lib/processes.sh"
wine_env "$build/wineprefix"

# Everything this run starts is recorded here and ended by pid on the way out.
work=$(mktemp -d /tmp/tidecall-demo.XXXXXX)
chmod 755 "$work" # Icecast drops to the user nobody when started as root
stop_file=$work/stop
host_pid="" xvfb_pid="" wineserver_pid=""


cleanup() {
  trap '' INT TERM
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then
    # Asked to end, the host program stops the broadcast and unloads the plug-in itself.
    : > "$stop_file"
    for (( i = 0; i < 300; i++ )); do
      kill -0 "$host_pid" 2>/dev/null || break
      sleep 0.1
    done
    end_pid "$host_pid"
  fi
  end_wineserver "$wineserver_pid"
  "$root/tests/fixtures/now_playing_standin.sh" stop "$work" >/dev/null 2>&1 || true
  "$root/tests/fixtures/icecast.sh" stop "$work" >/dev/null 2>&1 || true
  end_pid "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
# Ctrl-C reaches this script only (everything else runs in sessions of its own): the host program
# is asked to end through the stop file and gets to click 配信停止 before the servers go.
trap ': > "$stop_file"; echo "demo: ending (Ctrl-C)" >&2' INT TERM

# A display: the user's with --show, else a private Xvfb on a free display number.
if [ "$show" -eq 1 ] && [ -n "${DISPLAY:-}" ]; then
  echo "demo: the dialog shows on your display $DISPLAY"
else
  [ "$show" -eq 0 ] || echo "demo: no DISPLAY, so the dialog stays on a private Xvfb" >&2
  start_xvfb "$work/xvfb.log" || { echo "demo.sh: Xvfb did not start" >&2; exit 1; }
  echo "demo: Xvfb (pid $xvfb_pid) on display $DISPLAY"
fi

# One wineserver for this run, unless the prefix has one already (then it is not ours to end).
setsid wineserver -f -p >/dev/null 2>&1 &
wineserver_pid=$!

setsid "$root/tests/fixtures/icecast.sh" start "$work" >/dev/null
# shellcheck disable=SC1091
. "$work/icecast.env"
listen_url="http://$ICECAST_HOST:$ICECAST_PORT$ICECAST_MOUNT"
echo "demo: Icecast (pid $ICECAST_PID) on $ICECAST_HOST, HTTP port $ICECAST_PORT, source port $ICECAST_SOURCE_PORT"
echo "demo: listen URL: $listen_url   (e.g.  ffplay -nodisp $listen_url   or   mpg123 $listen_url)"

setsid "$root/tests/fixtures/now_playing_standin.sh" start "$work" >/dev/null
# shellcheck disable=SC1091
. "$work/now_playing.env"
# The playlist: a new track every 10 s, ASCII and Japanese artists and titles.
python3 - "$NOW_PLAYING_HOST" "$NOW_PLAYING_CONTROL_PORT" <<'EOF'
import json, sys, urllib.request
host, port = sys.argv[1:]
tracks = [
    {"artist": "Tidecall Ensemble", "title": "Harbour Lights"},
    {"artist": "潮騒オーケストラ", "title": "夜明けの港"},
    {"artist": "The Loopbacks", "title": "127.0.0.1 (Home)"},
    {"artist": "みなと楽団", "title": "さざなみのワルツ"},
]
body = json.dumps({"tracks": tracks, "intervalMs": 10000}).encode()
request = urllib.request.Request(f"http://{host}:{port}/playlist", data=body, method="POST",
                                 headers={"Content-Type": "application/json"})
urllib.request.urlopen(request, timeout=5).read()
EOF
echo "demo: Now Playing stand-in (pid $NOW_PLAYING_PID) on $NOW_PLAYING_HOST port $NOW_PLAYING_PORT, a new track every 10 s"

host_args=(--host "$ICECAST_HOST" --port "$ICECAST_PORT" --source-port 0 --sid "$ICECAST_SID"
           --password "$ICECAST_PASSWORD" --mount "$ICECAST_MOUNT" --bitrate "$bitrate"
           --now-playing-host "$NOW_PLAYING_HOST" --now-playing-port "$NOW_PLAYING_PORT"
           --seconds "$seconds" --config-dir "Z:$work/config" --stop-file "Z:$stop_file")
[ -z "$wav" ] || host_args+=(--wav "Z:$wav")
[ "$manual" -eq 0 ] || host_args+=(--manual)
screenshot=$build/demo-dialog.png
rm -f "$screenshot"
host_args+=(--screenshot "Z:$screenshot")
mkdir -p "$work/config"

if [ "$standin" -eq 1 ]; then
  host_exe=$build/bin/tidecall-host.exe
else
  # In OBS's install tree, with the plug-in where OBS finds plug-ins a user installs.
  host_exe=$build/obs-studio/bin/64bit/tidecall-host.exe
  host_args+=(--program-data "Z:$build/obs-programdata")
  if [ -z "$wav" ]; then
    # OBS's media source plays a 440 Hz tone (-13.5 dBFS RMS) from a file made here.
    python3 - "$work/tone-440.wav" <<'EOF'
import array, math, sys, wave
rate, hz, frames = 48000, 440.0, 48000 * 10
data = array.array("h", (int(round(0.3 * 32767 * math.sin(2 * math.pi * hz * (i // 2) / rate))) for i in range(2 * frames)))
if sys.byteorder != "little":
    data.byteswap()
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate); w.writeframes(data.tobytes())
EOF
    host_args+=(--wav "Z:$work/tone-440.wav")
  fi
fi
setsid "$build/wine-run.sh" "$host_exe" "${host_args[@]}" </dev/null &
host_pid=$!
status=0
while :; do
  status=0
  wait "$host_pid" || status=$?
  kill -0 "$host_pid" 2>/dev/null || break # else the wait was cut short by Ctrl-C
done
host_pid=""
[ ! -f "$screenshot" ] || echo "demo: screenshot of the dialog: $screenshot"
echo "demo: exit status $status"
exit "$status"
