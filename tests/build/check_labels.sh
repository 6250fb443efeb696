#!/bin/sh
# Every test of the build folder carries a label, so a run by label
# (ctest -L '^area$') leaves no test out.
set -eu
build="$1"
out=$(ctest --test-dir "$build" -N -LE . 2>&1)
total=$(printf '%s\n' "$out" | sed -n 's/^Total Tests: //p')
if [ "$total" != 0 ]; then
  echo "tests without a label:"
  printf '%s\n' "$out" | grep 'Test *#'
  exit 1
fi
all=$(ctest --test-dir "$build" -N 2>&1 | sed -n 's/^Total Tests: //p')
[ "${all:-0}" -gt 0 ] || { echo "no test found in $build"; exit 1; }
echo "$all tests, every one labelled"
