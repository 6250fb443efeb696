/* The TAI headers compile as C11 and give a C compiler the same layout a
 * TAI host sees; layout_test.cpp checks the C++ side and reads these back. */
#include <stddef.h>
#include <tai.h>
#include <taimetadata.h>

/* Fixes the size, alignment and key offsets of the TAI records while C compiles them, so a header
   change that moves one stops the build. The functions at the end hand sizes and offsets computed
   by the C compiler to C++ code, which could not otherwise compare them with its own. */
_Static_assert(sizeof(tai_attribute_value_t) == 32, "value union is 32 bytes");
_Static_assert(_Alignof(tai_attribute_value_t) == 8, "value union is 8-aligned");
_Static_assert(sizeof(tai_attribute_t) == 40, "attribute is 40 bytes");
_Static_assert(offsetof(tai_attribute_t, id) == 0, "id at 0");
_Static_assert(offsetof(tai_attribute_t, value) == 8, "value at 8");
/* The list pointer fills bytes 8 to 15, so this holds only with 8-byte pointers. */
_Static_assert(sizeof(tai_s32_list_t) == 16 && offsetof(tai_s32_list_t, list) == 8, "list record");
_Static_assert(sizeof(tai_object_map_t) == 24, "object map is 24 bytes");
_Static_assert(sizeof(tai_module_io_handler_t) == 32, "I/O handler is 32 bytes");
_Static_assert(sizeof(tai_service_method_table_t) == 16, "service table is 16 bytes");
_Static_assert(sizeof(tai_module_api_t) == 8 * sizeof(void *), "module table has 8 slots");
_Static_assert(sizeof(tai_network_interface_api_t) == 8 * sizeof(void *), "netif table has 8 slots");
_Static_assert(sizeof(tai_host_interface_api_t) == 8 * sizeof(void *), "hostif table has 8 slots");
/* C leaves the width of an enum to the compiler; a short-enum option would break this. */
_Static_assert(sizeof(tai_object_type_t) == 4 && sizeof(tai_attr_value_type_t) == 4, "enums are int");

size_t layout_c_sizeof_value(void) { return sizeof(tai_attribute_value_t); }
size_t layout_c_sizeof_attribute(void) { return sizeof(tai_attribute_t); }
size_t layout_c_offsetof_attrlist_alloced(void) { return offsetof(tai_attr_value_list_t, _alloced); }
size_t layout_c_offsetof_metadata_flags(void) { return offsetof(tai_attr_metadata_t, flags); }
