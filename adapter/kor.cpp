#include "adapter/kor.h"

#include <utility>
#include <vector>

#include "adapter/kor_fsm.h"
#include "framework/exception.h"
#include "framework/logger.h"

namespace tai::kor {

namespace {

constexpr int OID_TYPE_SHIFT = 48;
constexpr int OID_MODULE_SHIFT = 16;

tai_object_type_t type_of(tai_object_id_t id) {
    const uint64_t t = id >> OID_TYPE_SHIFT;
    if (t == TAI_OBJECT_TYPE_MODULE || t == TAI_OBJECT_TYPE_HOST_INTERFACE || t == TAI_OBJECT_TYPE_NETWORK_INTERFACE) {
        return static_cast<tai_object_type_t>(t);
    }
    return TAI_OBJECT_TYPE_NULL;
}

tai_object_id_t module_oid(int location) {
    return (static_cast<tai_object_id_t>(TAI_OBJECT_TYPE_MODULE) << OID_TYPE_SHIFT) |
           static_cast<tai_object_id_t>(location);
}

// The location text of a module creation list. Throws -14 when there is
// none, -5 for a text that names no board position.
std::string location_text(uint32_t count, const tai_attribute_t* list) {
    const tai_attribute_t* loc = find_attribute_0(count, list);
    if (loc == nullptr || loc->value.charlist.count == 0) {
        throw Exception(TAI_STATUS_MANDATORY_ATTRIBUTE_MISSING);
    }
    if (loc->value.charlist.list == nullptr) {
        throw Exception(TAI_STATUS_INVALID_PARAMETER);
    }
    std::string text(loc->value.charlist.list, loc->value.charlist.count);
    if (location_number(text) == 0) {
        throw Exception(TAI_STATUS_INVALID_PARAMETER);
    }
    return text;
}

tai_object_id_t module_oid_of(uint32_t count, const tai_attribute_t* list) {
    return module_oid(location_number(location_text(count, list)));
}

// Runs the table setters of the creation values again now that the object
// is attached: while the object was being built its hooks reached no state
// machine. Values are stored again unchanged; a failure carries the
// attribute's position. A value whose route answers "not supported" is
// kept as it is, as the creation keeps every value.
template <tai_object_type_t T>
tai_status_t replay_creation_values(framework::Object<T>& obj, uint32_t count, const tai_attribute_t* list) {
    const auto& table = framework::Config<T>::m_info;
    std::lock_guard lock(obj.object_mutex());
    for (uint32_t i = 0; i < count; ++i) {
        auto it = table.find(list[i].id);
        if (it == table.end() || !it->second.setter) {
            continue;
        }
        tai_status_t st = obj.config().forced_store(list[i]);
        if (framework::is_not_supported(st)) {
            try {
                st = obj.config()._set(list[i], true, true, nullptr);
            } catch (const Exception& e) {
                st = e.status();
            } catch (...) {
                st = TAI_STATUS_FAILURE;
            }
        }
        if (st != TAI_STATUS_SUCCESS) {
            return framework::with_position(st, i);
        }
    }
    return TAI_STATUS_SUCCESS;
}

}  // namespace

int location_number(const std::string& text) {
    if (text.size() != 1 || text[0] < '0' + MIN_LOCATION || text[0] > '0' + MAX_LOCATION) {
        return 0;
    }
    return text[0] - '0';
}

const tai_attribute_t* find_attribute_0(uint32_t count, const tai_attribute_t* list) {
    if (list == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i].id == 0) {
            return &list[i];
        }
    }
    return nullptr;
}

tai_object_id_t interface_oid(tai_object_type_t type, tai_object_id_t module_id, uint32_t count,
                              const tai_attribute_t* list) {
    const tai_attribute_t* attr = find_attribute_0(count, list);
    if (count == 0 || attr == nullptr) {
        throw Exception(TAI_STATUS_MANDATORY_ATTRIBUTE_MISSING);
    }
    const int32_t index = attr->value.s32;
    if (index < 0) {
        throw Exception(TAI_STATUS_MANDATORY_ATTRIBUTE_MISSING);
    }
    const int32_t max_index = type == TAI_OBJECT_TYPE_NETWORK_INTERFACE ? 0 : 1;
    if (index > max_index) {
        throw Exception(TAI_STATUS_INVALID_PARAMETER);
    }
    return (static_cast<tai_object_id_t>(type) << OID_TYPE_SHIFT) | ((module_id & 0xFF) << OID_MODULE_SHIFT) |
           static_cast<tai_object_id_t>(index);
}

