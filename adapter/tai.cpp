// The exported TAI entry points and the three method tables. Every entry
// point is a thin shell over the platform or the object it names, and no
// exception leaves one: a tai::Exception becomes its status, anything else
// -1 (the library runs inside the host's process).
#include <tai.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "adapter/kor.h"
#include "framework/exception.h"
#include "framework/logger.h"

#define TAI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Empty before tai_api_initialize and after tai_api_uninitialize. Not guarded:
// a host must not overlap initialise or uninitialise with other calls.
std::unique_ptr<tai::framework::Platform> g_platform;

// Destroys a platform the host left in place, at process exit or when the
// library is unloaded. Registered at the first initialise, after every
// static object of the library exists, so it runs before any of them is
// destroyed: the platform's teardown (stopping the machines, releasing the
// objects) still has the tables, the logger and the rest at hand.
void teardown_at_unload(void*) { g_platform.reset(); }
std::once_flag g_teardown_registered;

}  // namespace

// Registered against this library (its DSO handle), so it runs at dlclose
// as well as at exit.
extern "C" int __cxa_atexit(void (*fn)(void*), void* arg, void* dso);
extern "C" void* __dso_handle;

namespace {

template <typename F>
tai_status_t guarded(F&& f) noexcept {
    try {
        return f();
    } catch (const tai::Exception& e) {
        return e.status();
    } catch (...) {
        return TAI_STATUS_FAILURE;
    }
}

// The number held in an enumeration parameter, read as its bytes: no load
// through the enumeration type, which is undefined for a number outside it.
template <typename E>
int raw_int(const E& value) noexcept {
    static_assert(std::is_enum_v<E> && sizeof(std::underlying_type_t<E>) == sizeof(int));
    std::underlying_type_t<E> raw;
    std::memcpy(&raw, &value, sizeof(raw));
    return static_cast<int>(raw);
}

// The lookup rule of every set, get and clear: the object must be registered
// and of the table's type; the shared pointer keeps it alive for the call.
template <tai_object_type_t T, typename F>
tai_status_t with_object(tai_object_id_t id, F&& f) noexcept {
    return guarded([&]() -> tai_status_t {
        if (!g_platform) {
            return TAI_STATUS_UNINITIALIZED;
        }
        std::shared_ptr<tai::framework::BaseObject> obj = g_platform->get_object(id);
        if (!obj || obj->type() != T) {
            return TAI_STATUS_ITEM_NOT_FOUND;
        }
        return f(*obj);
    });
}

template <tai_object_type_t T>
tai_status_t set_attributes(tai_object_id_t id, uint32_t count, const tai_attribute_t* list) noexcept {
    return with_object<T>(id, [&](tai::framework::BaseObject& obj) -> tai_status_t {
        if (count > 0 && list == nullptr) {
            return TAI_STATUS_INVALID_PARAMETER;
        }
        return obj.set_attributes(count, list);
    });
}

template <tai_object_type_t T>
tai_status_t get_attributes(tai_object_id_t id, uint32_t count, tai_attribute_t* list) noexcept {
    return with_object<T>(id, [&](tai::framework::BaseObject& obj) -> tai_status_t {
        if (count > 0 && list == nullptr) {
            return TAI_STATUS_INVALID_PARAMETER;
        }
        return obj.get_attributes(count, list);
    });
}

template <tai_object_type_t T>
tai_status_t create(tai_object_id_t* id, tai_object_id_t module_id, uint32_t count,
                    const tai_attribute_t* list) noexcept {
    return guarded([&]() -> tai_status_t {
        if (!g_platform) {
            return TAI_STATUS_UNINITIALIZED;
        }
        if (id == nullptr || (count > 0 && list == nullptr)) {
            return TAI_STATUS_INVALID_PARAMETER;
        }
        return g_platform->create(T, module_id, count, list, id);
    });
}

// One operation for the three tables: the identifier's own type decides.
tai_status_t remove_object(tai_object_id_t id) noexcept {
    return guarded([&]() -> tai_status_t {
        if (!g_platform) {
            return TAI_STATUS_UNINITIALIZED;
        }
        return g_platform->remove(id);
    });
}

// ---------------------------------------------------------------- module

tai_status_t create_module(tai_object_id_t* id, uint32_t count, const tai_attribute_t* list) {
    return create<TAI_OBJECT_TYPE_MODULE>(id, TAI_NULL_OBJECT_ID, count, list);
}
tai_status_t remove_module(tai_object_id_t id) { return remove_object(id); }
tai_status_t set_module_attributes(tai_object_id_t id, uint32_t count, const tai_attribute_t* list) {
    return set_attributes<TAI_OBJECT_TYPE_MODULE>(id, count, list);
}
tai_status_t set_module_attribute(tai_object_id_t id, const tai_attribute_t* attr) {
    return set_module_attributes(id, 1, attr);
}
tai_status_t get_module_attributes(tai_object_id_t id, uint32_t count, tai_attribute_t* list) {
    return get_attributes<TAI_OBJECT_TYPE_MODULE>(id, count, list);
}
tai_status_t get_module_attribute(tai_object_id_t id, tai_attribute_t* attr) {
    return get_module_attributes(id, 1, attr);
}

// ---------------------------------------------------------------- network interface

tai_status_t create_network_interface(tai_object_id_t* id, tai_object_id_t module_id, uint32_t count,
                                      const tai_attribute_t* list) {
    return create<TAI_OBJECT_TYPE_NETWORK_INTERFACE>(id, module_id, count, list);
}
tai_status_t remove_network_interface(tai_object_id_t id) { return remove_object(id); }
tai_status_t set_network_interface_attributes(tai_object_id_t id, uint32_t count, const tai_attribute_t* list) {
    return set_attributes<TAI_OBJECT_TYPE_NETWORK_INTERFACE>(id, count, list);
}
tai_status_t set_network_interface_attribute(tai_object_id_t id, const tai_attribute_t* attr) {
    return set_network_interface_attributes(id, 1, attr);
}
tai_status_t get_network_interface_attributes(tai_object_id_t id, uint32_t count, tai_attribute_t* list) {
    return get_attributes<TAI_OBJECT_TYPE_NETWORK_INTERFACE>(id, count, list);
}
tai_status_t get_network_interface_attribute(tai_object_id_t id, tai_attribute_t* attr) {
    return get_network_interface_attributes(id, 1, attr);
}

// ---------------------------------------------------------------- host interface

tai_status_t create_host_interface(tai_object_id_t* id, tai_object_id_t module_id, uint32_t count,
                                   const tai_attribute_t* list) {
    return create<TAI_OBJECT_TYPE_HOST_INTERFACE>(id, module_id, count, list);
}
tai_status_t remove_host_interface(tai_object_id_t id) { return remove_object(id); }
tai_status_t set_host_interface_attributes(tai_object_id_t id, uint32_t count, const tai_attribute_t* list) {
    return set_attributes<TAI_OBJECT_TYPE_HOST_INTERFACE>(id, count, list);
}
tai_status_t set_host_interface_attribute(tai_object_id_t id, const tai_attribute_t* attr) {
    return set_host_interface_attributes(id, 1, attr);
}
tai_status_t get_host_interface_attributes(tai_object_id_t id, uint32_t count, tai_attribute_t* list) {
    return get_attributes<TAI_OBJECT_TYPE_HOST_INTERFACE>(id, count, list);
}
tai_status_t get_host_interface_attribute(tai_object_id_t id, tai_attribute_t* attr) {
    return get_host_interface_attributes(id, 1, attr);
}
tai_status_t clear_host_interface_attributes(tai_object_id_t id, uint32_t count, tai_attr_id_t* ids) {
    return with_object<TAI_OBJECT_TYPE_HOST_INTERFACE>(id, [&](tai::framework::BaseObject& obj) -> tai_status_t {
        if (count > 0 && ids == nullptr) {
            return TAI_STATUS_INVALID_PARAMETER;
        }
        return obj.clear_attributes(count, ids);
    });
}
tai_status_t clear_host_interface_attribute(tai_object_id_t id, tai_attr_id_t attr_id) {
    return clear_host_interface_attributes(id, 1, &attr_id);
}

// The module and network-interface tables leave their clear slots empty.
const tai_module_api_t module_api = {
    create_module,        remove_module,        set_module_attribute, set_module_attributes,
    get_module_attribute, get_module_attributes, nullptr,             nullptr,
};

const tai_network_interface_api_t network_interface_api = {
    create_network_interface,
    remove_network_interface,
    set_network_interface_attribute,
    set_network_interface_attributes,
    get_network_interface_attribute,
    get_network_interface_attributes,
    nullptr,
    nullptr,
};

const tai_host_interface_api_t host_interface_api = {
    create_host_interface,         remove_host_interface,          set_host_interface_attribute,
    set_host_interface_attributes, get_host_interface_attribute,   get_host_interface_attributes,
    clear_host_interface_attribute, clear_host_interface_attributes,
};

}  // namespace

