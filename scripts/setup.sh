#!/usr/bin/env bash
# Installs the build and test dependencies that are missing (Debian).
set -euo pipefail
# clang and its runtime libraries (libFuzzer) build the fuzz targets.
pkgs=(cmake ninja-build g++ gcc libgtest-dev libgmock-dev libbenchmark-dev libi2c-dev binutils python3
      clang libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