// ------------------------------------------------------------------ objects

Module::Module(uint32_t count, const tai_attribute_t* list, const S_FSM& fsm)
    : with_hook_block{{nullptr, module_oid_of(count, list)}},
      framework::Object<TAI_OBJECT_TYPE_MODULE>(fsm, count, list, &m_hooks, nullptr, nullptr),
      m_location(location_text(count, list)) {}

S_FSM Module::fsm() const { return std::static_pointer_cast<FSM>(state_machine()); }

void Module::bind_hooks() { m_hooks.fsm = fsm().get(); }

NetIf::NetIf(const S_Module& module, uint32_t count, const tai_attribute_t* list)
    : with_hook_block{{nullptr, interface_oid(TAI_OBJECT_TYPE_NETWORK_INTERFACE, module->id(), count, list)}},
      framework::Object<TAI_OBJECT_TYPE_NETWORK_INTERFACE>(module->fsm(), count, list, &m_hooks,
                                                             default_netif_attribute_setter,
                                                             default_netif_attribute_getter),
      m_fsm(module->fsm()) {}

void NetIf::bind_hooks() { m_hooks.fsm = m_fsm.get(); }

HostIf::HostIf(const S_Module& module, uint32_t count, const tai_attribute_t* list)
    : with_hook_block{{nullptr, interface_oid(TAI_OBJECT_TYPE_HOST_INTERFACE, module->id(), count, list)}},
      framework::Object<TAI_OBJECT_TYPE_HOST_INTERFACE>(module->fsm(), count, list, &m_hooks, nullptr, nullptr),
      m_fsm(module->fsm()) {}

void HostIf::bind_hooks() { m_hooks.fsm = m_fsm.get(); }

// ------------------------------------------------------------------ platform

Platform::Platform(const tai_service_method_table_t* services)
    : framework::Platform(services), m_presence(services != nullptr && services->module_presence != nullptr) {
    if (!m_presence) {
        return;
    }
    for (int n = MIN_LOCATION; n <= MAX_LOCATION; ++n) {
        const std::string location = std::to_string(n);
        // A construction failure leaves the constructor; the machines made
        // so far are stopped with the maps.
        auto fsm = std::make_shared<FSM>(location, services);
        if (fsm->start() != 0) {
            TAI_ERROR("failed to start FSM for module %s", location);
            throw Exception(TAI_STATUS_FAILURE);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fsms[location] = std::move(fsm);
    }
}

Platform::~Platform() {
    // Modules come first in identifier order and refuse (-17) while their
    // interfaces exist; the second pass removes them.
    for (int pass = 0; pass < 2; ++pass) {
        for (tai_object_id_t id : object_ids()) {
            try {
                remove(id);
            } catch (...) {
                // A destructor must not throw; the object stays with the maps.
            }
        }
    }
    // Stop the machines outside the registry lock: each one joins its thread.
    // Stopped explicitly, before the platform lets go of them: a machine
    // thread may still hold an object it is notifying through, and with it
    // the machine; the last reference must not drop on that thread, which
    // would then outlive the teardown (and, at unload, the library's code).
    std::map<framework::Location, std::shared_ptr<framework::FSM>> fsms;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fsms.swap(m_fsms);
    }
    for (auto& [location, fsm] : fsms) {
        try {
            if (fsm) {
                fsm->stop();
            }
        } catch (...) {
            // A destructor must not throw; the machine is released below.
        }
    }
    fsms.clear();
}

S_FSM Platform::find_fsm(const std::string& location) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_fsms.find(location);
    return it == m_fsms.end() ? nullptr : std::static_pointer_cast<FSM>(it->second);
}

