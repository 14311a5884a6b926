#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs .ci/run on fresh clones of HEAD, one after another, with a busy loop pinning one processor
# for the whole time, and prints a table of the results. Clones are made inside folders of mode 700
# (as mktemp -d makes them) for the first CLOSED runs and inside an open folder for the rest.
# Usage: [TIDECALL_CI_LOAD=COMMAND] scripts/measure-ci.sh [RUNS (default 10)] [CLOSED (default 3)]
# Each run's output is kept in /tmp/tidecall-ci-N.log; the clone is removed after a green run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
closed=${2:-3}

# The load: TIDECALL_CI_LOAD, a command to run pinned to the first processor (a long fuzzing run,
# say; output to /tmp/tidecall-ci-load.log), then a busy loop there until the last run ends.
load=${TIDECALL_CI_LOAD:-}
setsid taskset -c 0 bash -c "${load:+($load) >/tmp/tidecall-ci-load.log 2>&1; }while :; do :; done" &
busy=$!
trap 'kill -- "-$busy" 2>/dev/null || true' EXIT

printf '| run | folder | commit | result | seconds | load average at the end |\n|---|---|---|---|---|---|\n' \
  >/tmp/tidecall-ci-table.md
failures=0
for i in $(seq 1 "$runs"); do
  parent=$(mktemp -d)
  kind="mode 700"
  if [ "$i" -gt "$closed" ]; then
    chmod 755 "$parent"
    kind="mode 755"
  fi
  git clone -q "$root" "$parent/p"
  head=$(git -C "$parent/p" rev-parse --short HEAD)
  log=/tmp/tidecall-ci-$i.log
  t0=$(date +%s)
  (cd "$parent/p" && CI=true bash .ci/run) >"$log" 2>&1
  rc=$?
  seconds=$(( $(date +%s) - t0 ))
  result=green
  if [ "$rc" -ne 0 ]; then
    result="failed ($rc)"
    failures=$((failures + 1))
  else
    rm -rf "$parent"
  fi
  row="| $i | $kind | $head | $result | $seconds | $(cut -d' ' -f1-3 /proc/loadavg) |"
  echo "$row" | tee -a /tmp/tidecall-ci-table.md
done
cat /tmp/tidecall-ci-table.md
exit $(( failures > 0 ))
