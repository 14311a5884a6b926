#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The long offline fuzzing run: every fuzzer of the native build, one at a
# time, for a fixed number of executions each, then one summary line per
# fuzzer with libFuzzer's final figures (executions, exec/s, coverage) and
# the findings (crash, leak, time-out or broken invariant files).
#
#   scripts/fuzz-offline.sh [build-dir]     (default: build-native)
#   FUZZ_RUNS=10000000   executions per fuzzer
#   FUZZ_MAX_SECONDS=0   time cap per fuzzer in seconds; 0 for none
#   FUZZ_TARGETS="a b"   only these fuzzers (default: all)
#
# Builds with scripts/native-check.sh's settings first (FUZZ_SECONDS=0, so
# that it runs the native tests but no short fuzzing). Each fuzzer works on a
# copy of its seed corpus inside the build folder; logs land in
# <build-dir>/fuzz-offline/. Exits non-zero when any fuzzer found something.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build-native}
runs=${FUZZ_RUNS:-10000000}
max_seconds=${FUZZ_MAX_SECONDS:-0}

source "$repo/scripts/lib/fuzz.sh"
FUZZ_SECONDS=0 "$repo/scripts/native-check.sh" "$build"
build=$(cd "$build" && pwd)
logs="$build/fuzz-offline"
mkdir -p "$logs"

status=0
summary=()
for name in ${FUZZ_TARGETS:-$(fuzz_targets "$repo")}; do
  artifacts="$logs/artifacts-$name/"
  echo "fuzz-offline: $name, $runs executions"
  fuzz_status=0
  run_fuzzer "$repo" "$build" "$name" "$artifacts" "$logs/$name.log" \
    -runs="$runs" -max_total_time="$max_seconds" -max_len=4096 || fuzz_status=$?
  findings=$(find "$artifacts" -type f | wc -l)
  ((fuzz_status == 0 && findings == 0)) || status=1
  executions=$(sed -n -E 's/^stat::number_of_executed_units: *([0-9]+)$/\1/p' "$logs/$name.log")
  per_second=$(sed -n -E 's/^stat::average_exec_per_sec: *([0-9]+)$/\1/p' "$logs/$name.log")
  coverage=$(grep -E '^#[0-9]+.*cov: ' "$logs/$name.log" | tail -n1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  summary+=("$(printf '%-22s %10s %8s  %-20s %s' "$name" "${executions:-?}" "${per_second:-?}" "${coverage:-?}" \
    "findings $findings, exit $fuzz_status")")
done
echo "fuzzer                 executions   exec/s  coverage"
printf '%s\n' "${summary[@]}"
exit "$status"
