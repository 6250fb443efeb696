#!/usr/bin/env bash
# Debian's i2c-tools against the fake I2C bus: the bus answers a stranger's
# client as the bridge's users expect. Only the i2c-tools commands run with
# the shim preloaded (KOR_FAKE_I2C_PRELOAD, set by CTest; in a sanitizer build
# it carries the sanitizer's runtime, whose leak check is not ours to run on
# them). Each command runs in a process of its own, so on a fresh board. Exit
# 77 (skipped) when i2c-tools is not installed: nothing of the project needs
# it.
set -uo pipefail
for tool in i2cdetect i2ctransfer i2cget i2cset; do
  command -v "$tool" >/dev/null 2>&1 || { echo "i2c-tools not installed: skipped"; exit 77; }
done
# name | command | exit status | output (a regular expression, whole output)
cases=(
  "the bridge answers the probe at 0x6A and nobody else does|i2cdetect -y 41|0|.*60: (-- ){10}6a( --){5}.*"
  "the functions listed are the ones claimed|i2cdetect -F 41|0|.*I2C +yes.*SMBus Block Read +no.*I2C Block Read +yes.*"
  "a board register written and read back in one transfer|i2ctransfer -y 41 w21@0x6a 0x10 0x30 0x09 0x03 0x00 0 0 0 0 0 0 0 0 0 0 0 0 0xca 0xfe 0xf0 0x0d w2@0x6a 0x01 0x01 w5@0x6a 0x10 0x30 0x09 0x03 0x00 w2@0x6a 0x01 0x02 w1@0x6a 0x20 r4|0|0xca 0xfe 0xf0 0x0d"
  "the ready register reads idle|i2cget -y 41 0x6a 0x02 b|0|0x00"
  "an I2C block read of the data window|i2cget -y 41 0x6a 0x20 i 4|0|0x00 0x00 0x00 0x00"
  "a word read|i2cget -y 41 0x6a 0x10 w|0|0x0000"
  "a byte write|i2cset -y 41 0x6a 0x10 0x55|0|"
  "nobody at 0x50|i2cget -y 41 0x50 0x00 b|2|Error: Read failed"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name cmd want_rc want_out <<<"$c"
  # shellcheck disable=SC2086
  out=$(LD_PRELOAD="$KOR_FAKE_I2C_PRELOAD" ASAN_OPTIONS=detect_leaks=0 timeout 30 $cmd 2>&1)
  rc=$?
  out=$(tr '\n' ' ' <<<"$out" | sed 's/ *$//')
  if [ "$rc" = "$want_rc" ] && [[ "$out" =~ ^${want_out}$ ]]; then
    echo "ok: $name"
  else
    failed=1
    echo "FAILED: $name: $cmd"
    echo "  exit $rc (want $want_rc), output: $out"
  fi
done
exit "$failed"
