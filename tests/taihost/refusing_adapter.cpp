// A TAI adapter in front of the real one: every entry point is handed to
// the adapter it loads (REAL_ADAPTER_PATH), except that every network
// interface write is answered TAI_STATUS_FAILURE, as by an adapter whose
// line writes all fail; built with REFUSE_READS, every network-interface
// read instead. The test host's runs over it show what the host makes of
// writes and reads that fail.
#include <tai.h>

#include <dlfcn.h>

#include <mutex>

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

struct Real {
    decltype(&::tai_api_initialize) api_initialize = nullptr;
    decltype(&::tai_api_uninitialize) api_uninitialize = nullptr;
    decltype(&::tai_api_query) api_query = nullptr;
    decltype(&::tai_log_set) log_set = nullptr;
    decltype(&::tai_object_type_query) object_type_query = nullptr;
    decltype(&::tai_module_id_query) module_id_query = nullptr;
    decltype(&::tai_dbg_generate_dump) dbg_generate_dump = nullptr;
};

template <typename F> void resolve(void *handle, const char *name, F &slot) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
}

// Loaded at the first call and kept for the life of the process, as a host
// keeps its adapter; every member is null when it cannot be loaded.
const Real &real() {
    static const Real r = [] {
        Real x;
        void *handle = dlopen(REAL_ADAPTER_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            resolve(handle, "tai_api_initialize", x.api_initialize);
            resolve(handle, "tai_api_uninitialize", x.api_uninitialize);
            resolve(handle, "tai_api_query", x.api_query);
            resolve(handle, "tai_log_set", x.log_set);
            resolve(handle, "tai_object_type_query", x.object_type_query);
            resolve(handle, "tai_module_id_query", x.module_id_query);
            resolve(handle, "tai_dbg_generate_dump", x.dbg_generate_dump);
        }
        return x;
    }();
    return r;
}

#ifdef REFUSE_READS
tai_status_t refuse_read_one(tai_object_id_t, tai_attribute_t *) { return TAI_STATUS_FAILURE; }
tai_status_t refuse_read_many(tai_object_id_t, uint32_t, tai_attribute_t *) { return TAI_STATUS_FAILURE; }
#else
tai_status_t refuse_one(tai_object_id_t, const tai_attribute_t *) { return TAI_STATUS_FAILURE; }
tai_status_t refuse_many(tai_object_id_t, uint32_t, const tai_attribute_t *) { return TAI_STATUS_FAILURE; }
#endif

std::once_flag g_netif_once;
tai_network_interface_api_t g_netif{};

} // namespace

EXPORTED tai_status_t tai_api_initialize(uint64_t flags, const tai_service_method_table_t *services) {
    return real().api_initialize != nullptr ? real().api_initialize(flags, services) : TAI_STATUS_FAILURE;
}

EXPORTED tai_status_t tai_api_uninitialize(void) {
    return real().api_uninitialize != nullptr ? real().api_uninitialize() : TAI_STATUS_FAILURE;
}

EXPORTED tai_status_t tai_api_query(tai_api_t api, void **api_method_table) {
    if (real().api_query == nullptr) {
        return TAI_STATUS_FAILURE;
    }
    const tai_status_t st = real().api_query(api, api_method_table);
    if (st != TAI_STATUS_SUCCESS || api != TAI_API_NETWORKIF || api_method_table == nullptr ||
        *api_method_table == nullptr) {
        return st;
    }
    // The real table, with both write (or read) slots refusing.
    std::call_once(g_netif_once, [&] {
        g_netif = *static_cast<const tai_network_interface_api_t *>(*api_method_table);
#ifdef REFUSE_READS
        g_netif.get_network_interface_attribute = &refuse_read_one;
        g_netif.get_network_interface_attributes = &refuse_read_many;
#else
        g_netif.set_network_interface_attribute = &refuse_one;
        g_netif.set_network_interface_attributes = &refuse_many;
#endif
    });
    *api_method_table = &g_netif;
    return st;
}

EXPORTED tai_status_t tai_log_set(tai_api_t api, tai_log_level_t level, tai_log_fn log_fn) {
    return real().log_set != nullptr ? real().log_set(api, level, log_fn) : TAI_STATUS_FAILURE;
}

EXPORTED tai_object_type_t tai_object_type_query(tai_object_id_t oid) {
    return real().object_type_query != nullptr ? real().object_type_query(oid) : TAI_OBJECT_TYPE_NULL;
}

EXPORTED tai_object_id_t tai_module_id_query(tai_object_id_t oid) {
    return real().module_id_query != nullptr ? real().module_id_query(oid) : TAI_NULL_OBJECT_ID;
}

EXPORTED tai_status_t tai_dbg_generate_dump(const char *dump_file_name) {
    return real().dbg_generate_dump != nullptr ? real().dbg_generate_dump(dump_file_name) : TAI_STATUS_FAILURE;
}
