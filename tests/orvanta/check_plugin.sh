#!/bin/sh
# The plug-in exports exactly tai_aco_api, needs the C and math libraries
# alone, and takes every symbol from outside from them by its version: no
# name its host defines can reach into it (deep binding finds the plug-in's
# own libraries first). Nothing of another deliverable is copied in either:
# the version script hides what a static archive would bring, so the full
# symbol table is searched as well. Sanitizer builds add their runtimes.
set -eu
lib="$1"
have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWGS]$/ {print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$have" != "tai_aco_api" ]; then
  echo "exported: $have"
  echo "expected: tai_aco_api"
  exit 1
fi
needed=$(readelf -d "$lib" | awk '/NEEDED/ {print $5}' | tr -d '[]')
for n in $needed; do
  case "$n" in
    libc.so.6|libm.so.6) ;;
    libasan.so.*|libubsan.so.*|libtsan.so.*) ;;
    *)
      echo "links against $n"
      exit 1 ;;
  esac
done
# Undefined symbols without a C library version, but for the start files'
# own weak references and the sanitizer runtimes' entry points.
unbound=$(readelf --dyn-syms -W "$lib" | awk '$7 == "UND" && NF >= 8 {print $8}' | grep -v '@GLIBC_' |
          grep -Ev '^(__gmon_start__|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable)$' |
          grep -Ev '^__(asan|ubsan|tsan|lsan|sanitizer)_' || true)
# A sanitizer runtime defines the C library functions it intercepts without
# a version, and the link binds them there: in those builds a name of the C
# or math library is the C library's.
case "$needed" in
  *libasan.so*|*libtsan.so*|*libubsan.so*)
    libs=$(ldd "$lib" | awk '$1 == "libc.so.6" || $1 == "libm.so.6" {print $3}')
    # shellcheck disable=SC2086
    c_names=$(nm -D --defined-only $libs | awk '{print $3}' | sed 's/@.*//' | sort -u)
    unbound=$(printf '%s\n' "$unbound" | grep -vxF "$c_names" || true) ;;
esac
if [ -n "$unbound" ]; then
  echo "takes symbols its host may define:"
  echo "$unbound"
  exit 1
fi
# Driver library functions (kor_*), the chip driver and the adapter's C++
# namespaces must not be inside the plug-in.
copied=$(nm "$lib" | awk 'NF >= 3 {print $3}' | grep -E '^(kor_|tarnwave_200|_ZN3tai)' || true)
if [ -n "$copied" ]; then
  echo "carries code of another deliverable:"
  echo "$copied" | head -5
  exit 1
fi