tai_status_t Platform::make_fsm(const std::string& location, S_FSM* out) {
    {
        // Reserve the location so that a concurrent creation answers -6.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fsms.count(location) != 0) {
            TAI_ERROR("FSM already exists for module: %s", location);
            return TAI_STATUS_ITEM_ALREADY_EXISTS;
        }
        m_fsms[location] = nullptr;
    }
    S_FSM fsm;
    int started = -1;
    try {
        fsm = std::make_shared<FSM>(location, m_services);
        started = fsm->start();
    } catch (...) {
        // The reservation must not outlive a machine that was never made
        // (or whose thread could not be created).
        drop_fsm(location);
        throw;
    }
    if (started != 0) {
        TAI_ERROR("failed to start FSM for module %s", location);
        drop_fsm(location);
        return TAI_STATUS_FAILURE;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fsms[location] = fsm;
    }
    *out = std::move(fsm);
    return TAI_STATUS_SUCCESS;
}

S_FSM Platform::drop_fsm(const std::string& location) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto node = m_fsms.extract(location);
    return node.empty() ? nullptr : std::static_pointer_cast<FSM>(node.mapped());
}

tai_status_t Platform::register_object(const std::shared_ptr<framework::BaseObject>& obj) {
    try {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_objects.emplace(obj->id(), obj).second) {
            return TAI_STATUS_ITEM_ALREADY_EXISTS;
        }
    } catch (...) {
        return TAI_STATUS_NO_MEMORY;
    }
    return TAI_STATUS_SUCCESS;
}

