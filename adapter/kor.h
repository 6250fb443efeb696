// The adapter's TAI objects (module, network interface, host interface), the
// object identifiers and the platform that owns every object and one module
// state machine per board location.
#pragma once

#include <tai.h>

#include <memory>
#include <string>

#include "adapter/attribute.h"
#include "framework/object.h"
#include "framework/platform.h"

namespace tai::kor {

class FSM;
class Module;
class NetIf;
class HostIf;
using S_FSM = std::shared_ptr<FSM>;
using S_Module = std::shared_ptr<Module>;
using S_NetIf = std::shared_ptr<NetIf>;
using S_HostIf = std::shared_ptr<HostIf>;

// The user pointer of an object's attribute store: every table hook and
// default hook gets it. fsm stays null until the platform has attached the
// object to its state machine (see attribute_setter).
struct hook_block {
    FSM* fsm = nullptr;
    tai_object_id_t id = TAI_NULL_OBJECT_ID;
};

// The location numbers that name a board position: the texts "1" to "8"
// exactly. The number selects an I2C bus (2 x location + 39) and makes the
// module identifier, so no other spelling may alias one of them.
constexpr int MIN_LOCATION = 1;
constexpr int MAX_LOCATION = 8;
// The location's number, or 0 for any other text.
int location_number(const std::string& text);

// The first attribute with identifier 0 (location or index), or null.
const tai_attribute_t* find_attribute_0(uint32_t count, const tai_attribute_t* list);

// Identifier of an interface of type (network or host interface) under the
// module: (type << 48) | ((module & 0xFF) << 16) | index. The index is the
// list's attribute 0: missing or negative throws tai::Exception -14; an index
// the interface has no slot for (network interface: 0 only; host interface:
// 0 or 1) throws -5, as it would spill into the module byte.
tai_object_id_t interface_oid(tai_object_type_t type, tai_object_id_t module_id, uint32_t count,
                              const tai_attribute_t* list);

// Keeps the hook block ahead of the object base, which builds the store
// (and so hands the block to setters) while it is constructed.
struct with_hook_block {
    hook_block m_hooks;
};

class Module : private with_hook_block, public framework::Object<TAI_OBJECT_TYPE_MODULE> {
public:
    // Throws tai::Exception: -14 without a location, -5 for a location other
    // than "1" to "8", the store's status for a refused creation list.
    Module(uint32_t count, const tai_attribute_t* list, const S_FSM& fsm);

    tai_object_id_t id() const override { return m_hooks.id; }
    S_FSM fsm() const;
    // Lets the hooks reach the state machine (before the object is attached).
    void bind_hooks();
    const std::string& location() const { return m_location; }

private:
    std::string m_location;
};

class NetIf : private with_hook_block, public framework::Object<TAI_OBJECT_TYPE_NETWORK_INTERFACE> {
public:
    NetIf(const S_Module& module, uint32_t count, const tai_attribute_t* list);
    tai_object_id_t id() const override { return m_hooks.id; }
    void bind_hooks();

private:
    S_FSM m_fsm;
};

class HostIf : private with_hook_block, public framework::Object<TAI_OBJECT_TYPE_HOST_INTERFACE> {
public:
    HostIf(const S_Module& module, uint32_t count, const tai_attribute_t* list);
    tai_object_id_t id() const override { return m_hooks.id; }
    void bind_hooks();
    // The index (0 or 1), the identifier's low 16 bits.
    int index() const { return static_cast<int>(m_hooks.id & 0xFFFF); }

private:
    S_FSM m_fsm;
};

// Presence mode (the host gives the module-presence callback): one state
// machine per location 1 to 8 for the platform's whole life. Lazy mode: a
// module's creation makes its location's state machine and its removal drops
// it.
class Platform : public framework::Platform {
public:
    // Presence mode: throws tai::Exception (-1) when a state machine does not
    // start, or with the status of a state machine that cannot be built.
    explicit Platform(const tai_service_method_table_t* services);
    ~Platform() override;

    tai_status_t create(tai_object_type_t type, tai_object_id_t module_id, uint32_t count,
                        const tai_attribute_t* list, tai_object_id_t* id) override;
    tai_status_t remove(tai_object_id_t id) override;
    tai_object_type_t get_object_type(tai_object_id_t id) override;
    tai_object_id_t get_module_id(tai_object_id_t id) override;

    bool presence_mode() const { return m_presence; }

private:
    tai_status_t create_module(uint32_t count, const tai_attribute_t* list, tai_object_id_t* id);
    tai_status_t create_interface(tai_object_type_t type, tai_object_id_t module_id, uint32_t count,
                                  const tai_attribute_t* list, tai_object_id_t* id);
    // Lazy mode: makes and starts the location's state machine. -6 when the
    // location has one (or one is being made), the construction's status, -1
    // when it does not start.
    tai_status_t make_fsm(const std::string& location, S_FSM* fsm);
    // Lazy mode: forgets the location's state machine; the machine itself is
    // released by the caller, outside the registry lock.
    S_FSM drop_fsm(const std::string& location);
    S_FSM find_fsm(const std::string& location) const;
    // Registers an attached object under its identifier: 0, or -6.
    tai_status_t register_object(const std::shared_ptr<framework::BaseObject>& obj);

    const bool m_presence;
};

}  // namespace tai::kor
