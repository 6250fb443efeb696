#!/usr/bin/env bash
# main.sh [taihost options] : installs what is missing, builds, and runs the
# test TAI host against simulated boards. With no options: two modules side
# by side, one at location 1 whose vendor the plug-in serves, reached through
# the adapter's built-in I2C bridge (the fake I2C bus stands in for
# /dev/i2c-41), and one at location 2 on the default methods behind the
# host's I/O handler.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh main
scripts/build.sh plain demo
[ $# -gt 0 ] || set -- --bridge 1=plugin --board 2=default --wait 3
exec env LD_PRELOAD="$PWD/build/plain/tools/fake_i2c/libfake_i2c.so${LD_PRELOAD:+:$LD_PRELOAD}" \
  build/plain/tools/taihost/taihost --adapter build/plain/adapter/tai_adapter.so "$@"
