// TAI objects: the object mutex, the module's state machine, the attribute
// store, the alarm-notification cache, and notifications to the host.
#pragma once

#include <tai.h>
#include <taimetadata.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/config.h"
#include "framework/fsm.h"
#include "framework/logger.h"

namespace tai::framework {

// What the platform's object map and the TAI entry points see of every
// object.
class BaseObject {
public:
    virtual ~BaseObject() = default;
    virtual tai_object_type_t type() const = 0;
    virtual tai_object_id_t id() const = 0;
    virtual tai_status_t get_attributes(uint32_t count, tai_attribute_t* list) = 0;
    virtual tai_status_t set_attributes(uint32_t count, const tai_attribute_t* list) = 0;
    virtual tai_status_t clear_attributes(uint32_t count, const tai_attr_id_t* ids) = 0;
};

using S_BaseObject = std::shared_ptr<BaseObject>;

// Table selects the attribute table of the store (see Config): the adapter's
// objects use the default; tests give a tag of their own.
template <tai_object_type_t T, typename Table = void>
class Object : public BaseObject {
public:
    using Store = Config<T, Table>;

    // fsm: the module's state machine, kept alive by the object. user and
    // the default hooks go to the store, which applies the creation
    // attributes at once (it throws tai::Exception when one is refused).
    Object(std::shared_ptr<FSM> fsm, uint32_t count, const tai_attribute_t* list, void* user = nullptr,
           default_setter_f default_setter = nullptr, default_getter_f default_getter = nullptr)
        : m_fsm(std::move(fsm)),
          m_config(count, list, user, std::move(default_setter), std::move(default_getter)),
          // The cache only holds values; it never reaches a hook.
          m_alarm_cache(0, nullptr, nullptr, nullptr, nullptr) {}

    tai_object_type_t type() const override { return T; }

    tai_status_t get_attributes(uint32_t count, tai_attribute_t* list) override {
        std::lock_guard lk(m_mutex);
        return m_config.get_attributes(count, list);
    }

    // A successful write sends the machine back to the earliest state the
    // changed attributes record, and to waiting-configuration at the latest
    // while the module is not configured; it never moves the machine on. An
    // attribute that records the very state the machine is in sends it
    // through that state again when the running state may have read the old
    // value already and will not read it again (see FSM::reads_again); a
    // write that changes nothing the running state uses restarts nothing.
    tai_status_t set_attributes(uint32_t count, const tai_attribute_t* list) override {
        std::lock_guard lk(m_mutex);
        // The earliest state that the attributes actually written ask for.
        FSMState asked = NO_STATE;
        tai_status_t ret = m_config.set_attributes(count, list, asked);
        if (!m_fsm) {
            return ret;
        }
        const FSMState now = m_fsm->current();
        if (ret != TAI_STATUS_SUCCESS) {
            // A list that failed part-way keeps what it wrote: the state those
            // attributes ask for must still be reached. A list that wrote
            // nothing asks for nothing.
            if (asked < now || (asked == now && enter_again(now))) {
                m_fsm->request_state(asked);
            }
            return ret;
        }
        const FSMState target = std::min(asked, state_cap());
        if (target < now || (target == now && asked == now && enter_again(now))) {
            m_fsm->request_state(target);
        }
        return TAI_STATUS_SUCCESS;
    }

    // A successful clear always asks for a state, also for an empty list.
    tai_status_t clear_attributes(uint32_t count, const tai_attr_id_t* ids) override {
        std::lock_guard lk(m_mutex);
        FSMState state = NO_STATE;
        tai_status_t ret = m_config.clear_attributes(count, ids, state, false);
        if (ret != TAI_STATUS_SUCCESS) {
            return ret;
        }
        if (m_fsm) {
            m_fsm->request_state(std::min(m_fsm->current(), state_cap()));
        }
        return TAI_STATUS_SUCCESS;
    }

