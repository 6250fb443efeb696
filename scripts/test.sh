#!/usr/bin/env bash
# test.sh [kind...] : installs what is missing, builds and runs the whole test
# suite, by default in a plain, an ASan+UBSan and a ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(plain sanitize tsan)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for kind in "${kinds[@]}"; do
  echo "=== $kind build ==="
  scripts/build.sh "$kind"
  ctest --test-dir "build/$kind" --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 300
done
