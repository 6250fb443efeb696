#!/usr/bin/env bash
# setup.sh [main|test|fuzz] : installs the Debian packages that a command needs
# and that are missing, without their recommended packages.
#   main  scripts/main.sh: build and run the adapter, the plug-in, the
#         metadata library, the test TAI host and the fake I2C bus (default);
#   test  scripts/test.sh and scripts/faultsweep.sh: main's, and GoogleTest,
#         Google Benchmark, Python (the register-table check), pkg-config
#         (the install check) and i2c-tools (an independent client of the
#         fake I2C bus);
#   fuzz  scripts/fuzz.sh: test's, and clang with its libFuzzer runtime.
# With nothing missing it installs nothing and needs no root. Otherwise it
# needs root or a working sudo; without them it names what is missing and the
# command that installs it, and fails.
set -euo pipefail
what="${1:-main}"
main=(cmake ninja-build gcc g++ libc6-dev libi2c-dev)
test=("${main[@]}" libgtest-dev libgmock-dev libbenchmark-dev python3 pkg-config i2c-tools)
fuzz=("${test[@]}" clang libclang-rt-14-dev)
case "$what" in
  main) pkgs=("${main[@]}") ;;
  test) pkgs=("${test[@]}") ;;
  fuzz) pkgs=("${fuzz[@]}") ;;
  *) echo "usage: $0 [main|test|fuzz]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

install_cmd="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
refuse() {
  echo "setup.sh: $1; these Debian packages are missing: ${missing[*]}" >&2
  echo "setup.sh: install them as root with:" >&2
  echo "  $install_cmd" >&2
  exit 1
}
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  refuse "not root and no sudo"
fi
# A sudo that cannot run here (a password it may not ask for, a user it
# does not know) is named as such, not taken for a failing apt-get.
if [ ${#as_root[@]} -gt 0 ] && ! sudo true; then
  refuse "sudo failed"
fi
echo "setup.sh: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq || refuse "apt-get update failed"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" || refuse "apt-get install failed"
