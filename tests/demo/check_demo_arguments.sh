#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# scripts/demo.sh refuses bad input before it sets anything up: an unknown option or a bad value
# gives the usage and exit status 2; a WAV file that is not there gives a message naming it (2).
# Usage: check_demo_arguments.sh SOURCE_DIR
set -uo pipefail
demo=$1/scripts/demo.sh
failures=0

# expect NAME STATUS PATTERN -- ARGS...: demo.sh ARGS ends with STATUS and stderr matches PATTERN.
expect() {
  local name=$1 want=$2 pattern=$3
  shift 4
  local err status
  err=$(timeout 20 "$demo" "$@" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne "$want" ] || ! grep -qE -- "$pattern" <<<"$err"; then
    echo "FAIL $name: exit $status (want $want), stderr:"
    sed 's/^/    /' <<<"$err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

missing=/tmp/tidecall-no-such-$$.wav
expect "unknown option"       2 "unknown option '--bogus'"                           -- --seconds 5 --bogus
expect "usage on bad option"  2 "^Usage: scripts/demo.sh"                          -- --frobnicate
expect "option without value" 2 "--seconds needs a value"                          -- --seconds
expect "seconds not a number" 2 "--seconds needs a number"                         -- --seconds soon
expect "bitrate not offered"  2 "--bitrate must be 128, 192, 256 or 320"           -- --bitrate 100
expect "missing WAV file"     2 "WAV file not found or not readable: $missing"     -- --wav "$missing"
expect "WAV is a folder"      2 "WAV file not found or not readable: /tmp"         -- --wav /tmp
notwav=$(mktemp /tmp/tidecall-not-a-wav.XXXXXX)
trap 'rm -f "$notwav"' EXIT
echo "plain text" > "$notwav"
expect "not a WAV file"       2 "not a WAV file: $notwav"                          -- --wav "$notwav"
help=$(timeout 20 "$demo" --help 2>/dev/null)
if [ $? -ne 0 ] || ! grep -q -- "--manual" <<<"$help"; then
  echo "FAIL --help: no usage on stdout with status 0"
  failures=$((failures + 1))
else
  echo "ok   --help"
fi
exit $(( failures > 0 ))
