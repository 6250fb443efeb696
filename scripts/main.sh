#!/usr/bin/env bash
# main.sh [taihost options] : installs what is missing, builds, and runs the
# test TAI host against simulated boards. With no options: two modules side
# by side, one at location 1 whose vendor the plug-in serves, reached through
# the adapter's built-in I2C bridge (the fake I2C bus stands in for
# /dev/i2c-41), and one at location 2 on the default methods behind the
# host's I/O handler. Options adjust that run: the default boards stay unless
# --board or --bridge names boards, and --wait 3 unless --wait is given. The
# defaults come before the options given, so that an option given last wins
# and an option left without its value is the last word taihost reads.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
usage: scripts/main.sh [taihost options]
Installs what is missing, builds build/plain and runs build/plain's taihost on
the adapter built there, with the fake I2C bus preloaded. main.sh adds to the
options given, before them (an option given wins):
  --adapter build/plain/adapter/tai_adapter.so
  --bridge 1=plugin --board 2=default   unless --board or --bridge is given
  --wait 3                              unless --wait is given
The exit status is taihost's.

EOF
  # The host's own option list, the text taihost --help prints.
  cat tools/taihost/usage.txt
}

# Every taihost option but --lazy and --help takes a value: values are
# skipped, so that a value is never read as an option.
boards=0
wait_given=0
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    -h|--help) usage; exit 0 ;;
    --lazy) continue ;;
    --board|--bridge) boards=1 ;;
    --wait) wait_given=1 ;;
  esac
  i=$((i + 1))
done
defaults=()
[ "$boards" -eq 1 ] || defaults+=(--bridge 1=plugin --board 2=default)
[ "$wait_given" -eq 1 ] || defaults+=(--wait 3)
set -- ${defaults[@]+"${defaults[@]}"} "$@"

scripts/setup.sh main
scripts/build.sh plain demo
exec env LD_PRELOAD="$PWD/build/plain/tools/fake_i2c/libfake_i2c.so${LD_PRELOAD:+:$LD_PRELOAD}" \
  build/plain/tools/taihost/taihost --adapter build/plain/adapter/tai_adapter.so "$@"
