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

// Driver records the machine hands on (dsp/tarnwave_200.h): only the state
// machine's own sources need their layout.
struct kor_tarnwave_200_param;
struct kor_block_ber_data;
struct lane_data_u32;

namespace tai::kor {

class HW;
enum module_check : int;

class libaco;
using S_libaco = std::shared_ptr<libaco>;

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

// Fills the DSP parameter record from the network interface's store; the
// caller has zeroed it. Always 0.
int create_dsp_param(kor_tarnwave_200_param& param, const framework::Config<TAI_OBJECT_TYPE_NETWORK_INTERFACE>& config);

// Acceptance window of the four received lane RMS levels.
struct rms_limit {
    uint32_t min;
    uint32_t max;
    uint32_t spread; // largest allowed difference between two lanes
    // Every lane within [min, max] and no two more than spread apart.
    bool within(const lane_data_u32& lanes) const;
};
// Whether a block BER read measured the line: the driver answered 0, or,
// with SD-FEC off (sd_fec false), it filled every block and only found the
// LP-SDFEC counters without a baseline, as it always does then. ret is the
// driver's result, ber the record it filled.
bool ber_measured(int ret, const kor_block_ber_data& ber, bool sd_fec);

// The state a written DSP status code (1-9) requests; false for any other
// code.
bool state_of_dsp_status(int code, FSMState& state);

class FSM : public framework::FSM {
public:
    // services may be null; it must outlive the machine. Asks the host's
    // I/O-handler callback for the location's register access and builds the
    // hardware layer over it (or over the built-in I2C bridge); throws
    // tai::Exception(-1) when the hardware layer cannot be built.
    FSM(const framework::Location& location, const tai_service_method_table_t* services);
    // Stops the thread (unless called on it), then frees the plug-in loader,
    // the hardware layer and the objects.
    ~FSM() override;

    // Attach an object: 0, or -1 when the pointer is null, the slot is taken
    // or the interface's index (its attribute 0) does not fit (network
    // interface 0, host interfaces 0 and 1).
    int set_module(S_ModuleObject module);
    int set_netif(S_NetIfObject netif);
    int set_hostif(S_HostIfObject hostif);

    // Detach an object: 0; -7 when there is none; -17 for a module whose
    // interfaces are still attached. The network interface and the module
    // are detached only once the thread has left the states that use them
    // (below 101, resp. 0, 1 or 300): the call blocks until then.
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
    // Waiting-configuration offers the parameter record, made from the
    // stored values, and checks the module's admin status on every tick: a
    // change needs no new entry until a tick has read the values. From then
    // on until the state is entered again (the tick may be on its way to
    // booting-first-half) it does.
    bool reads_again(FSMState state) override;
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

    // The hardware layer; null until it is built. It lives as long as the
    // machine.
    HW* hw() const { return m_hw.get(); }

    // The plug-in loader: a shared snapshot, null when there is none (it
    // exists from booting-aco-module on). A host thread that holds it keeps
    // the plug-in open across a replacement.
    S_libaco libaco_loader() const;
    // Replaces the loader (null drops it). The loader held before is released
    // after the new one is stored, outside the lock.
    void reset_libaco(S_libaco loader = nullptr);

    // Channels of the line: 1 for modulation format DP-QPSK (4), else 2.
    int channels() const;

protected:
    // A request only sends the machine back: the loop enters the smaller of
    // the requested state and the one it was going to. A machine that is
    // further back already stays there; on its way up it passes the
    // requested state again, so nothing the request asked for is skipped.
    // The one exception is a network interface's removal whose refused
    // bridge transfers made the running callback (waiting-configuration's
    // included) fall back to no-module, before or after its request was
    // made: the removal's waiting-configuration is entered. Taking the
    // removal's request also ends the refusal (the callback it was meant to
    // cut short has returned).
    FSMState combine_request(FSMState state, FSMState requested) override;

private:
    // Reaches the private members from the routing tests.
    friend struct FSMTestAccess;
    // The routing's explicit rows read the host-interface slots.
    friend struct fsm_routes;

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

