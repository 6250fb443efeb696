// Attribute descriptors, the per-object-type attribute tables and the
// generic attribute store every TAI object keeps its attributes in.
//
// Lock order: an object's mutex may be held when a store's mutex is taken,
// never the reverse. No store mutex is held while a setter, a getter or a
// default hook runs, so a hook may read the same store with get().
#pragma once

#include "framework/attribute.h"
#include "framework/exception.h"
#include "framework/fsm_state.h"
#include "framework/logger.h"

#include <tai.h>
#include <taimetadata.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace tai::framework {

// One attribute handed to a default hook: its position in the caller's list
// and the failure that sent it there.
struct error_info {
    int index;
    tai_status_t status;
};

using validator_f = std::function<int(const tai_attribute_value_t* value)>;
using setter_f = std::function<int(const tai_attribute_t* attr, FSMState* state, void* user)>;
using getter_f = std::function<int(tai_attribute_t* attr, void* user)>;
using default_setter_f = std::function<int(uint32_t count, const tai_attribute_t* list, FSMState* state, void* user,
                                           const error_info* infos)>;
using default_getter_f =
    std::function<int(uint32_t count, tai_attribute_t* list, void* user, const error_info* infos)>;

// An effective value handed to a reader on any thread: it keeps the stored
// Attribute alive while held, so a concurrent write cannot free it. Defaults
// (table or metadata) are static storage and carry no owner.
using S_AttributeValue = std::shared_ptr<const tai_attribute_value_t>;

// The status-indexing rule of list operations: the position is added to
// -0x10000 itself and to every status of the -0x20000, -0x30000 and -0x50000
// families; every other status (success, plain codes, the -0x40000 family)
// passes unchanged.
constexpr tai_status_t with_position(tai_status_t status, uint32_t position) {
    const uint32_t family = static_cast<uint32_t>(status) >> 16;
    if (status == TAI_STATUS_INVALID_ATTRIBUTE_0 || family == 0xFFFEu || family == 0xFFFDu || family == 0xFFFBu) {
        return static_cast<tai_status_t>(static_cast<uint32_t>(status) + position);
    }
    return status;
}

// -0x50000 to -0x40001: the attribute is not served here (by the table or
// its setter); only such failures may go on to a default setter.
constexpr bool is_not_supported(tai_status_t status) { return (static_cast<uint32_t>(status) >> 16) == 0xFFFBu; }

// Accepts a value whose s32 member is one of the allowed values.
class EnumValidator {
public:
    EnumValidator(std::initializer_list<int> valids) : m_valids(valids) {}
    explicit EnumValidator(std::set<int> valids) : m_valids(std::move(valids)) {}

    // 0, or -0x50000 for a value outside the set (or no value).
    int operator()(const tai_attribute_value_t* value) const;

private:
    std::set<int> m_valids;
};

// One attribute's descriptor. The builders return a changed copy and leave
// the descriptor they are called on alone; the tables chain them.
template <tai_object_type_t T>
class AttributeInfo {
public:
    explicit AttributeInfo(tai_attr_id_t attr_id) : id(attr_id), meta(tai_metadata_get_attr_metadata(T, attr_id)) {}

    AttributeInfo set_validator(validator_f f) const {
        AttributeInfo c = fresh_copy();
        c.validator = std::move(f);
        return c;
    }
    AttributeInfo set_setter(setter_f f) const {
        AttributeInfo c = fresh_copy();
        c.setter = std::move(f);
        return c;
    }
    AttributeInfo set_getter(getter_f f) const {
        AttributeInfo c = fresh_copy();
        c.getter = std::move(f);
        return c;
    }
    // value must have static storage duration (it is handed out to readers).
    AttributeInfo set_default(const tai_attribute_value_t* value) const {
        AttributeInfo c = fresh_copy();
        c.defaultvalue = value;
        return c;
    }
    AttributeInfo set_fsm_state(FSMState state) const {
        AttributeInfo c = fresh_copy();
        c.fsm = state;
        return c;
    }
    AttributeInfo set_no_store(bool value) const {
        AttributeInfo c = fresh_copy();
        c.no_store = value;
        return c;
    }

