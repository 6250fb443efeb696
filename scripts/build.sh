#!/usr/bin/env bash
# build.sh KIND [TARGET...] : builds the named targets (all by default) into
# build/<KIND>, KIND one of
#   plain     the release build (scripts/main.sh builds its target `demo`);
#   sanitize  AddressSanitizer + UndefinedBehaviorSanitizer;
#   tsan      ThreadSanitizer;
#   fuzz      clang, the fuzz targets as libFuzzer binaries (target `fuzzers`).
# The folder is configured only when it is not configured yet or when its
# configure options changed (they are kept in build/<KIND>/kor-configure.args);
# after that CMake re-runs only when a build file changed, so a build with
# nothing changed does nothing. KOR_BUILD_ROOT moves build/ elsewhere; JOBS
# sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-plain}"
shift || true
case "$kind" in
  plain)    flags=() ;;
  sanitize) flags=(-DKOR_SANITIZE=ON) ;;
  tsan)     flags=(-DKOR_TSAN=ON) ;;
  fuzz)     flags=(-DKOR_FUZZ=ON -DKOR_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 plain|sanitize|tsan|fuzz [target...]" >&2; exit 2 ;;
esac
dir="${KOR_BUILD_ROOT:-build}/$kind"
args=(-G Ninja -DKOR_WERROR=ON "${flags[@]}")
stamp="$dir/kor-configure.args"
want="$(printf '%s\n' "${args[@]}")"
if [ ! -f "$dir/CMakeCache.txt" ] || [ ! -f "$dir/build.ninja" ] || [ ! -f "$stamp" ] ||
   [ "$(cat "$stamp")" != "$want" ]; then
  rm -f "$stamp"
  cmake -S . -B "$dir" "${args[@]}" >/dev/null
  printf '%s\n' "$want" >"$stamp"
fi
targets=()
for t in "$@"; do
  targets+=(--target "$t")
done
cmake --build "$dir" -j "${JOBS:-$(nproc)}" "${targets[@]}"