    // Stores the CFP2-ACO identity in the module and checks its OUI against
    // the supported list: 0 accepted, 1 not accepted, -1 failure.
    int check_cfp2aco_vendor();
    // Clears the module's CFP2-ACO identity attributes: 0, -1 without module.
    int clear_cfp2aco_info();
    // The board's module check; a board that does not answer makes the next
    // answer a new insertion.
    module_check check_board();
    // Stores the CFP2-ACO identity (or clears it without a CFP2-ACO module,
    // as board reports) and the board's serial number and firmware versions
    // in the module: false when a store fails.
    bool refresh_module_identity(module_check board);
    // The reference a state callback holds until it returns so that the
    // machine outlives it (see kor_fsm_states.cpp).
    S_NetIfObject pin_for_callback() const;
    // ADC calibration and traffic acquisition, then the stored PRBS and LOSI
    // settings: 0 or -1.
    int boot_second_half();
    // Stores the statistics of a BER record and / or the lane RMS levels in
    // the network interface (either may be null): 0, -1 without it.
    int update_netif_stat(const kor_block_ber_data* ber, const lane_data_u32* rms);
    int clear_netif_stat();
    // The ready state's notifications of one BER period: the statistics only
    // when that period measured them (measured) and only those that hold a
    // value, then the optical powers; the PRBS list likewise while PRBS is
    // on.
    void notify_ber_period(bool measured);
    int clear_alarm_cache();
    // The acceptance window from the network interface's store.
    rms_limit rms_window() const;
    // True while the module object is attached (no reference is taken).
    bool has_module() const;
    // Zeroes param and fills it from the network interface's store: false
    // without a network interface or when the record cannot be made.
    bool configured_for_param(kor_tarnwave_200_param& param);
    bool configured_for_param(const S_NetIfObject& netif, kor_tarnwave_200_param& param);
    // configured() with netif as the network interface.
    bool configured_with(const S_NetIfObject& netif) const;
    // Locks m_tick_mutex for a removal, unless called on the machine's own
    // thread (a handler), which runs no tick meanwhile.
    std::unique_lock<std::mutex> lock_out_ticks();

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
    // Held by the ticks of init and waiting-configuration while they look at
    // the slots and the removing flag; a removal takes it to detach its
    // object and clear the flag, so that a tick sees the object and the
    // removal's flag, or neither. Lock order: an object's mutex first, then
    // this one, then the slot, store and hardware mutexes; nothing takes an
    // object's mutex while holding it.
    std::mutex m_tick_mutex;
    // A tick of waiting-configuration has read the stored values that
    // record that state (set before its reads); cleared when the tick waits
    // for the next one and when the state is entered. Sequentially
    // consistent: a write stores its value before it looks at the flag, so
    // either the tick reads the value or the write sees the flag.
    std::atomic<bool> m_tick_read{false};
    // The machine fell from waiting-configuration or a later state to
    // no-module while the bridge refused transfers for a removal whose
    // request had not been taken yet (set by the state change; taken by
    // combine_request, cleared when the removal ends).
    std::atomic<bool> m_refused_fall{false};
    const tai_service_method_table_t* m_services;
    std::string m_prefix;
    framework::Location m_location;
    std::unique_ptr<HW> m_hw;
    // Guards m_libaco: the machine's thread replaces the loader while host
    // threads route plug-in attributes through it.
    mutable std::mutex m_libaco_mutex;
    S_libaco m_libaco;
    // The state misc-config was last entered from (not itself), set by the
    // state change: where it goes back to when it is entered again from
    // itself (a request that came while it ran). Machine's thread only.
    FSMState m_misc_config_from = framework::FSM_STATE_BOOTING_ACO_MODULE;
    // The host was told of the board's present insertion (presence
    // callback). Machine's thread only.
    bool m_board_seen = false;
};

} // namespace tai::kor
