#!/bin/sh
# The adapter exports exactly the seven TAI entry points.
set -eu
lib="$1"
want="tai_api_initialize tai_api_query tai_api_uninitialize tai_dbg_generate_dump tai_log_set tai_module_id_query tai_object_type_query"
have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$have" != "$want" ]; then
  echo "exported: $have"
  echo "expected: $want"
  exit 1
fi
