#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Windows-free code natively under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs its tests, then fuzzes the parsers for a
# bounded time. Exits non-zero on any build error, test failure or crash.
#
#   scripts/native-check.sh [build-dir]      (default: build-native)
#   FUZZ_SECONDS=8    time per fuzzer in seconds (seven fuzzers: about a minute); 0 skips fuzzing
#
# Installs what it lacks (clang, the sanitizer and libFuzzer runtimes,
# GoogleTest sources, CMake) from Debian packages; safe to run again.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build-native}
mkdir -p "$build"
build=$(cd "$build" && pwd)
fuzz_seconds=${FUZZ_SECONDS:-8}

source "$repo/scripts/lib/packages.sh"
ensure_packages native-check clang libclang-rt-14-dev googletest cmake make

cmake -S "$repo/native" -B "$build" -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j2

start_ms=$(($(date +%s%N) / 1000000))
ctest --test-dir "$build" --output-on-failure -j2
echo "native-check: tests took $(( $(date +%s%N) / 1000000 - start_ms )) ms"

if [ "$fuzz_seconds" -le 0 ]; then
  exit 0
fi

source "$repo/scripts/lib/fuzz.sh"
for name in $(fuzz_targets "$repo"); do
  echo "native-check: fuzzing $name for $fuzz_seconds s"
  # libFuzzer's progress lines go to a log; the run's final figures are printed, and the log's
  # end when the fuzzer finds something.
  log="$build/fuzz-$name.log"
  artifacts="$build/fuzz-artifacts/$name/"
  if ! run_fuzzer "$repo" "$build" "$name" "$artifacts" "$log" -max_total_time="$fuzz_seconds" -max_len=40000; then
    tail -n 60 "$log"
    echo "native-check: $name found a problem (log: $log, inputs: $artifacts)" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' "$log" |
    sed "s/^/native-check: $name /"
  grep -E '^#[0-9]+.*DONE' "$log" | tail -n 1 | sed "s/^/native-check: $name /"
done
echo "native-check: all clean"
