#!/usr/bin/env bash
# fuzz.sh [seconds] [target...] : builds the fuzz targets as libFuzzer binaries
# (clang, AddressSanitizer + UndefinedBehaviorSanitizer) into build/fuzz and
# runs each over its seed corpus with its dictionary for the given time
# (default 60 s per target), all targets at once. CI runs the short smoke;
# `scripts/fuzz.sh 3600` is a long run.
#
# A finding (crash, leak, sanitizer report, time-out) fails the run. The input
# is left in build/fuzz/findings/<target>/; once the fault is mended, copy it
# into fuzz/<target>/corpus/ to keep it as a test case: every corpus replays
# in the ordinary test suite (CTest label fuzz) of each build.
# New inputs the fuzzer finds go to build/fuzz/work/<target>/, never into the
# tree.
set -euo pipefail
cd "$(dirname "$0")/.."
all=(meta_text attribute_text register_script serial_reply)
usage() {
  echo "usage: $0 [SECONDS] [TARGET...]  (SECONDS a whole number above 0, default 60;" >&2
  echo "       TARGET one of: ${all[*]}; default all)" >&2
  exit 2
}
secs="${1:-60}"
shift || true
# libFuzzer takes 0 as no limit, and a run without end is not what was asked.
[[ "$secs" =~ ^[0-9]+$ ]] && [ "$((10#$secs))" -gt 0 ] || usage
secs=$((10#$secs))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for t in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $t "* ]] || { echo "$0: no fuzz target '$t'" >&2; usage; }
done

scripts/setup.sh fuzz
scripts/build.sh fuzz fuzzers

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
pids=()
for t in "${targets[@]}"; do
  work="build/fuzz/work/$t"
  findings="build/fuzz/findings/$t"
  mkdir -p "$work" "$findings" build/fuzz/logs
  build/fuzz/fuzz/"$t"/fuzz_"$t" -max_total_time="$secs" -timeout=30 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -dict="fuzz/$t/$t.dict" -artifact_prefix="$findings/" \
    "$work" "fuzz/$t/corpus" >"build/fuzz/logs/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "fuzz $t: $(grep -E '^stat::number_of_executed_units' "build/fuzz/logs/$t.log" | awk '{print $2}') runs, no finding"
  else
    failed=1
    echo "fuzz $t: FINDING (build/fuzz/findings/$t/, log build/fuzz/logs/$t.log)" >&2
    tail -n 60 "build/fuzz/logs/$t.log" >&2
  fi
done
exit "$failed"
