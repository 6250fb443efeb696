#!/usr/bin/env bash
# faultsweep.sh [sweep options] : the register-access fault sweep and the
# 1000-cycle lifecycle check, in the ASan + UBSan build (LeakSanitizer at
# every exit). Without options every k of the bring-up is swept, once and
# from k on (long: two runs of a bring-up or more per k); `--sample N` sweeps N
# values of k spread over the bring-up (CI runs 10). Without `--path`, each
# path in turn: the default methods, the plug-in's vendor, and the built-in
# bridge with board faults and with I2C transfers failing with EIO, ENXIO and
# ETIMEDOUT. See tools/faultsweep.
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
paths=("--path methods" "--path plugin" "--path bridge --fault board" "--path bridge --fault eio"
       "--path bridge --fault enxio" "--path bridge --fault etimedout")
for a in "${args[@]}"; do
  [ "$a" != "--path" ] || paths=("")
done
status=0
for p in "${paths[@]}"; do
  # shellcheck disable=SC2086
  "$tool" --adapter "$adapter" --jobs "${JOBS:-4}" $p "${args[@]}" | grep -v '^LOG ' || status=1
done
"$tool" --adapter "$adapter" --cycles 1000 || status=1
exit "$status"
