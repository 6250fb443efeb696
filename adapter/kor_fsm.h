// The module state machine of one board location.
#pragma once

#include <tai.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "framework/config.h"
#include "framework/fsm.h"
#include "framework/object.h"

namespace tai::kor {

class Module;
class NetIf;
class HostIf;

using S_Module = std::shared_ptr<Module>;
using S_NetIf = std::shared_ptr<NetIf>;
using S_HostIf = std::shared_ptr<HostIf>;

// The machine holds its objects through their framework bases (the object
// classes derive from them), which is all it uses of them: identifier,
// store, alarm cache and notify.
using S_ModuleObject = std::shared_ptr<framework::Object<TAI_OBJECT_TYPE_MODULE>>;
using S_NetIfObject = std::shared_ptr<framework::Object<TAI_OBJECT_TYPE_NETWORK_INTERFACE>>;
using S_HostIfObject = std::shared_ptr<framework::Object<TAI_OBJECT_TYPE_HOST_INTERFACE>>;

using framework::FSMState;

// The state's name ("init", "ready", ...); "unknown" for any other number.
std::string to_string(FSMState state);

class FSM : public framework::FSM {
public:
    // services may be null; it must outlive the machine.
    FSM(const framework::Location& location, const tai_service_method_table_t* services);
    ~FSM() override;

    // Attach an object: 0, or -1 when the pointer is null, the slot is taken
    // or the interface's index (its attribute 0) does not fit (network
    // interface 0, host interfaces 0 and 1).
    int set_module(S_ModuleObject module);
    int set_netif(S_NetIfObject netif);
    int set_hostif(S_HostIfObject hostif);

    // Detach an object: 0; -7 when there is none; -17 for a module whose
    // interfaces are still attached.
    tai_status_t remove_module();
    tai_status_t remove_netif();
    tai_status_t remove_hostif(int index);

    // Attribute hooks of the three objects' tables (run in the host's thread
    // under the object's mutex).
    tai_status_t set_attribute(tai_object_id_t oid, const tai_attribute_t* attr, FSMState* fsm);
    tai_status_t get_attribute(tai_object_id_t oid, tai_attribute_t* attr);
    // The network interface's default hooks: the CFP2-ACO plug-in's path.
    tai_status_t set_libaco_attribute(uint32_t count, const tai_attribute_t* list, FSMState* fsm,
                                      const framework::error_info* infos);
    tai_status_t get_libaco_attribute(uint32_t count, tai_attribute_t* list, const framework::error_info* infos);

    // A module and a network interface are attached and the module's admin
    // status is up.
    bool configured() override;
    framework::fsm_callback cb(FSMState state) override;
    framework::fsm_state_change_callback state_change_cb() override;

    // The module's operational status (module attribute 5) and the DSP status
    // code (network-interface attribute DSP_STATUS), both from the next state
    // so that they show a request from the moment it is made.
    int get_module_status() const;
    int get_dsp_status() const;

    const framework::Location& location() const { return m_location; }
    const std::string& prefix() const { return m_prefix; }
    const tai_service_method_table_t* services() const { return m_services; }
    bool removing() const { return m_removing.load(); }

    // Snapshots of the slots: the object stays alive for as long as the
    // caller holds it, also when another thread detaches it meanwhile. A
    // caller on the machine's thread drops it before it can be the last
    // owner of the machine (see framework::FSM).
    S_ModuleObject module() const;
    S_NetIfObject netif() const;
    S_HostIfObject hostif(int index) const;

private:
    FSMState _init_cb(FSMState current, void* user);
    FSMState _waiting_configuration_cb(FSMState current, void* user);
    FSMState _booting_first_half_cb(FSMState current, void* user);
    FSMState _waiting_aco_module_cb(FSMState current, void* user);
    FSMState _booting_aco_module_cb(FSMState current, void* user);
    FSMState _misc_config_cb(FSMState current, void* user);
    FSMState _waiting_rx_signal_cb(FSMState current, void* user);
    FSMState _booting_second_half_cb(FSMState current, void* user);
    FSMState _ready_cb(FSMState current, void* user);
    FSMState _state_change_cb(FSMState current, FSMState next, void* user);

    // Until the states get their behaviour: waits for a wake-up on the
    // eventfd and returns the requested state.
    FSMState _wait_for_request();

    // Guards m_module and m_netif: host threads attach and detach them while
    // the machine's thread reads them.
    mutable std::mutex m_slot_mutex;
    S_ModuleObject m_module;
    S_NetIfObject m_netif;
    // Guards the two host-interface slots. Lock order: an object's mutex
    // first, then this one; held only to copy or change a slot.
    mutable std::mutex m_hostif_mutex;
    S_HostIfObject m_hostif[2];
    // Set while remove_netif or remove_module waits for the thread.
    std::atomic<bool> m_removing{false};
    const tai_service_method_table_t* m_services;
    std::string m_prefix;
    framework::Location m_location;
    // The register access the host's I/O-handler callback gave this location
    // (m_has_io_handler), kept until the hardware layer takes it over; closed
    // with the machine.
    tai_module_io_handler_t m_io_handler{};
    bool m_has_io_handler = false;
};

} // namespace tai::kor
