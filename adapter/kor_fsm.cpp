#include "adapter/kor_fsm.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <taimetadata.h>

#include "adapter/hw.h"
#include "framework/logger.h"

namespace tai::kor {

using namespace tai::framework;

std::string to_string(FSMState state) {
    switch (state) {
    case FSM_STATE_INIT:
        return "init";
    case FSM_STATE_NO_MODULE:
        return "no-module";
    case FSM_STATE_WAITING_CONFIGURATION:
        return "waiting-configuration";
    case FSM_STATE_BOOTING_FIRST_HALF:
        return "booting-first-half";
    case FSM_STATE_WAITING_ACO_MODULE:
        return "waiting-aco-module";
    case FSM_STATE_BOOTING_ACO_MODULE:
        return "booting-aco-module";
    case FSM_STATE_MISC_CONFIG:
        return "misc-config";
    case FSM_STATE_WAITING_RX_SIGNAL:
        return "waiting-rx-signal";
    case FSM_STATE_BOOTING_SECOND_HALF:
        return "booting-second-half";
    case FSM_STATE_READY:
        return "ready";
    case FSM_STATE_END:
        return "end";
    default:
        return "unknown";
    }
}

namespace {

// DSP status codes of the network interface's DSP_STATUS attribute, in both
// directions: read from a state, and the state a written code requests.
struct dsp_status_row {
    FSMState state;
    int code;
};
constexpr dsp_status_row dsp_status_table[] = {
    {FSM_STATE_INIT, 1},
    {FSM_STATE_NO_MODULE, 1},
    {FSM_STATE_WAITING_CONFIGURATION, 2},
    {FSM_STATE_BOOTING_FIRST_HALF, 3},
    {FSM_STATE_WAITING_ACO_MODULE, 4},
    {FSM_STATE_BOOTING_ACO_MODULE, 5},
    {FSM_STATE_WAITING_RX_SIGNAL, 6},
    {FSM_STATE_BOOTING_SECOND_HALF, 7},
    {FSM_STATE_READY, 8},
    {FSM_STATE_MISC_CONFIG, 9},
};

// The index an interface was created with (its attribute 0, not the low
// bits of its identifier); -1 when it has none.
template <tai_object_type_t T>
long interface_index(Object<T>& object) {
    const S_AttributeValue v = object.config().get(0);
    return v ? static_cast<long>(v->u32) : -1;
}

} // namespace

// Code 1 requests 1: the first row of a code wins only for reads of state 0.
bool state_of_dsp_status(int code, FSMState& state) {
    for (const auto& row : dsp_status_table) {
        if (row.code == code && row.state != FSM_STATE_INIT) {
            state = row.state;
            return true;
        }
    }
    return false;
}

FSM::FSM(const Location& location, const tai_service_method_table_t* services)
    : m_services(services), m_prefix("[module(" + location + ")]"), m_location(location) {
    // The host's register access for this location, asked once. The
    // hardware layer copies the record; nothing here keeps it.
    tai_module_io_handler_t handler{};
    const tai_module_io_handler_t* selected = nullptr;
    if (m_services != nullptr && m_services->get_module_io_handler != nullptr) {
        if (m_services->get_module_io_handler(m_location.c_str(), &handler) == 0) {
            selected = &handler;
        } else {
            TAI_WARN("failed to get IO handler from the callback for module %s. use default handler", m_location);
        }
    }
    // Without a handler the layer opens the location's built-in I2C bridge;
    // it throws -1 when that fails, and the machine is not built.
    m_hw = std::make_unique<HW>(m_location, selected);
}

FSM::~FSM() {
    // The thread uses the loader, the hardware layer and the slots: it goes
    // first. On the machine's own thread this only requests the end (the
    // base never joins itself).
    stop();
    reset_libaco(nullptr);
    m_hw.reset();
    S_HostIfObject hostif1, hostif0;
    S_NetIfObject netif;
    S_ModuleObject module;
    {
        std::lock_guard lk(m_hostif_mutex);
        hostif1 = std::move(m_hostif[1]);
        hostif0 = std::move(m_hostif[0]);
    }
    {
        std::lock_guard lk(m_slot_mutex);
        netif = std::move(m_netif);
        module = std::move(m_module);
    }
    hostif1.reset();
    hostif0.reset();
    netif.reset();
    module.reset();
}

int FSM::set_module(S_ModuleObject module) {
    if (!module) {
        return -1;
    }
    std::lock_guard lk(m_slot_mutex);
    if (m_module) {
        return -1;
    }
    m_module = std::move(module);
    return 0;
}

int FSM::set_netif(S_NetIfObject netif) {
    if (!netif) {
        return -1;
    }
    if (interface_index(*netif) != 0) {
        TAI_ERROR("index out of range");
        return -1;
    }
    std::lock_guard lk(m_slot_mutex);
    if (m_netif) {
        return -1;
    }
    m_netif = std::move(netif);
    return 0;
}

int FSM::set_hostif(S_HostIfObject hostif) {
    if (!hostif) {
        return -1;
    }
    const long index = interface_index(*hostif);
    if (index < 0 || index > 1) {
        TAI_ERROR("index out of range");
        return -1;
    }
    std::lock_guard lk(m_hostif_mutex);
    if (m_hostif[index]) {
        return -1;
    }
    m_hostif[index] = std::move(hostif);
    return 0;
}

namespace {

void sleep_1ms() {
    timespec req{0, 1000000L};
    timespec rem{};
    while (::nanosleep(&req, &rem) != 0 && errno == EINTR) {
        req = rem;
    }
}

} // namespace

tai_status_t FSM::remove_module() {
    {
        std::scoped_lock lk(m_slot_mutex, m_hostif_mutex);
        if (!m_module) {
            return TAI_STATUS_ITEM_NOT_FOUND;
        }
        if (m_netif || m_hostif[0] || m_hostif[1]) {
            TAI_WARN("can't remove a module before removing its siblings");
            return TAI_STATUS_OBJECT_IN_USE;
        }
    }
    // The init states use no object: once the thread is there (or has
    // ended) the module can go. The removing flag keeps the init callback
    // from moving on before the slot is empty.
    m_removing.store(true);
    const uint64_t ticket = request_state(FSM_STATE_INIT);
    // Called from a notification handler on the machine's own thread, the
    // wait could never end. The running callback holds its own reference to
    // what it uses, so the slot can go at once; the request takes the
    // machine to init when that callback returns.
    // Otherwise the wait ends once the thread has acted on the request: a
    // state it was in before (a callback still running) does not count.
    for (bool own = on_own_thread(); !own;) {
        const FSMState cur = current();
        TAI_DEBUG("state: %s", to_string(cur));
        if (request_done(ticket) &&
            (cur == FSM_STATE_INIT || cur == FSM_STATE_NO_MODULE || cur == FSM_STATE_END)) {
            break;
        }
        sleep_1ms();
    }
    S_ModuleObject module;
    {
        // Between two ticks of init: one sees the module and the flag, or
        // neither, never the flag cleared with the module still there.
        const auto ticks = lock_out_ticks();
        std::lock_guard lk(m_slot_mutex);
        module = std::move(m_module);
        m_removing.store(false);
    }
    return TAI_STATUS_SUCCESS;
}

tai_status_t FSM::remove_netif() {
    if (!netif()) {
        return TAI_STATUS_ITEM_NOT_FOUND;
    }
    // From here on the built-in bridge refuses every transfer, so a
    // hardware step of the running callback fails fast and the callback
    // falls back instead of finishing a long bring-up first. The loop ends
    // the refusal once that callback has returned and it takes the request
    // below (combine_request): the state entered for the removal has
    // hardware steps of its own to run.
    m_hw->set_interrupted(true);
    m_removing.store(true);
    const uint64_t ticket = request_state(FSM_STATE_WAITING_CONFIGURATION);
    // From the machine's own thread (a notification handler) the wait could
    // never end; see remove_module.
    for (bool own = on_own_thread(); !own;) {
        const FSMState cur = current();
        if (request_done(ticket) && (cur < FSM_STATE_BOOTING_FIRST_HALF || cur == FSM_STATE_END)) {
            break;
        }
        sleep_1ms();
    }
    S_NetIfObject netif;
    {
        // Between two ticks of waiting-configuration (see remove_module): a
        // tick that found the interface keeps it and the flag to its end.
        const auto ticks = lock_out_ticks();
        std::lock_guard lk(m_slot_mutex);
        netif = std::move(m_netif);
        m_removing.store(false);
        m_hw->set_interrupted(false);
        m_refused_fall.store(false);
    }
    return TAI_STATUS_SUCCESS;
}

std::unique_lock<std::mutex> FSM::lock_out_ticks() {
    std::unique_lock lk(m_tick_mutex, std::defer_lock);
    if (!on_own_thread()) {
        lk.lock();
    }
    return lk;
}

tai_status_t FSM::remove_hostif(int index) {
    if (static_cast<unsigned>(index) > 1) {
        return TAI_STATUS_ITEM_NOT_FOUND;
    }
    S_HostIfObject hostif;
    {
        std::lock_guard lk(m_hostif_mutex);
        if (!m_hostif[index]) {
            return TAI_STATUS_ITEM_NOT_FOUND;
        }
        hostif = std::move(m_hostif[index]);
    }
    return TAI_STATUS_SUCCESS;
}

S_ModuleObject FSM::module() const {
    std::lock_guard lk(m_slot_mutex);
    return m_module;
}

S_NetIfObject FSM::netif() const {
    std::lock_guard lk(m_slot_mutex);
    return m_netif;
}

S_HostIfObject FSM::hostif(int index) const {
    if (static_cast<unsigned>(index) > 1) {
        return nullptr;
    }
    std::lock_guard lk(m_hostif_mutex);
    return m_hostif[index];
}

bool FSM::has_module() const {
    std::lock_guard lk(m_slot_mutex);
    return m_module != nullptr;
}

int FSM::channels() const {
    S_NetIfObject n = netif();
    if (!n) {
        return 2;
    }
    const S_AttributeValue v = n->config().get(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT);
    return v && v->s32 == TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK ? 1 : 2;
}

bool FSM::configured() {
    return configured_with(netif());
}

bool FSM::configured_with(const S_NetIfObject& netif) const {
    if (!netif) {
        return false;
    }
    S_ModuleObject m = module();
    if (!m) {
        return false;
    }
    const S_AttributeValue admin = m->config().get(TAI_MODULE_ATTR_ADMIN_STATUS);
    return admin && admin->s32 == TAI_MODULE_ADMIN_STATUS_UP;
}

bool FSM::reads_again(FSMState state) {
    return state == FSM_STATE_WAITING_CONFIGURATION && !m_tick_read.load();
}

fsm_callback FSM::cb(FSMState state) {
    using member = FSMState (FSM::*)(FSMState, void*);
    member callback = nullptr;
    switch (state) {
    case FSM_STATE_INIT:
    case FSM_STATE_NO_MODULE:
        callback = &FSM::_init_cb;
        break;
    case FSM_STATE_WAITING_CONFIGURATION:
        callback = &FSM::_waiting_configuration_cb;
        break;
    case FSM_STATE_BOOTING_FIRST_HALF:
        callback = &FSM::_booting_first_half_cb;
        break;
    case FSM_STATE_WAITING_ACO_MODULE:
        callback = &FSM::_waiting_aco_module_cb;
        break;
    case FSM_STATE_BOOTING_ACO_MODULE:
        callback = &FSM::_booting_aco_module_cb;
        break;
    case FSM_STATE_MISC_CONFIG:
        callback = &FSM::_misc_config_cb;
        break;
    case FSM_STATE_WAITING_RX_SIGNAL:
        callback = &FSM::_waiting_rx_signal_cb;
        break;
    case FSM_STATE_BOOTING_SECOND_HALF:
        callback = &FSM::_booting_second_half_cb;
        break;
    case FSM_STATE_READY:
        callback = &FSM::_ready_cb;
        break;
    default:
        TAI_ERROR("%s unhandled state: %s", m_prefix, to_string(state));
        return {};
    }
    return [this, callback](FSMState current, void* user) { return (this->*callback)(current, user); };
}

FSMState FSM::combine_request(FSMState state, FSMState requested) {
    // A network interface's removal refuses the built-in bridge's transfers
    // so that the callback running when it began ends early. That callback
    // has returned now: the state the removal asks for must reach the
    // hardware again (waiting-configuration puts the CFP2-ACO into low
    // power). A callback of waiting-configuration (its own low-power step
    // refused) or of a later state that fell back to no-module failed
    // because of the refusal (or of a fault that waiting-configuration finds
    // again on its own): the removal's state is entered, not no-module,
    // which would leave the module as it was.
    // The refusal begins just before the removal's request is made: a
    // callback refused in that instant has already taken the machine to
    // no-module, which the state change noted (m_refused_fall).
    // (The slot holds the smallest request: one above waiting-configuration
    // is not the removal's, which is still to come.)
    if (requested <= FSM_STATE_WAITING_CONFIGURATION && m_removing.load() && m_hw->bridge().interrupted.load()) {
        m_hw->set_interrupted(false);
        const bool fell = m_refused_fall.exchange(false);
        if (state == FSM_STATE_NO_MODULE && (current() >= FSM_STATE_WAITING_CONFIGURATION || fell) &&
            requested == FSM_STATE_WAITING_CONFIGURATION) {
            return requested;
        }
    }
    return std::min(state, requested);
}

fsm_state_change_callback FSM::state_change_cb() {
    return [this](FSMState current, FSMState next, void* user) { return _state_change_cb(current, next, user); };
}

int FSM::get_module_status() const {
    const FSMState n = next();
    if (n >= FSM_STATE_WAITING_CONFIGURATION && n <= FSM_STATE_BOOTING_SECOND_HALF) {
        return TAI_MODULE_OPER_STATUS_INITIALIZE;
    }
    if (n == FSM_STATE_READY) {
        return TAI_MODULE_OPER_STATUS_READY;
    }
    return TAI_MODULE_OPER_STATUS_UNKNOWN;
}

int FSM::get_dsp_status() const {
    const FSMState n = next();
    for (const auto& row : dsp_status_table) {
        if (row.state == n) {
            return row.code;
        }
    }
    return 0;
}

} // namespace tai::kor
