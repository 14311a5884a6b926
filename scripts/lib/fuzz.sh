# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the scripts that fuzz. run_fuzzer REPO BUILD NAME ARTIFACTS LOG [libFuzzer options...]
# runs BUILD/NAME_fuzz on a working corpus, BUILD/fuzz-corpus/NAME, seeded from the repository's
# fuzz/corpus/NAME (what the fuzzer discovers never lands in the repository), with the target's
# dictionary when it has one. libFuzzer's output goes to LOG, the inputs it finds to ARTIFACTS.
# Returns the fuzzer's exit status.
run_fuzzer() {
  local repo=$1 build=$2 name=$3 artifacts=$4 log=$5
  shift 5
  local corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$repo/fuzz/corpus/$name/"* "$corpus"/
  local dict=()
  if [ -f "$repo/fuzz/$name.dict" ]; then
    dict=(-dict="$repo/fuzz/$name.dict")
  fi
  "$build/${name}_fuzz" "${dict[@]}" "$@" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$corpus" >"$log" 2>&1
}

# The fuzzers' names: one seed corpus folder each.
fuzz_targets() {
  local seeds
  for seeds in "$1"/fuzz/corpus/*/; do
    basename "$seeds"
  done
}
