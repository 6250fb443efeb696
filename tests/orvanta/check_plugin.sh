#!/bin/sh
# The plug-in exports exactly tai_aco_api and links against no deliverable,
# neither as a needed library nor copied in: the version script hides what a
# static archive would bring, so the full symbol table is searched as well.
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
    *kor-dsp*|*tai_adapter*|*metatai*|*aco-*)
      echo "links against $n"
      exit 1 ;;
  esac
done
# Driver library functions (kor_*), the chip driver and the adapter's C++
# namespaces must not be inside the plug-in.
copied=$(nm "$lib" | awk 'NF >= 3 {print $3}' | grep -E '^(kor_|tarnwave_200|_ZN3tai)' || true)
if [ -n "$copied" ]; then
  echo "carries code of another deliverable:"
  echo "$copied" | head -5
  exit 1
fi
