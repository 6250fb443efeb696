// The object registry base: every TAI object the host created, by
// identifier, and the module state machines, by location.
//
// The registry maps are guarded by one mutex that is held for map lookups and
// updates only, never while a state machine is built, started, attached to,
// waited for or destroyed: a removal can block until a state machine's thread
// has reached a state, and a state machine's construction calls into the
// host, which may call back in.
#pragma once

#include <tai.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/fsm.h"
#include "framework/object.h"

namespace tai::framework {

class Platform {
public:
    explicit Platform(const tai_service_method_table_t* services) : m_services(services) {}
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
    virtual ~Platform() = default;

    virtual tai_status_t create(tai_object_type_t type, tai_object_id_t module_id, uint32_t count,
                                const tai_attribute_t* list, tai_object_id_t* id) {
        (void)type, (void)module_id, (void)count, (void)list, (void)id;
        return TAI_STATUS_NOT_SUPPORTED;
    }
    virtual tai_status_t remove(tai_object_id_t id) = 0;
    virtual tai_object_type_t get_object_type(tai_object_id_t id) = 0;
    virtual tai_object_id_t get_module_id(tai_object_id_t id) = 0;
    // api and level as the host passed them: a host may pass numbers outside
    // both enumerations, so they are never held in the enumeration types.
    virtual tai_status_t set_log(int api, int level, tai_log_fn fn) {
        (void)api, (void)level, (void)fn;
        return TAI_STATUS_SUCCESS;
    }

    // The registered object, or null. The caller's shared pointer keeps it
    // alive across a concurrent removal.
    std::shared_ptr<BaseObject> get_object(tai_object_id_t id) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(id);
        return it == m_objects.end() ? nullptr : it->second;
    }

protected:
    bool has_object(tai_object_id_t id) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_objects.count(id) != 0;
    }
    // Registered identifiers, ascending.
    std::vector<tai_object_id_t> object_ids() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<tai_object_id_t> ids;
        ids.reserve(m_objects.size());
        for (const auto& [id, obj] : m_objects) {
            ids.push_back(id);
        }
        return ids;
    }

    const tai_service_method_table_t* m_services;
    // Guards m_objects and m_fsms (map operations only, see above).
    mutable std::mutex m_mutex;
    std::map<tai_object_id_t, std::shared_ptr<BaseObject>> m_objects;
    std::map<Location, std::shared_ptr<FSM>> m_fsms;
};

}  // namespace tai::framework
