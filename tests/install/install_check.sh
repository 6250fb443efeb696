#!/usr/bin/env bash
# install_check.sh STEP [BUILD_DIR] : one step of the install check, run by
# CTest (tests/install/CMakeLists.txt sets the KOR_* environment):
#   prefix          cmake --install BUILD_DIR into a fresh KOR_PREFIX
#   header_set      the include root holds public headers only
#   headers         every installed header compiles on its own (C11, -Werror)
#                   with `pkg-config --cflags kor-dsp` alone
#   driver_program  a C program built with kor-dsp.pc's flags runs
#   host            a C TAI host linked against the installed adapter runs
#   bridge_host     a C TAI host of its own on the installed adapter, its
#                   module on the fake I2C bus (KOR_FAKE_I2C_PRELOAD) with
#                   only the profiles README.md gives (KOR_README), is ready
#                   within 120 s
# Exit 77 (skipped) when pkg-config is missing.
set -euo pipefail
step="$1"
prefix="$KOR_PREFIX"
work="$prefix.work/$step"

pc() {
  if [ -z "${KOR_PKG_CONFIG:-}" ] || [ ! -x "$KOR_PKG_CONFIG" ]; then
    echo "pkg-config is not installed (scripts/setup.sh test installs it): skipped"
    exit 77
  fi
  local dir
  dir=$(dirname "$(find "$prefix" -name kor-dsp.pc -print -quit)")
  PKG_CONFIG_PATH="$dir" PKG_CONFIG_LIBDIR="$dir" "$KOR_PKG_CONFIG" "$@"
}
libdir() { dirname "$(find "$prefix" -name libkor-dsp.so -print -quit)"; }

case "$step" in
prefix)
  rm -rf "$prefix" "$prefix.work"
  cmake --install "$2" --prefix "$prefix" >/dev/null
  ;;

header_set)
  root="$(pc --variable=includedir kor-dsp)/kor"
  [ -d "$root" ] || { echo "kor-dsp.pc names no include root that exists: $root"; exit 1; }
  # No private part, and exactly the driver headers that declare what the
  # shared object exports, plus aco.h.
  priv=$(cd "$root" && find . -name '*_priv.h' | sort)
  [ -z "$priv" ] || { echo "private headers installed:"; echo "$priv"; exit 1; }
  for internal in dsp/dsp_200_utility.h dsp/dsp_common.h dsp/kor_dsp_defn.h io/kor_io_poll.h \
                  device/kor_module_io.h platform/halvik_tb3390_16ka_i2c.h; do
    [ ! -e "$root/$internal" ] || { echo "internal header installed: $internal"; exit 1; }
  done
  for public in aco.h dsp/dsp.h dsp/tarnwave_200.h io/kor_io.h io/kor_generic.h sys/kor_err.h \
                board/board.h platform/halvik_tb3390_16ka.h device/kor_cfp2aco.h; do
    [ -f "$root/$public" ] || { echo "public header missing: $public"; exit 1; }
  done
  echo "$(cd "$root" && find . -name '*.h' | wc -l) headers under $root"
  ;;

headers)
  cflags=$(pc --cflags kor-dsp)
  root="$(pc --variable=includedir kor-dsp)/kor"
  mkdir -p "$work"
  failed=0
  count=0
  while IFS= read -r h; do
    rel="${h#"$root"/}"
    extra=()
    # aco.h stands on the TAI host's own headers (here our stand-in).
    [ "$rel" != aco.h ] || extra=(-I"$KOR_TAI_INCLUDE")
    printf '#include "%s"\n' "$rel" >"$work/one.c"
    # shellcheck disable=SC2086
    if ! "$KOR_CC" -std=c11 -Wall -Wextra -Werror -fsyntax-only $cflags "${extra[@]}" "$work/one.c" \
         >"$work/out" 2>&1; then
      echo "--- $rel does not compile on its own:"
      head -n 20 "$work/out"
      failed=1
    fi
    count=$((count + 1))
  done < <(find "$root" -name '*.h' | sort)
  [ "$count" -gt 0 ] || { echo "no header installed"; exit 1; }
  echo "$count headers compiled on their own"
  exit "$failed"
  ;;

driver_program)
  mkdir -p "$work"
  # shellcheck disable=SC2046,SC2086
  "$KOR_CC" -std=c11 -Wall -Wextra -Werror $KOR_SAN_FLAGS $(pc --cflags kor-dsp) \
    "$KOR_SOURCES/driver_program.c" -o "$work/driver_program" $(pc --libs kor-dsp) \
    -Wl,-rpath,"$(pc --variable=libdir kor-dsp)"
  "$work/driver_program"
  ;;

host)
  mkdir -p "$work"
  lib=$(libdir)
  # shellcheck disable=SC2046,SC2086
  "$KOR_CC" -std=c11 -Wall -Wextra -Werror $KOR_SAN_FLAGS -I"$KOR_TAI_INCLUDE" $(pc --cflags kor-dsp) \
    "$KOR_SOURCES/host.c" -o "$work/host" -L"$lib" -l:tai_adapter.so -ldl -Wl,-rpath,"$lib"
  # The installed adapter finds the metadata library beside it, not in the
  # build tree.
  meta=$(ldd "$work/host" | awk '$1 == "libmetatai.so" {print $3}')
  [ "$meta" = "$lib/libmetatai.so" ] || { echo "libmetatai.so resolves to '$meta'"; ldd "$work/host"; exit 1; }
  "$work/host" "$lib"
  ;;

bridge_host)
  mkdir -p "$work"
  lib=$(libdir)
  profiles=$(sed -n 's/.*FAKE_I2C_PROFILES=\([a-z0-9_,]*\).*/\1/p' "$KOR_README" | head -n 1)
  [ -n "$profiles" ] || { echo "README.md gives no FAKE_I2C_PROFILES=..."; exit 1; }
  # shellcheck disable=SC2086
  "$KOR_CC" -std=c11 -Wall -Wextra -Werror $KOR_SAN_FLAGS -I"$KOR_TAI_INCLUDE" \
    "$KOR_SOURCES/bridge_host.c" -o "$work/bridge_host" -L"$lib" -l:tai_adapter.so -Wl,-rpath,"$lib"
  LD_PRELOAD="$KOR_FAKE_I2C_PRELOAD" FAKE_I2C_PROFILES="$profiles" "$work/bridge_host" 120
  ;;

*)
  echo "unknown step $step" >&2
  exit 2
  ;;
esac
