#!/usr/bin/env bash
# faultsweep.sh [sweep options] : the register-access fault sweep and the
# 1000-cycle lifecycle check, in the ASan + UBSan build (LeakSanitizer at
# every exit). Without options every k of the bring-up is swept, once and
# from k on (long: two runs of a bring-up or more per k); `--sample N` sweeps N
# values of k spread over the bring-up (CI runs 10). See tools/faultsweep.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh main
scripts/build.sh sanitize kor_faultsweep aco-orvanta
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
tool=build/sanitize/tools/faultsweep/kor_faultsweep
adapter=build/sanitize/adapter/tai_adapter.so
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--all)
status=0
"$tool" --adapter "$adapter" --jobs "${JOBS:-4}" "${args[@]}" | grep -v '^LOG ' || status=1
"$tool" --adapter "$adapter" --cycles 1000 || status=1
exit "$status"
