#!/usr/bin/env bash
# main.sh : installs what is missing, builds, and runs the test TAI host
# against the simulated board.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh plain
exec build/plain/tools/taihost/taihost --adapter build/plain/adapter/tai_adapter.so "$@"
