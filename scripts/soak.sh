#!/usr/bin/env bash
# soak.sh SECONDS [plain|sanitize|tsan] : the soak (tools/soak) for SECONDS
# seconds, by default in the ASan + UBSan build (LeakSanitizer at exit): 8
# simulated modules, one of them on the built-in I2C bridge, 4 host threads
# making random gets and sets, one module's admin status toggled every 30 s.
# It fails on a lost write, an undefined status, a call that does not return,
# or threads or descriptors left after the teardown. Further kor_soak options
# may follow in SOAK_OPTIONS (e.g. "--seed 7 --threads 8").
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [plain|sanitize|tsan]" >&2
  exit 2
fi
seconds="$1"
kind="${2:-sanitize}"
scripts/setup.sh main
scripts/build.sh "$kind" kor_soak
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# shellcheck disable=SC2086
exec "build/$kind/tools/soak/kor_soak" --adapter "build/$kind/adapter/tai_adapter.so" --seconds "$seconds" \
  ${SOAK_OPTIONS:-}
