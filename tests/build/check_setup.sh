#!/usr/bin/env bash
# scripts/setup.sh against stand-ins of id, sudo, dpkg-query and apt-get (the
# PATH holds nothing else): what it installs for each command, with no
# recommended package, and how it stops when it cannot.
set -euo pipefail
setup="$1/scripts/setup.sh"
work="$2"
rm -rf "$work"
mkdir -p "$work/bin"
bin="$work/bin"
ln -s "$(command -v env)" "$bin/env"
ln -s "$(type -P true)" "$bin/true"
cat >"$bin/id" <<'S'
#!/bin/sh
echo "$STUB_UID"
S
# dpkg-query -W -f=... PACKAGE: installed when listed in STUB_INSTALLED.
cat >"$bin/dpkg-query" <<'S'
#!/bin/sh
for a; do p="$a"; done
case " $STUB_INSTALLED " in *" $p "*) printf 'install ok installed' ;; *) exit 1 ;; esac
S
# apt-get: fails (exit 100) for the subcommand named in STUB_APT_FAILS.
cat >"$bin/apt-get" <<'S'
#!/bin/sh
echo "apt-get $*" >>"$STUB_LOG"
for a; do [ "$a" != "$STUB_APT_FAILS" ] || exit 100; done
S
cat >"$bin/sudo.works" <<'S'
#!/bin/sh
echo "sudo" >>"$STUB_LOG"
exec "$@"
S
cat >"$bin/sudo.fails" <<'S'
#!/bin/sh
echo "sudo: a password is required" >&2
exit 1
S
chmod +x "$bin"/*

main="cmake ninja-build gcc g++ libc6-dev libi2c-dev"
test="$main libgtest-dev libgmock-dev libbenchmark-dev python3 pkg-config i2c-tools"
fuzz="$test clang libclang-rt-14-dev"

failed=0
# name | command | uid | sudo (none, works, fails) | installed | apt-get subcommand that fails | exit |
# apt-get calls (';'-separated) | message
cases=(
  "root, all there|main|0|none|$main||0||"
  "user, all there, no sudo|test|1000|none|$test||0||"
  "user, all there, failing sudo|fuzz|1000|fails|$fuzz||0||"
  "root installs main's missing|main|0|none|cmake gcc||0|apt-get update -qq;apt-get install -y -qq --no-install-recommends ninja-build g++ libc6-dev libi2c-dev|"
  "main needs no clang and no GoogleTest|main||none|||0|apt-get update -qq;apt-get install -y -qq --no-install-recommends $main|"
  "test adds GoogleTest and i2c-tools, not clang|test|0|none|$main||0|apt-get update -qq;apt-get install -y -qq --no-install-recommends libgtest-dev libgmock-dev libbenchmark-dev python3 pkg-config i2c-tools|"
  "fuzz adds clang|fuzz|0|none|$test||0|apt-get update -qq;apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev|"
  "user with sudo|main|1000|works|cmake ninja-build gcc g++ libc6-dev||0|sudo;sudo;apt-get update -qq;sudo;apt-get install -y -qq --no-install-recommends libi2c-dev|"
  "user, no sudo|main|1000|none|cmake||1||not root and no sudo; these Debian packages are missing: ninja-build gcc g++ libc6-dev libi2c-dev"
  "user, failing sudo|main|1000|fails|cmake||1||apt-get install -y --no-install-recommends ninja-build gcc g++ libc6-dev libi2c-dev"
  "a failing sudo is named, not apt-get|main|1000|fails|cmake||1||setup.sh: sudo failed; these Debian packages are missing: ninja-build"
  "user with sudo, apt-get update fails|main|1000|works|cmake ninja-build gcc g++ libc6-dev|update|1|sudo;sudo;apt-get update -qq|setup.sh: apt-get update failed;"
  "root, apt-get install fails|main|0|none|cmake ninja-build gcc g++ libc6-dev|install|1|apt-get update -qq;apt-get install -y -qq --no-install-recommends libi2c-dev|setup.sh: apt-get install failed;"
  "unknown command|all|0|none|||2||usage:"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name what uid sudo installed apt_fails want_rc want_calls want_msg <<<"$c"
  rm -f "$bin/sudo" "$work/log"
  touch "$work/log"
  [ "$sudo" = none ] || ln -s "sudo.$sudo" "$bin/sudo"
  rc=0
  msg=$(env -i PATH="$bin" STUB_UID="${uid:-0}" STUB_INSTALLED="$installed" STUB_LOG="$work/log" STUB_APT_FAILS="$apt_fails" \
        "$BASH" "$setup" "$what" 2>&1) || rc=$?
  calls=$(paste -sd ';' "$work/log" 2>/dev/null || tr '\n' ';' <"$work/log")
  ok=1
  [ "$rc" = "$want_rc" ] || ok=0
  [ "$calls" = "$want_calls" ] || ok=0
  [ -z "$want_msg" ] || grep -qF -- "$want_msg" <<<"$msg" || ok=0
  if [ "$ok" = 1 ]; then
    echo "ok: $name"
  else
    failed=1
    echo "FAILED: $name"
    echo "  exit $rc (want $want_rc)"
    echo "  apt-get calls: '$calls'"
    echo "  want:          '$want_calls'"
    echo "  output: $msg"
  fi
done
exit "$failed"