    tai_attr_id_t id;
    // Owned by the metadata library; null for an attribute it does not know.
    const tai_attr_metadata_t* meta;
    // The state the machine must go back to when this attribute changes.
    FSMState fsm = 0;
    // The table's own default, null when it gives none.
    const tai_attribute_value_t* defaultvalue = nullptr;
    validator_f validator;
    setter_f setter;
    getter_f getter;
    // A value its setter accepted is not kept in the store.
    bool no_store = false;

private:
    AttributeInfo fresh_copy() const {
        AttributeInfo c(*this);
        c.meta = tai_metadata_get_attr_metadata(T, id);
        return c;
    }
};

// The attribute table of one object type, keyed by identifier. Built from a
// list in list order; when an identifier occurs again the first descriptor
// stays.
template <tai_object_type_t T>
class AttributeInfoMap : public std::map<tai_attr_id_t, AttributeInfo<T>> {
public:
    AttributeInfoMap() = default;
    AttributeInfoMap(std::initializer_list<AttributeInfo<T>> list) {
        for (const auto& info : list) {
            this->emplace(info.id, info);
        }
    }
};

// The attribute store of one object. Table selects the attribute table: the
// adapter's objects use the default; tests give a tag of their own.
//
// The table m_info is defined once per instance, built at load and never
// destroyed (objects torn down at unload still consult it), e.g.
//   template <> const AttributeInfoMap<TAI_OBJECT_TYPE_MODULE>&
//       Config<TAI_OBJECT_TYPE_MODULE>::m_info = *new AttributeInfoMap<TAI_OBJECT_TYPE_MODULE>{ ... };
template <tai_object_type_t T, typename Table = void>
class Config {
public:
    static const AttributeInfoMap<T>& m_info;

    // Stores the creation attributes (read-only ones allowed, no change
    // detection), calling their setters with user. Every attribute must have
    // a table entry and pass its validator before any is stored. Throws
    // tai::Exception with the first failure after the indexing rule.
    Config(uint32_t count, const tai_attribute_t* list, void* user = nullptr, default_setter_f default_setter = nullptr,
           default_getter_f default_getter = nullptr);

    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Stores one value: read-only refused unless readonly, the setter called
    // unless without_hook (its state argument is state, possibly null), and a
    // descriptor's recorded state written into *state. 0, -0x50000 (no table
    // entry), -0x20000 (read-only) or the setter's status.
    tai_status_t _set(S_Attribute src, bool readonly, bool without_hook, FSMState* state);
    // The same from a plain attribute, deep-copied; throws tai::Exception when
    // the value cannot be wrapped.
    tai_status_t _set(const tai_attribute_t& src, bool readonly, bool without_hook, FSMState* state);
    // The forced store: src kept as the machine keeps what it reads and
    // computes, read-only attributes allowed, the setter called, no state
    // asked for. Never throws: a value that cannot be wrapped answers its
    // status, any other failure -1.
    tai_status_t forced_store(const tai_attribute_t& src) noexcept;

    // Host write of a list. state in: where to start (the object passes a
    // value above every state); out: the smaller of that and the states the
    // attributes actually written ask for (also when the
    // call fails part-way: what was written stays written and its state
    // request must not be lost).
    tai_status_t set_attributes(uint32_t count, const tai_attribute_t* list, FSMState& state);

    // Host read of a list: a table getter, else the effective value, else the
    // default getter; values are written into the caller's list.
    tai_status_t get_attributes(uint32_t count, tai_attribute_t* list);

    // The effective value (stored, else table default, else metadata
    // default), or null. get takes the store mutex; _get serves callers that
    // already exclude writers of this store.
    S_AttributeValue get(tai_attr_id_t id) const;
    S_AttributeValue _get(tai_attr_id_t id) const;

    // Removes stored values; a non-clearable attribute only when force. The
    // state argument is not touched.
    tai_status_t clear_attributes(uint32_t count, const tai_attr_id_t* ids, FSMState& state, bool force);

    // Removes every stored value.
    void clear();

private:
    // Caller holds m_mtx or otherwise excludes writers.
    S_AttributeValue effective_value(const AttributeInfo<T>& info) const;
    // Deep copy of value into the caller's attribute at position i (its
    // lists into the caller's list buffers); the status after the indexing
    // rule.
    static tai_status_t copy_value(const AttributeInfo<T>& info, const tai_attribute_value_t& value,
                                   tai_attribute_t& dst, uint32_t i);

