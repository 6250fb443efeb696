#!/usr/bin/env bash
# build.sh [plain|sanitize|tsan] : configures and builds into build/<kind>.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-plain}"
case "$kind" in
  plain)    flags=() ;;
  sanitize) flags=(-DKOR_SANITIZE=ON) ;;
  tsan)     flags=(-DKOR_TSAN=ON) ;;
  *) echo "usage: $0 [plain|sanitize|tsan]" >&2; exit 2 ;;
esac
cmake -S . -B "build/$kind" -G Ninja -DKOR_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "build/$kind" -j "${JOBS:-$(nproc)}"
