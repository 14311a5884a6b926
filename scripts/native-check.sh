#!/usr/bin/env bash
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

# Each fuzzer works on a copy of its seed corpus inside the build folder, so
# what it discovers never lands in the repository.
for seeds in "$repo"/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  fuzzer="$build/${name}_fuzz"
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$seeds"* "$corpus"/
  dict=()
  if [ -f "$repo/fuzz/$name.dict" ]; then
    dict=(-dict="$repo/fuzz/$name.dict")
  fi
  echo "native-check: fuzzing $name for $fuzz_seconds s"
  # libFuzzer's progress lines go to a log; the run's final figures are printed, and the log's
  # end when the fuzzer finds something.
  log="$build/fuzz-$name.log"
  if ! "$fuzzer" "${dict[@]}" -max_total_time="$fuzz_seconds" -max_len=40000 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "native-check: $name found a problem (log: $log, inputs: $artifacts)" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' "$log" |
    sed "s/^/native-check: $name /"
  grep -E '^#[0-9]+.*DONE' "$log" | tail -n 1 | sed "s/^/native-check: $name /"
done
echo "native-check: all clean"