tai_status_t Platform::create(tai_object_type_t type, tai_object_id_t module_id, uint32_t count,
                              const tai_attribute_t* list, tai_object_id_t* id) {
    if (id == nullptr || (count > 0 && list == nullptr)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    try {
        switch (type) {
        case TAI_OBJECT_TYPE_MODULE: return create_module(count, list, id);
        case TAI_OBJECT_TYPE_HOST_INTERFACE:
        case TAI_OBJECT_TYPE_NETWORK_INTERFACE: return create_interface(type, module_id, count, list, id);
        default: return TAI_STATUS_NOT_SUPPORTED;
        }
    } catch (const Exception& e) {
        return e.status();
    } catch (...) {
        return TAI_STATUS_FAILURE;
    }
}

tai_status_t Platform::create_module(uint32_t count, const tai_attribute_t* list, tai_object_id_t* id) {
    // Checked before any state machine is made (throws -14 or -5).
    const std::string location = location_text(count, list);

    S_FSM fsm;
    if (m_presence) {
        fsm = find_fsm(location);
        if (!fsm) {
            return TAI_STATUS_INVALID_PARAMETER;
        }
    } else {
        tai_status_t st = make_fsm(location, &fsm);
        if (st != TAI_STATUS_SUCCESS) {
            return st;
        }
    }
    // In lazy mode every failure from here on drops the machine again, so the
    // location does not stay blocked (-6) by a machine without a module.
    auto fail = [&](tai_status_t st) {
        if (!m_presence) {
            if (S_FSM dropped = drop_fsm(location)) {
                dropped->stop();
            }
        }
        return st;
    };

    S_Module module;
    try {
        module = std::make_shared<Module>(count, list, fsm);
    } catch (const Exception& e) {
        return fail(e.status());
    } catch (...) {
        return fail(TAI_STATUS_FAILURE);
    }
    module->bind_hooks();
    if (fsm->set_module(module) < 0) {
        TAI_ERROR("failed to set module to FSM for module %s", location);
        return fail(TAI_STATUS_FAILURE);
    }
    tai_status_t st = replay_creation_values(*module, count, list);
    if (st == TAI_STATUS_SUCCESS) {
        st = register_object(module);
    }
    if (st != TAI_STATUS_SUCCESS) {
        fsm->remove_module();
        return fail(st);
    }
    *id = module->id();
    return TAI_STATUS_SUCCESS;
}

tai_status_t Platform::create_interface(tai_object_type_t type, tai_object_id_t module_id, uint32_t count,
                                        const tai_attribute_t* list, tai_object_id_t* id) {
    if (type_of(module_id) != TAI_OBJECT_TYPE_MODULE) {
        return TAI_STATUS_INVALID_OBJECT_ID;
    }
    auto base = get_object(module_id);
    if (!base) {
        return TAI_STATUS_UNINITIALIZED;
    }
    auto module = std::static_pointer_cast<Module>(base);
    S_FSM fsm = module->fsm();

    std::shared_ptr<framework::BaseObject> obj;
    tai_status_t st = TAI_STATUS_SUCCESS;
    if (type == TAI_OBJECT_TYPE_NETWORK_INTERFACE) {
        auto netif = std::make_shared<NetIf>(module, count, list);
        netif->bind_hooks();
        if (fsm->set_netif(netif) < 0) {
            return TAI_STATUS_FAILURE;
        }
        st = replay_creation_values(*netif, count, list);
        if (st == TAI_STATUS_SUCCESS) {
            st = register_object(netif);
        }
        if (st != TAI_STATUS_SUCCESS) {
            fsm->remove_netif();
            return st;
        }
        obj = netif;
    } else {
        auto hostif = std::make_shared<HostIf>(module, count, list);
        hostif->bind_hooks();
        if (fsm->set_hostif(hostif) < 0) {
            return TAI_STATUS_FAILURE;
        }
        st = replay_creation_values(*hostif, count, list);
        if (st == TAI_STATUS_SUCCESS) {
            st = register_object(hostif);
        }
        if (st != TAI_STATUS_SUCCESS) {
            fsm->remove_hostif(hostif->index());
            return st;
        }
        obj = hostif;
    }
    *id = obj->id();
    return TAI_STATUS_SUCCESS;
}

tai_status_t Platform::remove(tai_object_id_t id) {
    auto obj = get_object(id);
    if (!obj) {
        return TAI_STATUS_ITEM_NOT_FOUND;
    }
    S_FSM fsm;
    tai_status_t st;
    std::string location;
    // No registry lock is held here: a removal may wait for the machine's
    // thread to leave the states that use the object.
    switch (type_of(id)) {
    case TAI_OBJECT_TYPE_MODULE: {
        auto module = std::static_pointer_cast<Module>(obj);
        fsm = module->fsm();
        location = module->location();
        st = fsm->remove_module();
        break;
    }
    case TAI_OBJECT_TYPE_NETWORK_INTERFACE:
    case TAI_OBJECT_TYPE_HOST_INTERFACE: {
        auto module_base = get_object(get_module_id(id));
        if (!module_base) {
            return TAI_STATUS_INVALID_OBJECT_ID;
        }
        fsm = std::static_pointer_cast<Module>(module_base)->fsm();
        st = type_of(id) == TAI_OBJECT_TYPE_NETWORK_INTERFACE ? fsm->remove_netif()
                                                              : fsm->remove_hostif(static_cast<int>(id & 0xFF));
        break;
    }
    default: return TAI_STATUS_INVALID_OBJECT_ID;
    }
    if (st != TAI_STATUS_SUCCESS) {
        return st;
    }
    std::shared_ptr<framework::BaseObject> released;
    S_FSM dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto node = m_objects.extract(id);
        if (!node.empty()) {
            released = std::move(node.mapped());
        }
    }
    if (!m_presence && type_of(id) == TAI_OBJECT_TYPE_MODULE) {
        dropped = drop_fsm(location);
        // Joined here, before the references go: the machine's thread may
        // hold the module it is notifying through, and the last reference
        // must not drop there (see ~Platform).
        if (dropped) {
            dropped->stop();
        }
    }
    // The object, and in lazy mode the machine, are released here, outside
    // the registry lock.
    return st;
}

tai_object_type_t Platform::get_object_type(tai_object_id_t id) {
    if (!has_object(id)) {
        return TAI_OBJECT_TYPE_NULL;
    }
    return type_of(id);
}

tai_object_id_t Platform::get_module_id(tai_object_id_t id) {
    if (!has_object(id)) {
        return TAI_NULL_OBJECT_ID;
    }
    switch (type_of(id)) {
    case TAI_OBJECT_TYPE_MODULE: return id;
    case TAI_OBJECT_TYPE_HOST_INTERFACE:
    case TAI_OBJECT_TYPE_NETWORK_INTERFACE: {
        const tai_object_id_t m = module_oid(static_cast<int>((id >> OID_MODULE_SHIFT) & 0xFF));
        return has_object(m) ? m : TAI_NULL_OBJECT_ID;
    }
    default: return TAI_NULL_OBJECT_ID;
    }
}

}  // namespace tai::kor