    std::map<tai_attr_id_t, S_Attribute> m_config;
    default_setter_f m_default_setter;
    default_getter_f m_default_getter;
    mutable std::mutex m_mtx;
    void* m_user;
};

// The adapter's three tables, defined with the objects' attribute tables.
template <>
const AttributeInfoMap<TAI_OBJECT_TYPE_MODULE>& Config<TAI_OBJECT_TYPE_MODULE>::m_info;
template <>
const AttributeInfoMap<TAI_OBJECT_TYPE_HOST_INTERFACE>& Config<TAI_OBJECT_TYPE_HOST_INTERFACE>::m_info;
template <>
const AttributeInfoMap<TAI_OBJECT_TYPE_NETWORK_INTERFACE>& Config<TAI_OBJECT_TYPE_NETWORK_INTERFACE>::m_info;

namespace detail {
inline bool is_read_only(const tai_attr_metadata_t* meta) { return meta != nullptr && meta->isreadonly; }
inline bool is_clearable(const tai_attr_metadata_t* meta) { return meta != nullptr && meta->isclearable; }
}  // namespace detail

template <tai_object_type_t T, typename Table>
Config<T, Table>::Config(uint32_t count, const tai_attribute_t* list, void* user, default_setter_f default_setter,
                         default_getter_f default_getter)
    : m_default_setter(std::move(default_setter)), m_default_getter(std::move(default_getter)), m_user(user) {
    if (count > 0 && list == nullptr) {
        throw Exception(TAI_STATUS_INVALID_PARAMETER);
    }
    // Validate the whole list first: a refused value must not reach the
    // hardware through a setter, nor be stored.
    for (uint32_t i = 0; i < count; ++i) {
        auto it = m_info.find(list[i].id);
        if (it == m_info.end()) {
            TAI_DEBUG("no meta: 0x%x", list[i].id);
            throw Exception(with_position(TAI_STATUS_ATTR_NOT_SUPPORTED_0, i));
        }
        if (it->second.validator) {
            int ret = it->second.validator(&list[i].value);
            if (ret != TAI_STATUS_SUCCESS) {
                throw Exception(with_position(ret, i));
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        tai_status_t ret = _set(list[i], true, false, nullptr);
        if (ret != TAI_STATUS_SUCCESS) {
            throw Exception(with_position(ret, i));
        }
    }
}

template <tai_object_type_t T, typename Table>
tai_status_t Config<T, Table>::_set(S_Attribute src, bool readonly, bool without_hook, FSMState* state) {
    if (!src) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    const tai_attr_id_t id = src->id();
    auto it = m_info.find(id);
    if (it == m_info.end()) {
        TAI_DEBUG("no meta: 0x%x", id);
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
    const AttributeInfo<T>& info = it->second;
    if (!readonly && detail::is_read_only(info.meta)) {
        TAI_WARN("read only: 0x%x", id);
        return TAI_STATUS_INVALID_ATTR_VALUE_0;
    }
    if (state != nullptr && info.fsm != 0) {
        *state = info.fsm;
    }
    if (!without_hook && info.setter) {
        int ret = info.setter(src->raw(), state, m_user);
        if (ret != TAI_STATUS_SUCCESS) {
            return ret;
        }
        if (info.no_store) {
            return TAI_STATUS_SUCCESS;
        }
    }
    S_Attribute old;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        S_Attribute& slot = m_config[id];
        old = std::move(slot);
        slot = std::move(src);
    }
    // old (if any) is released here, outside the store mutex.
    return TAI_STATUS_SUCCESS;
}

template <tai_object_type_t T, typename Table>
tai_status_t Config<T, Table>::_set(const tai_attribute_t& src, bool readonly, bool without_hook, FSMState* state) {
    auto it = m_info.find(src.id);
    if (it == m_info.end()) {
        TAI_DEBUG("no meta: 0x%x", src.id);
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
    return _set(std::make_shared<Attribute>(it->second.meta, src), readonly, without_hook, state);
}

template <tai_object_type_t T, typename Table>
tai_status_t Config<T, Table>::forced_store(const tai_attribute_t& src) noexcept {
    try {
        return _set(src, true, false, nullptr);
    } catch (const Exception& e) {
        return e.status();
    } catch (...) {
        return TAI_STATUS_FAILURE;
    }
}

template <tai_object_type_t T, typename Table>
tai_status_t Config<T, Table>::set_attributes(uint32_t count, const tai_attribute_t* list, FSMState& state) {
    if (count > 0 && list == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    // Positions of the attributes that differ from their effective value (or
    // have no table entry and go to the default setter).
    std::vector<uint32_t> changed;
    // An identifier the list writes twice is compared with the value the
    // earlier entry writes, not with the one stored before the call: both
    // entries count as changed and the last one is what stays.
    std::set<tai_attr_id_t> changed_ids;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        for (uint32_t i = 0; i < count; ++i) {
            const tai_attribute_t& attr = list[i];
            auto it = m_info.find(attr.id);
            if (it == m_info.end()) {
                if (!m_default_setter) {
                    return with_position(TAI_STATUS_ATTR_NOT_SUPPORTED_0, i);
                }
                changed.push_back(i);
                continue;
            }
            const AttributeInfo<T>& info = it->second;
            if (info.validator) {
                int ret = info.validator(&attr.value);
                if (ret != TAI_STATUS_SUCCESS) {
                    return with_position(ret, i);
                }
            }
            S_AttributeValue current = effective_value(info);
            if (current && info.meta != nullptr && changed_ids.count(attr.id) == 0) {
                tai_attribute_t effective{};
                effective.id = attr.id;
                effective.value = *current;
                bool equal = false;
                tai_metadata_deepequal_attr_value(info.meta, &attr, &effective, &equal);
                if (equal) {
                    continue;
                }
            }
            changed.push_back(i);
            changed_ids.insert(attr.id);
        }
    }
    if (changed.empty()) {
        TAI_DEBUG("already configured with the same configuration");
        return TAI_STATUS_SUCCESS;
    }

    const FSMState incoming = state;
    FSMState written = incoming;   // smallest state of what is written so far
    FSMState deferred = incoming;  // the same for what waits for the default setter
    std::vector<tai_attribute_t> forward;
    std::vector<error_info> infos;
    for (uint32_t i : changed) {
        FSMState st = incoming;
        tai_status_t ret;
        try {
            ret = _set(list[i], false, false, &st);
        } catch (const Exception& e) {
            ret = e.status();
        }
        if (ret == TAI_STATUS_SUCCESS) {
            written = std::min(written, st);
            continue;
        }
        if (m_default_setter && is_not_supported(ret)) {
            forward.push_back(list[i]);
            infos.push_back({static_cast<int>(i), with_position(ret, i)});
            deferred = std::min(deferred, st);
            continue;
        }
        state = written;
        return with_position(ret, i);
    }
    if (!forward.empty()) {
        FSMState st2 = incoming;
        int ret = m_default_setter(static_cast<uint32_t>(forward.size()), forward.data(), &st2, m_user, infos.data());
        if (ret != TAI_STATUS_SUCCESS) {
            state = written;
            return ret;
        }
        written = std::min({written, deferred, st2});
    }
    state = written;
    return TAI_STATUS_SUCCESS;
}

template <tai_object_type_t T, typename Table>
tai_status_t Config<T, Table>::copy_value(const AttributeInfo<T>& info, const tai_attribute_value_t& value,
                                          tai_attribute_t& dst, uint32_t i) {
    if (info.meta == nullptr) {
        return with_position(TAI_STATUS_INVALID_PARAMETER, i);
    }
    tai_attribute_t src{};
    src.id = dst.id;
    src.value = value;
    return with_position(tai_metadata_deepcopy_attr_value(info.meta, &src, &dst), i);
}

template <tai_object_type_t T, typename Table>
tai_status_t Config<T, Table>::get_attributes(uint32_t count, tai_attribute_t* list) {
    if (count > 0 && list == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    std::vector<error_info> infos;
    for (uint32_t i = 0; i < count; ++i) {
        tai_attribute_t& attr = list[i];
        auto it = m_info.find(attr.id);
        if (it == m_info.end()) {
            if (!m_default_getter) {
                return with_position(TAI_STATUS_ATTR_NOT_SUPPORTED_0, i);
            }
            infos.push_back({static_cast<int>(i), with_position(TAI_STATUS_ATTR_NOT_SUPPORTED_0, i)});
            continue;
        }
        const AttributeInfo<T>& info = it->second;
        if (info.getter) {
            int ret = info.getter(&attr, m_user);
            if (ret != TAI_STATUS_SUCCESS) {
                return with_position(ret, i);
            }
            continue;
        }
        bool has_value = false;
        tai_status_t ret = TAI_STATUS_SUCCESS;
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            S_AttributeValue value = effective_value(info);
            if (value) {
                has_value = true;
                ret = copy_value(info, *value, attr, i);
            }
        }
        if (!has_value) {
            if (!m_default_getter) {
                return TAI_STATUS_UNINITIALIZED;
            }
            infos.push_back({static_cast<int>(i), TAI_STATUS_UNINITIALIZED});
            continue;
        }
        if (ret != TAI_STATUS_SUCCESS) {
            return ret;
        }
    }
    if (infos.empty()) {
        return TAI_STATUS_SUCCESS;
    }
    std::vector<tai_attribute_t> copies;
    copies.reserve(infos.size());
    for (const error_info& info : infos) {
        copies.push_back(list[info.index]);
    }
    int ret = m_default_getter(static_cast<uint32_t>(copies.size()), copies.data(), m_user, infos.data());
    for (size_t k = 0; k < infos.size(); ++k) {
        list[infos[k].index] = copies[k];
    }
    return ret;
}

template <tai_object_type_t T, typename Table>
S_AttributeValue Config<T, Table>::effective_value(const AttributeInfo<T>& info) const {
    auto stored = m_config.find(info.id);
    if (stored != m_config.end()) {
        return S_AttributeValue(stored->second, &stored->second->raw()->value);
    }
    if (info.defaultvalue != nullptr) {
        return S_AttributeValue(S_AttributeValue(), info.defaultvalue);
    }
    if (info.meta != nullptr && info.meta->defaultvalue != nullptr) {
        return S_AttributeValue(S_AttributeValue(), info.meta->defaultvalue);
    }
    return nullptr;
}

template <tai_object_type_t T, typename Table>
S_AttributeValue Config<T, Table>::get(tai_attr_id_t id) const {
    std::lock_guard<std::mutex> lock(m_mtx);
    return _get(id);
}

template <tai_object_type_t T, typename Table>
S_AttributeValue Config<T, Table>::_get(tai_attr_id_t id) const {
    auto it = m_info.find(id);
    if (it == m_info.end()) {
        return nullptr;
    }
    return effective_value(it->second);
}

template <tai_object_type_t T, typename Table>
tai_status_t Config<T, Table>::clear_attributes(uint32_t count, const tai_attr_id_t* ids, FSMState& state,
                                                bool force) {
    (void)state;
    if (count > 0 && ids == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    std::vector<S_Attribute> released;
    std::lock_guard<std::mutex> lock(m_mtx);
    for (uint32_t i = 0; i < count; ++i) {
        auto it = m_info.find(ids[i]);
        if (it == m_info.end()) {
            return with_position(TAI_STATUS_ATTR_NOT_SUPPORTED_0, i);
        }
        if (!force && !detail::is_clearable(it->second.meta)) {
            TAI_WARN("can't clear non-clearable attribute: 0x%x", ids[i]);
            return with_position(TAI_STATUS_INVALID_ATTR_VALUE_0, i);
        }
        auto node = m_config.extract(ids[i]);
        if (!node.empty()) {
            // Freed after the store mutex is released.
            released.push_back(std::move(node.mapped()));
        }
    }
    return TAI_STATUS_SUCCESS;
}

template <tai_object_type_t T, typename Table>
void Config<T, Table>::clear() {
    std::map<tai_attr_id_t, S_Attribute> released;
    std::lock_guard<std::mutex> lock(m_mtx);
    m_config.swap(released);
}

}  // namespace tai::framework
