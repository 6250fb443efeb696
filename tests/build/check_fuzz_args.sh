#!/usr/bin/env bash
# scripts/fuzz.sh in a scratch tree whose set-up, build and fuzz targets are
# stand-ins that record their calls: a malformed time or an unknown target
# stops it with the usage (exit 2) before anything is installed, built or
# fuzzed; a good invocation reaches the targets with the time given.
set -euo pipefail
src="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/scripts" "$work/fuzz/meta_text"
cp "$src/scripts/fuzz.sh" "$work/scripts/"
for s in setup build; do
  printf '#!/bin/sh\necho "%s.sh $*" >>"$STUB_LOG"\n' "$s" >"$work/scripts/$s.sh"
done
for t in meta_text attribute_text register_script serial_reply; do
  mkdir -p "$work/build/fuzz/fuzz/$t"
  cat >"$work/build/fuzz/fuzz/$t/fuzz_$t" <<'F'
#!/bin/sh
echo "$(basename "$0") $1" >>"$STUB_LOG"
echo "stat::number_of_executed_units: 7"
F
done
chmod +x "$work"/scripts/*.sh "$work"/build/fuzz/fuzz/*/fuzz_*

failed=0
# name | arguments | exit | calls (';'-separated, in order; fuzzers run at once, so one target) | message
cases=(
  "a time that is no number|abc meta_text|2||usage:"
  "a time of 0 (libFuzzer's no limit)|0 meta_text|2||usage:"
  "a negative time|-5|2||usage:"
  "an unknown target|60 nosuch|2||no fuzz target 'nosuch'"
  "an unknown target after a good one|60 meta_text nosuch|2||no fuzz target 'nosuch'"
  "a good time and target|5 meta_text|0|setup.sh fuzz;build.sh fuzz fuzzers;fuzz_meta_text -max_total_time=5|fuzz meta_text: 7 runs, no finding"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name args want_rc want_calls want_msg <<<"$c"
  : >"$work/log"
  rc=0
  # shellcheck disable=SC2086
  msg=$(STUB_LOG="$work/log" timeout 30 "$BASH" "$work/scripts/fuzz.sh" $args 2>&1) || rc=$?
  calls=$(paste -sd ';' "$work/log")
  if [ "$rc" = "$want_rc" ] && [ "$calls" = "$want_calls" ] && grep -qF -- "$want_msg" <<<"$msg"; then
    echo "ok: $name"
  else
    failed=1
    echo "FAILED: $name: fuzz.sh $args"
    echo "  exit $rc (want $want_rc)"
    echo "  calls: '$calls'"
    echo "  want:  '$want_calls'"
    echo "  output: $msg"
  fi
done
exit "$failed"
