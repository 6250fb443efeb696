#!/bin/sh
# libmetatai exports exactly the eight functions of taimetadata.h.
set -eu
lib="$1"
want="tai_deserialize_attribute_value tai_metadata_alloc_attr_value tai_metadata_deepcopy_attr_value tai_metadata_deepequal_attr_value tai_metadata_free_attr_value tai_metadata_get_attr_metadata tai_serialize_attribute tai_serialize_status"
have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$have" != "$want" ]; then
  echo "exported: $have"
  echo "expected: $want"
  exit 1
fi