TAI_EXPORT tai_status_t tai_api_initialize(uint64_t flags, const tai_service_method_table_t* services) {
    (void)flags;
    return guarded([&]() -> tai_status_t {
        if (g_platform) {
            return TAI_STATUS_FAILURE;
        }
        std::call_once(g_teardown_registered, [] { __cxa_atexit(teardown_at_unload, nullptr, &__dso_handle); });
        g_platform = std::make_unique<tai::kor::Platform>(services);
        return TAI_STATUS_SUCCESS;
    });
}

TAI_EXPORT tai_status_t tai_api_uninitialize(void) {
    return guarded([&]() -> tai_status_t {
        if (!g_platform) {
            return TAI_STATUS_UNINITIALIZED;
        }
        // Empty g_platform first: calls made while the platform is torn down
        // find no platform.
        std::unique_ptr<tai::framework::Platform> platform = std::move(g_platform);
        platform.reset();
        return TAI_STATUS_SUCCESS;
    });
}

TAI_EXPORT tai_status_t tai_api_query(tai_api_t api, void** api_method_table) {
    const void* table = nullptr;
    switch (api) {
    case TAI_API_MODULE: table = &module_api; break;
    case TAI_API_HOSTIF: table = &host_interface_api; break;
    case TAI_API_NETWORKIF: table = &network_interface_api; break;
    default: return TAI_STATUS_NOT_SUPPORTED;
    }
    if (api_method_table == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    *api_method_table = const_cast<void*>(table);
    return TAI_STATUS_SUCCESS;
}

TAI_EXPORT tai_status_t tai_log_set(tai_api_t api_arg, tai_log_level_t level_arg, tai_log_fn log_fn) {
    // A host may pass any number here: loading one outside its enumeration
    // through the enumeration type is undefined, so both are read as the
    // integers they arrived as.
    int api = raw_int(api_arg);
    int level = raw_int(level_arg);
    return guarded([&]() -> tai_status_t {
        if (g_platform) {
            tai_status_t st = g_platform->set_log(api, level, log_fn);
            if (st != TAI_STATUS_SUCCESS) {
                return st;
            }
        }
        tai::Logger::get_instance().set_log(api, level, log_fn);
        return TAI_STATUS_SUCCESS;
    });
}

TAI_EXPORT tai_object_type_t tai_object_type_query(tai_object_id_t oid) {
    try {
        return g_platform ? g_platform->get_object_type(oid) : TAI_OBJECT_TYPE_NULL;
    } catch (...) {
        return TAI_OBJECT_TYPE_NULL;
    }
}

TAI_EXPORT tai_object_id_t tai_module_id_query(tai_object_id_t oid) {
    try {
        return g_platform ? g_platform->get_module_id(oid) : TAI_NULL_OBJECT_ID;
    } catch (...) {
        return TAI_NULL_OBJECT_ID;
    }
}

TAI_EXPORT tai_status_t tai_dbg_generate_dump(const char* dump_file_name) {
    (void)dump_file_name;
    return TAI_STATUS_NOT_SUPPORTED;
}
