#!/usr/bin/env bash
# Sets up and builds like scripts/test.sh, starts a local Icecast 2 in SHOUTcast-compatible mode
# on loopback, loads the plug-in into the host program and broadcasts a test tone (or a WAV file)
# until Ctrl-C or for the given time, printing the status line and counters every half second.
#
# Usage: scripts/demo.sh [--seconds N] [--wav FILE] [--bitrate 128|192|256|320] [--build DIR]
#   --wav FILE   44.1 kHz stereo WAV (16-bit PCM or 32-bit float), played in a loop
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
host_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds|--bitrate) [ $# -ge 2 ] || { echo "demo.sh: $1 needs a value" >&2; exit 2; }
      host_args+=("$1" "$2"); shift 2 ;;
    --wav) [ $# -ge 2 ] && [ -f "$2" ] || { echo "demo.sh: --wav needs an existing file" >&2; exit 2; }
      host_args+=(--wav "Z:$(readlink -f "$2")"); shift 2 ;;
    --build) [ $# -ge 2 ] || { echo "demo.sh: --build needs a folder" >&2; exit 2; }
      build=$2; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "demo.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"

source "$root/scripts/lib/wine-env.sh"
wine_env "$build/wineprefix"
icecast_dir=$(mktemp -d /tmp/tidecall-demo.XXXXXX)
chmod 755 "$icecast_dir" # Icecast drops to the user nobody when started as root
host_pid=""
cleanup() {
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2>/dev/null; then
    kill "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  "$root/tests/fixtures/icecast.sh" stop "$icecast_dir" >/dev/null || true
  rm -rf "$icecast_dir"
}
trap cleanup EXIT

"$root/tests/fixtures/icecast.sh" start "$icecast_dir" >/dev/null
# shellcheck disable=SC1091
. "$icecast_dir/icecast.env"
listen_url="http://$ICECAST_HOST:$ICECAST_PORT$ICECAST_MOUNT"
echo "demo: Icecast (pid $ICECAST_PID) on $ICECAST_HOST, HTTP port $ICECAST_PORT, source port $ICECAST_SOURCE_PORT"
echo "demo: listen with e.g.  ffplay -nodisp $listen_url   or   mpg123 $listen_url"

# The host program reacts to Ctrl-C itself (it stops the broadcast and unloads the plug-in);
# the script waits for it and then stops Icecast.
trap '' INT
"$build/wine-run.sh" "$build/bin/tidecall-host.exe" --host "$ICECAST_HOST" --port "$ICECAST_PORT" \
  --password "$ICECAST_PASSWORD" --sid "$ICECAST_SID" --listen-url "$listen_url" "${host_args[@]}" &
host_pid=$!
status=0
wait "$host_pid" || status=$?
host_pid=""
exit $status
