#!/bin/sh
# The plug-in exports exactly tai_aco_api and links against no deliverable.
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