    // Sends the values of ids to the handler stored in notify_attr. In alarm
    // mode only values that differ from the last ones sent (or, first, from
    // the default) go out, and the handler is called also when none does.
    // Runs on the machine's thread, under the object mutex, handler included.
    // The handler may call this object's operations (they go through on this
    // thread): what it is sent are copies read before the call, and the cache
    // then records those, whatever the handler wrote meanwhile.
    tai_status_t notify(tai_attr_id_t notify_attr, const std::vector<tai_attr_id_t>& ids, bool alarm) {
        std::lock_guard lk(m_mutex);
        const S_AttributeValue v = m_config.get(notify_attr);
        if (v == nullptr || v->notification.notify == nullptr) {
            return TAI_STATUS_FAILURE;
        }
        // Copied: the stored value may be replaced while the handler runs
        // (by the handler itself, say).
        const tai_notification_handler_t handler = v->notification;

        std::vector<S_Attribute> values;
        for (tai_attr_id_t id : ids) {
            const tai_attr_metadata_t* meta = tai_metadata_get_attr_metadata(T, id);
            S_Attribute value;
            try {
                value = std::make_shared<Attribute>(
                    meta, [this](tai_attribute_t* attr) { return m_config.get_attributes(1, attr); });
            } catch (const Exception& e) {
                TAI_ERROR("getting attribute %s for notification failed: %s", attr_name(meta, id), e.what());
                continue;
            }
            if (alarm) {
                // Only a value the cache can hold is sent in alarm mode.
                if (Store::m_info.find(id) == Store::m_info.end()) {
                    TAI_DEBUG("no meta: 0x%x", id);
                    return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
                }
                if (unchanged(meta, *value)) {
                    continue;
                }
            }
            values.push_back(std::move(value));
        }

        std::vector<tai_attribute_t> list;
        list.reserve(values.size());
        for (const auto& value : values) {
            list.push_back(*value->raw());
        }
        handler.notify(handler.context, id(), static_cast<uint32_t>(list.size()), list.data());

        // Cached only once handed to the host, so a value is never marked as
        // sent without having gone out.
        if (alarm) {
            for (const auto& value : values) {
                tai_status_t ret = m_alarm_cache._set(value, true, true, nullptr);
                if (ret != TAI_STATUS_SUCCESS) {
                    return ret;
                }
            }
        }
        return TAI_STATUS_SUCCESS;
    }

    // The store and the cache, for the state machine (values it reads, keeps
    // and drops; the cache it empties).
    Store& config() { return m_config; }
    const Store& config() const { return m_config; }
    Store& alarm_cache() { return m_alarm_cache; }

    const std::shared_ptr<FSM>& state_machine() const { return m_fsm; }

    // The object mutex, for work on the object outside its own operations
    // that must exclude them (the platform replays the creation values through
    // the setters once the object is attached).
    std::recursive_mutex& object_mutex() { return m_mutex; }

private:
    // No state asked for (above every state).
    static constexpr FSMState NO_STATE = std::numeric_limits<FSMState>::max();

    // Whether a change of an attribute that records state, made while the
    // machine is in state, needs state entered again.
    bool enter_again(FSMState state) const { return !m_fsm->reads_again(state); }

    // Where a write may send the machine at the latest.
    FSMState state_cap() const {
        return m_fsm->configured() ? FSM_STATE_READY : FSM_STATE_WAITING_CONFIGURATION;
    }

    // The value equals what the cache holds for it (or the default when
    // nothing is cached).
    bool unchanged(const tai_attr_metadata_t* meta, const Attribute& value) {
        const S_AttributeValue cached = m_alarm_cache.get(meta->attrid);
        if (!cached) {
            return false;
        }
        tai_attribute_t last{};
        last.id = meta->attrid;
        last.value = *cached;
        bool equal = false;
        tai_metadata_deepequal_attr_value(meta, value.raw(), &last, &equal);
        return equal;
    }

    static std::string attr_name(const tai_attr_metadata_t* meta, tai_attr_id_t id) {
        if (meta != nullptr && meta->attridname != nullptr) {
            return meta->attridname;
        }
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", id);
        return text;
    }

    // Recursive: a notification handler runs on the machine's thread with
    // the mutex held and may call the object's own operations, which then go
    // through on that thread; other threads wait until the handler returns.
    std::recursive_mutex m_mutex;
    std::shared_ptr<FSM> m_fsm;
    Store m_config;
    Store m_alarm_cache;
};

} // namespace tai::framework
