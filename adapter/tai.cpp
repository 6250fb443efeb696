// Placeholder entry points; replaced by the object registry.
#include <cstdint>
#define TAI_EXPORT extern "C" __attribute__((visibility("default")))
TAI_EXPORT int32_t tai_api_initialize(uint64_t, const void *) { return -1; }
TAI_EXPORT int32_t tai_api_uninitialize(void) { return -12; }
TAI_EXPORT int32_t tai_api_query(int, void **) { return -2; }
TAI_EXPORT int32_t tai_log_set(int, int, void *) { return -1; }
TAI_EXPORT int tai_object_type_query(uint64_t) { return 0; }
TAI_EXPORT uint64_t tai_module_id_query(uint64_t) { return 0; }
TAI_EXPORT int32_t tai_dbg_generate_dump(const char *) { return -2; }
