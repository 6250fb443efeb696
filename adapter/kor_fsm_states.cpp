// The state callbacks of the module state machine: bring-up from board
// detection to the stored configuration, then waiting for signal, the second
// boot half and supervision. Each runs on the machine's thread and returns
// the state to enter; every failure returns no-module (1).
#include "adapter/kor_fsm.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "adapter/hw.h"
#include "adapter/libaco.h"
#include "dsp/tarnwave_200_mon.h"
#include "framework/fd.h"
#include "framework/logger.h"
#include "host_bool.h"

namespace tai::kor {

using namespace tai::framework;

namespace {

using NetIfConfig = Config<TAI_OBJECT_TYPE_NETWORK_INTERFACE>;

constexpr long NS_PER_S = 1000000000L;

// A timerfd on CLOCK_REALTIME, closed when it goes out of scope (so on every
// return of the state that made it).
class state_timer {
public:
    state_timer() : m_fd(::timerfd_create(CLOCK_REALTIME, 0)) {}

    bool valid() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }

    // First expiry after first_ns, then every period_s seconds (0: once).
    bool arm(long first_ns, long period_s) {
        itimerspec spec{};
        spec.it_value.tv_sec = first_ns / NS_PER_S;
        spec.it_value.tv_nsec = first_ns % NS_PER_S;
        spec.it_interval.tv_sec = period_s;
        return ::timerfd_settime(m_fd.get(), 0, &spec, nullptr) == 0;
    }

    // Consumes the expiry count.
    void read() {
        uint64_t expiries = 0;
        [[maybe_unused]] ssize_t n = ::read(m_fd.get(), &expiries, sizeof expiries);
    }

private:
    unique_fd m_fd;
};

// A timer of the waiting pattern: first expiry after 1 ns, then every
// period_s seconds. Invalid when it cannot be made.
bool make_tick(state_timer& timer, long period_s) {
    if (!timer.valid() || !timer.arm(1, period_s)) {
        TAI_ERROR("failed to create a timer: %s", std::strerror(errno));
        return false;
    }
    return true;
}

enum class woken { event, tick, ber, failed };

// Reads (and so clears) the eventfd's counter.
void read_eventfd(int eventfd) {
    if (eventfd < 0) {
        return;
    }
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(eventfd, &count, sizeof count);
}

// Waits on the machine's eventfd and the timers; the eventfd wins over the
// tick, the tick over the BER timer. ber may be null or disarmed. A wake-up
// of the eventfd is consumed here and counts only while a request waits for
// the loop (the state then returns and the loop takes it); one whose request
// the loop has taken already is dropped. poll() rather than select(): a host
// process may hold more than FD_SETSIZE descriptors, and FD_SET on a
// descriptor at or above it writes past the set.
woken wait_for(const framework::FSM& machine, const state_timer& tick, const state_timer* ber) {
    const int eventfd = machine.eventfd();
    for (;;) {
        // A request that is pending already needs no wake-up: the loop may
        // have read its wake-up away together with an earlier request.
        if (machine.request_pending()) {
            return woken::event;
        }
        // A negative descriptor is ignored by poll().
        pollfd fds[3] = {{eventfd, POLLIN, 0}, {tick.fd(), POLLIN, 0}, {ber != nullptr ? ber->fd() : -1, POLLIN, 0}};
        const int ret = ::poll(fds, 3, -1);
        if (ret < 0) {
            if (errno == EINTR) {
                continue;
            }
            TAI_ERROR("poll failed: %s", std::strerror(errno));
            return woken::failed;
        }
        for (const pollfd& fd : fds) {
            if ((fd.revents & (POLLERR | POLLNVAL)) != 0) {
                TAI_ERROR("poll failed: %s", std::strerror(EBADF));
                return woken::failed;
            }
        }
        if (fds[0].revents != 0) {
            read_eventfd(eventfd);
            if (machine.request_pending()) {
                return woken::event;
            }
        }
        if (fds[1].revents != 0) {
            return woken::tick;
        }
        if (fds[2].revents != 0) {
            return woken::ber;
        }
    }
}

// A state that cannot make its timer would return at once and be entered
// again at once; this waits up to 1 s for a wake before it fails, so the
// machine retries at the pace of a tick instead of spinning.
FSMState timer_failure(int eventfd) {
    pollfd fd{eventfd, POLLIN, 0};
    ::poll(&fd, 1, 1000);
    return FSM_STATE_NO_MODULE;
}

// What a supervision state's tick decides: the state that ends the
// callback, or none to wait for the next tick.
using tick_result = std::optional<FSMState>;

// The wait of the supervision states (105, 106 and 200). A pending request
// returns current (the loop then takes the request), a failed wait 1. Each
// tick first checks the board: a board without a CFP2-ACO module returns
// 102, no board 1; with both, on_tick runs. Each expiry of ber (null: none)
// runs on_ber.
template <typename OnTick, typename OnBer>
FSMState supervise(const framework::FSM& machine, HW& hw, FSMState current, state_timer& tick, state_timer* ber,
                   OnTick on_tick, OnBer on_ber) {
    for (;;) {
        switch (wait_for(machine, tick, ber)) {
        case woken::event:
            return current;
        case woken::failed:
            return FSM_STATE_NO_MODULE;
        case woken::ber:
            if (ber != nullptr) {
                ber->read();
                on_ber();
            }
            break;
        case woken::tick:
            tick.read();
            switch (hw.check_module()) {
            case BOARD_AND_MODULE:
                break;
            case BOARD_ONLY:
                return FSM_STATE_WAITING_ACO_MODULE;
            default:
                return FSM_STATE_NO_MODULE;
            }
            if (const tick_result next = on_tick()) {
                return *next;
            }
            break;
        }
    }
}

template <typename OnTick>
FSMState supervise(const framework::FSM& machine, HW& hw, FSMState current, state_timer& tick, OnTick on_tick) {
    return supervise(machine, hw, current, tick, nullptr, std::move(on_tick), [] {});
}

// Stores a text as a char list with the forced store (read-only attributes
// allowed, no state change).
template <tai_object_type_t T>
tai_status_t store_text(Config<T>& config, tai_attr_id_t id, const std::string& text) {
    tai_attribute_t attr{};
    attr.id = id;
    attr.value.charlist.count = static_cast<uint32_t>(text.size());
    attr.value.charlist.list = const_cast<char*>(text.data());
    return config.forced_store(attr);
}

template <tai_object_type_t T>
tai_status_t store_u32(Config<T>& config, tai_attr_id_t id, uint32_t value) {
    tai_attribute_t attr{};
    attr.id = id;
    attr.value.u32 = value;
    return config.forced_store(attr);
}

template <tai_object_type_t T>
bool read_bool(const Config<T>& config, tai_attr_id_t id, bool dflt) {
    const S_AttributeValue v = config.get(id);
    return v ? host_bool(v.get()) : dflt;
}

template <tai_object_type_t T>
int32_t read_s32(const Config<T>& config, tai_attr_id_t id, int32_t dflt) {
    const S_AttributeValue v = config.get(id);
    return v ? v->s32 : dflt;
}

// The location as a decimal int (0 when it is not one).
int location_index(const std::string& location) {
    int value = 0;
    auto [p, ec] = std::from_chars(location.data(), location.data() + location.size(), value);
    return ec == std::errc() ? value : 0;
}

// The client-channel record of the parameter record; fec is the record's
// FEC type byte.
void fill_client(kor_tarnwave_200_client_param& c, uint8_t fec) {
    const uint8_t bytes[15] = {1, 1, 0, 1, 0, 1, fec, 1, 0, 0, 1, 0, 0, 0, 0};
    static_assert(sizeof(kor_tarnwave_200_client_param) == sizeof bytes);
    std::memcpy(&c, bytes, sizeof bytes);
}

} // namespace

int create_dsp_param(kor_tarnwave_200_param& param, const NetIfConfig& config) {
    param.diff_encoding = read_bool(config, TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING, false) ? 1 : 0;
    switch (read_s32(config, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE, -1)) {
    case 0:
        param.sd_fec_type = 0;
        break;
    case 1:
        param.sd_fec_type = 1;
        break;
    default:
        break;
    }
    switch (read_s32(config, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD, -1)) {
    case 1:
        param.mld = 0;
        break;
    case 2:
        param.mld = 1;
        break;
    default:
        break;
    }
    switch (read_s32(config, TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT, -1)) {
    case TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK:
        param.modulation = 0;
        if (param.mld == 1 && param.sd_fec_type == 0) {
            TAI_DEBUG("interoperablity mode setting enabled");
            param.modulation = 3;
        }
        break;
    case TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM:
        param.modulation = 1;
        break;
    default:
        break;
    }
    param.line_opt_a = 0;
    param.line_opt_b = 1;
    param.reg_variant_sel = 4;
    uint8_t fec = 0;
    switch (read_s32(config, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_HD_FEC_TYPE, -1)) {
    case 1:
        fec = 0;
        break;
    case 2:
        fec = 1;
        break;
    default:
        break;
    }
    fill_client(param.client[0], fec);
    fill_client(param.client[1], fec);
    param.ln_setup_opt = 1;
    param.avs_on = 0;
    return 0;
}

bool FSM::configured_for_param(kor_tarnwave_200_param& param) {
    return configured_for_param(netif(), param);
}

bool FSM::configured_for_param(const S_NetIfObject& netif, kor_tarnwave_200_param& param) {
    if (!netif) {
        return false;
    }
    std::memset(&param, 0, sizeof param);
    return create_dsp_param(param, netif->config()) >= 0;
}

int FSM::check_cfp2aco_vendor() {
    cfp2aco_info info;
    if (m_hw->get_cfp2aco_vendor_info(info, {}) < 0) {
        TAI_ERROR("failed to get CFP2ACO vendor info");
        return -1;
    }
    S_ModuleObject m = module();
    if (!m) {
        return -1;
    }
    auto& config = m->config();
    if (store_text(config, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_NAME, info.vendor_name) != 0 ||
        store_u32(config, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_OUI, info.oui) != 0 ||
        store_text(config, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_PART_NUMBER, info.part_number) != 0 ||
        store_text(config, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_SERIAL_NUMBER, info.serial_number) != 0 ||
        store_text(config, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_FIRMWARE_VERSION, info.firmware_version) !=
            0) {
        return -1;
    }
    const S_AttributeValue list = config.get(TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SUPPORTED_CFP2ACO_VENDOR_OUI);
    if (!list || list->u32list.count == 0 || list->u32list.list == nullptr) {
        TAI_DEBUG("accept any CFP2ACO oui: 0x%x", info.oui);
        return 0;
    }
    const uint32_t* first = list->u32list.list;
    const uint32_t* last = first + list->u32list.count;
    if (std::find(first, last, info.oui) != last) {
        TAI_DEBUG("CFP2ACO is supported. oui 0x%x", info.oui);
        return 0;
    }
    TAI_DEBUG("CFP2ACO is not supported. oui: 0x%x", info.oui);
    return 1;
}

int FSM::clear_cfp2aco_info() {
    S_ModuleObject m = module();
    if (!m) {
        return -1;
    }
    const tai_attr_id_t ids[] = {
        TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_NAME,
        TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_OUI,
        TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_PART_NUMBER,
        TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_SERIAL_NUMBER,
        TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_FIRMWARE_VERSION,
    };
    for (tai_attr_id_t id : ids) {
        FSMState state = 0;
        m->config().clear_attributes(1, &id, state, true);
    }
    return 0;
}

module_check FSM::check_board() {
    const module_check m = m_hw->check_module();
    // The next time the board answers is a new insertion; a check that a
    // removal's refusal of the bridge's transfers cut short says nothing of
    // the board.
    if (m == NO_BOARD && !m_hw->bridge().interrupted.load()) {
        m_board_seen = false;
    }
    return m;
}

// 0 and 1: waits for the board to answer and a module object to exist.
FSMState FSM::_init_cb(FSMState current, void*) {
    const int efd = eventfd();
    state_timer tick;
    // After a failure (1) the first look at the board waits a full tick: a
    // step that fails at once would otherwise restart the bring-up at once,
    // over and over, spinning this thread and flooding the log.
    const long first_ns = current == FSM_STATE_NO_MODULE ? NS_PER_S : 1;
    if (!tick.valid() || !tick.arm(first_ns, 1)) {
        TAI_ERROR("failed to create a timer: %s", std::strerror(errno));
        return timer_failure(efd);
    }
    for (;;) {
        switch (wait_for(*this, tick, nullptr)) {
        case woken::event:
            // A request only sends the machine back (the loop enters the
            // smaller state), so it never moves it on without a board.
            return current;
        case woken::tick: {
            tick.read();
            const bool present = check_board() != NO_BOARD;
            // Once per insertion: the flag outlives this state, which is
            // entered again on every fall back and module removal.
            if (present && !m_board_seen) {
                m_board_seen = true;
                if (m_services != nullptr && m_services->module_presence != nullptr) {
                    std::string location = m_location; // the callback takes a non-const text
                    m_services->module_presence(true, location.data());
                }
            }
            // The module and the removal's flag go together (remove_module).
            std::lock_guard ticks(m_tick_mutex);
            if (present && has_module() && !m_removing.load()) {
                return FSM_STATE_WAITING_CONFIGURATION;
            }
            break;
        }
        case woken::ber:
            break;
        case woken::failed:
            return FSM_STATE_NO_MODULE;
        }
    }
}

bool FSM::refresh_module_identity(module_check board) {
    if (board != BOARD_AND_MODULE) {
        TAI_INFO("%s clear CFP2ACO info", m_prefix);
        clear_cfp2aco_info();
    } else if (check_cfp2aco_vendor() < 0) {
        TAI_ERROR("%s failed to set CFP2ACO info", m_prefix);
    }
    S_ModuleObject m = module();
    return !m || (store_text(m->config(), TAI_MODULE_ATTR_VENDOR_SERIAL_NUMBER, m_hw->get_serial_number({})) == 0 &&
                  store_text(m->config(), TAI_MODULE_ATTR_FIRMWARE_VERSION, m_hw->get_firmware_versions({})) == 0);
}

// 100: low power; waits until the module is configured and the DSP accepts
// the parameter record. The record is offered again on every tick while the
// module is configured: a write that fixes a refused combination needs no
// request of its own.
FSMState FSM::_waiting_configuration_cb(FSMState current, void*) {
    TAI_DEBUG("%s set CFP2ACO to low power mode", m_prefix);
    if (m_hw->set_line_status(KOR_LINE_ST_LOW_POWER, 20, 1000000, true) < 0) {
        TAI_ERROR("%s failed to set low power mode", m_prefix);
        return FSM_STATE_NO_MODULE;
    }
    const int efd = eventfd();
    state_timer tick;
    if (!make_tick(tick, 1)) {
        return timer_failure(efd);
    }
    bool first = true;
    bool was_configured = false;
    bool refused = false;
    for (;;) {
        switch (wait_for(*this, tick, nullptr)) {
        case woken::event:
            return current;
        case woken::tick: {
            tick.read();
            const module_check board = check_board();
            if (board == NO_BOARD) {
                // The board is gone: start again where it is looked for.
                return FSM_STATE_NO_MODULE;
            }
            // From here on a write of a value read below asks for this state
            // again (reads_again): this tick may leave with what it read.
            m_tick_read.store(true);
            // One network interface for the whole tick: a removal detaches
            // it (and clears its flag) only between two ticks.
            std::lock_guard ticks(m_tick_mutex);
            const S_NetIfObject n = netif();
            const bool now = configured_with(n);
            // The module's identity on entry and whenever it becomes
            // configured.
            if ((first || (now && !was_configured)) && !refresh_module_identity(board)) {
                return FSM_STATE_NO_MODULE;
            }
            first = false;
            was_configured = now;
            if (!now || m_removing.load()) {
                refused = false;
                m_tick_read.store(false); // the next tick reads them again
                break;
            }
            kor_tarnwave_200_param param;
            if (!configured_for_param(n, param)) {
                TAI_ERROR("%s create param failed", m_prefix);
                return FSM_STATE_NO_MODULE;
            }
            if (kor_tarnwave_200_param_set(m_hw->dsp(), &param) == 0) {
                return FSM_STATE_BOOTING_FIRST_HALF;
            }
            if (!refused) {
                TAI_DEBUG("%s param set failed. check netif configuration", m_prefix);
                TAI_DEBUG("%s keep staying in waiting_configuration state", m_prefix);
                refused = true;
            }
            m_tick_read.store(false);
            break;
        }
        case woken::ber:
            break;
        case woken::failed:
            return FSM_STATE_NO_MODULE;
        }
    }
}

// 101: DSP parameters, clocks, firmware, macro boot and bring-up.
FSMState FSM::_booting_first_half_cb(FSMState, void*) {
    kor_tarnwave_200_param param;
    if (!configured_for_param(param)) {
        TAI_ERROR("%s create param failed", m_prefix);
        return FSM_STATE_NO_MODULE;
    }
    if (m_hw->boot_first_half(param) != 0) {
        TAI_ERROR("boot first half failed");
        return FSM_STATE_NO_MODULE;
    }
    return FSM_STATE_WAITING_ACO_MODULE;
}

// 102: waits for a CFP2-ACO module of an accepted vendor.
FSMState FSM::_waiting_aco_module_cb(FSMState current, void*) {
    const int efd = eventfd();
    state_timer tick;
    if (!make_tick(tick, 1)) {
        return timer_failure(efd);
    }
    clear_cfp2aco_info();
    for (;;) {
        switch (wait_for(*this, tick, nullptr)) {
        case woken::event:
            return current;
        case woken::tick: {
            tick.read();
            const module_check m = check_board();
            if (m == BOARD_ONLY) {
                break;
            }
            if (m != BOARD_AND_MODULE) {
                return FSM_STATE_NO_MODULE;
            }
            if (check_cfp2aco_vendor() == 0) {
                return FSM_STATE_BOOTING_ACO_MODULE;
            }
            break;
        }
        case woken::ber:
            break;
        case woken::failed:
            return FSM_STATE_NO_MODULE;
        }
    }
}

// 103: transmitter off, the plug-in loader and its post-bring-up.
FSMState FSM::_booting_aco_module_cb(FSMState current, void*) {
    const int efd = eventfd();
    state_timer tick;
    if (!make_tick(tick, 1)) {
        return timer_failure(efd);
    }
    for (;;) {
        switch (wait_for(*this, tick, nullptr)) {
        case woken::event:
            return current;
        case woken::ber:
            continue;
        case woken::failed:
            return FSM_STATE_NO_MODULE;
        case woken::tick:
            break;
        }
        tick.read();
        TAI_DEBUG("set line status to initialize");
        if (check_cfp2aco_vendor() < 0) {
            TAI_ERROR("%s failed to set CFP2ACO info", m_prefix);
            return FSM_STATE_NO_MODULE;
        }
        TAI_DEBUG("set line status to tx-off");
        if (m_hw->set_line_status(KOR_LINE_ST_TX_OFF, 100, 1000000, true) < 0) {
            TAI_ERROR("failed to set line status to tx-off");
            return FSM_STATE_NO_MODULE;
        }
        std::string vendor;
        {
            S_ModuleObject m = module();
            if (!m) {
                return FSM_STATE_NO_MODULE;
            }
            const S_AttributeValue v = m->config().get(TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_CFP2ACO_VENDOR_NAME);
            if (!v) {
                return FSM_STATE_NO_MODULE;
            }
            if (v->charlist.list != nullptr) {
                vendor.assign(v->charlist.list, v->charlist.count);
            }
        }
        if (vendor.empty()) {
            TAI_WARN("empty CFP2ACO vendor name");
            return FSM_STATE_MISC_CONFIG;
        }
        TAI_DEBUG("setup libaco for %s", vendor);
        kor_tarnwave_200_param param;
        if (!configured_for_param(param)) {
            TAI_ERROR("%s create param failed", m_prefix);
            return FSM_STATE_NO_MODULE;
        }
        const auto index = static_cast<uint8_t>(location_index(m_location));
        auto loader = std::make_shared<libaco>(vendor, m_hw->board(), index, param);
        reset_libaco(loader);
        S_NetIfObject n = netif();
        if (!n || loader->post_bringup(n->config()) < 0) {
            return FSM_STATE_NO_MODULE;
        }
        return FSM_STATE_MISC_CONFIG;
    }
}

// 104: writes the stored configuration to the hardware, then goes on to
// waiting-rx-signal after a bring-up, or back where it came from.
//
// Each item reads its stored value and writes it to the hardware under the
// object's mutex, as a host write does: a host write of the same attribute
// lands wholly before the item (which then applies the new value) or wholly
// after it (and its own hardware write is the last). Read first and written
// later without the mutex, a host write in between would be undone by the
// old value. Lock order: the object's mutex, then its store's mutex (inside
// Config::get), then the host-interface mutex.
FSMState FSM::_misc_config_cb(FSMState, void*) {
    // Entered again from itself, it returns where the first entry came from
    // (recorded by the state change): returning 104 would run it for ever.
    const FSMState from = previous() != FSM_STATE_MISC_CONFIG ? previous() : m_misc_config_from;
    S_NetIfObject n = netif();
    if (!n) {
        return FSM_STATE_NO_MODULE;
    }
    const NetIfConfig& config = n->config();
    // The stored value of id, handed to apply under the object's mutex:
    // apply's result, or 0 when nothing is stored (nor a default).
    const auto item = [&](tai_attr_id_t id, const auto& apply) -> int {
        std::lock_guard lk(n->object_mutex());
        const S_AttributeValue v = config.get(id);
        return v ? apply(*v) : 0;
    };
    using value_t = const tai_attribute_value_t&;
    if (item(TAI_NETWORK_INTERFACE_ATTR_TX_DIS, [&](value_t v) { return m_hw->set_tx_dis(&v, {}); }) != 0) {
        return FSM_STATE_NO_MODULE;
    }
    if (item(TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE, [&](value_t v) { return m_hw->set_line_loopback(&v, {}); }) !=
        0) {
        return FSM_STATE_NO_MODULE;
    }
    item(TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, [&](value_t v) {
        if (m_hw->set_line_output_power(&v, {}) != 0) {
            TAI_WARN("failed to set output power to %f", v.flt);
        }
        return 0;
    });
    item(TAI_NETWORK_INTERFACE_ATTR_VOA_RX, [&](value_t v) {
        if (m_hw->set_line_voa_rx(&v, {}) != 0) {
            TAI_WARN("failed to set voa rx to %f", v.flt);
        }
        return 0;
    });
    if (item(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ICR, [&](value_t v) {
            // The four receiver settings; a shorter stored list is not read
            // past its end.
            if (v.u16list.count < 4 || v.u16list.list == nullptr) {
                TAI_WARN("icr holds %u values, not 4; not set", v.u16list.count);
                return 0;
            }
            uint16_t icr[4];
            std::copy_n(v.u16list.list, 4, icr);
            tai_attribute_value_t copy{};
            copy.u16list.count = 4;
            copy.u16list.list = icr;
            TAI_DEBUG("setting icr to ((%u, %u), (%u, %u))", icr[0], icr[1], icr[2], icr[3]);
            if (m_hw->set_line_icr(&copy, {}) != 0) {
                TAI_ERROR("failed to set icr to ((%u, %u), (%u, %u))", icr[0], icr[1], icr[2], icr[3]);
                return -1;
            }
            return 0;
        }) != 0) {
        return FSM_STATE_NO_MODULE;
    }
    if (item(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX,
             [&](value_t v) { return m_hw->set_pulse_shaping_tx(&v, {}); }) != 0) {
        TAI_ERROR("failed to set pulse shaping tx");
        return FSM_STATE_NO_MODULE;
    }
    if (item(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX,
             [&](value_t v) { return m_hw->set_pulse_shaping_rx(&v, {}); }) != 0) {
        TAI_ERROR("failed to set pulse shaping rx");
        return FSM_STATE_NO_MODULE;
    }
    const int chs = channels();
    for (int i = 0; i < chs; ++i) {
        const S_HostIfObject h = hostif(i);
        if (!h) {
            continue;
        }
        // The interface's mutex first (host writes of FEC and loopback are
        // stored under it), then the slots' mutex, held for the whole
        // channel so the interface cannot be detached half-configured.
        std::lock_guard object_lk(h->object_mutex());
        std::lock_guard slot_lk(m_hostif_mutex);
        if (m_hostif[i] != h) {
            continue; // detached meanwhile
        }
        S_AttributeValue v;
        if ((v = h->config().get(TAI_HOST_INTERFACE_ATTR_FEC_TYPE)) && m_hw->set_bjfec(v.get(), i, {}) != 0) {
            return FSM_STATE_NO_MODULE;
        }
        if ((v = h->config().get(TAI_HOST_INTERFACE_ATTR_LOOPBACK_TYPE)) &&
            m_hw->set_client_loopback(v.get(), i, {}) != 0) {
            return FSM_STATE_NO_MODULE;
        }
    }
    if (item(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, [&](value_t v) { return m_hw->set_frequency(&v, true, {}); }) !=
        0) {
        return FSM_STATE_NO_MODULE;
    }
    return from == FSM_STATE_BOOTING_ACO_MODULE ? FSM_STATE_WAITING_RX_SIGNAL : from;
}

// The interface owns the machine, and a host that removes every object from
// inside one of a supervision state's notifications (on this thread) may
// leave the callback's copy the machine's last reference. The callback holds
// this until it returns: the machine outlives the code that runs, and goes
// when the copy is dropped, after the last use of a member.
S_NetIfObject FSM::pin_for_callback() const { return netif(); }

// 105: waits for a received signal whose lane RMS levels lie in the window
// (or for the LOSI override).
FSMState FSM::_waiting_rx_signal_cb(FSMState current, void*) {
    const S_NetIfObject pin = pin_for_callback();
    const rms_limit window = rms_window();
    bool losi = false;
    if (S_NetIfObject n = netif()) {
        losi = read_bool(n->config(), TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI, false);
    }
    const int efd = eventfd();
    state_timer tick;
    if (!make_tick(tick, 1)) {
        return timer_failure(efd);
    }
    return supervise(*this, *m_hw, current, tick, [&]() -> tick_result {
        if (m_hw->get_line_status({}) == TAI_NETWORK_INTERFACE_OPER_STATUS_FAULT) {
            return FSM_STATE_WAITING_ACO_MODULE;
        }
        // A failed read leaves zeros, which lie outside any window; they are
        // neither stored nor sent as levels.
        lane_data_u32 lanes{};
        const bool rms_read = m_hw->get_rms(lanes, {}) == 0;
        if (rms_read) {
            update_netif_stat(nullptr, &lanes);
        }
        if (S_NetIfObject n = netif()) {
            std::vector<tai_attr_id_t> ids = {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_RMS,
                                              TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACCEPTABLE_RMS_RANGE,
                                              TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER,
                                              TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER,
                                              TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER};
            if (!rms_read) {
                ids.erase(ids.begin());
            }
            n->notify(TAI_NETWORK_INTERFACE_ATTR_NOTIFY, ids, false);
            n->notify(TAI_NETWORK_INTERFACE_ATTR_ALARM_NOTIFICATION,
                      {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS}, true);
        }
        if (losi || window.within(lanes)) {
            return FSM_STATE_BOOTING_SECOND_HALF;
        }
        return std::nullopt;
    });
}

int FSM::boot_second_half() {
    if (m_hw->boot_second_half() < 0) {
        return -1;
    }
    S_NetIfObject n = netif();
    if (!n) {
        return -1;
    }
    S_AttributeValue v;
    if ((v = n->config().get(TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE)) && m_hw->set_prbs(v.get(), {}) != 0) {
        return -1;
    }
    // The hardware step switched LOSI off; the stored setting goes back.
    if ((v = n->config().get(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI)) &&
        m_hw->set_losi(v.get(), {}) != 0) {
        return -1;
    }
    return 0;
}

// 106: ADC calibration and traffic acquisition; waits for the DSP to reach
// operation, re-running both on every third tick without it.
FSMState FSM::_booting_second_half_cb(FSMState current, void*) {
    const S_NetIfObject pin = pin_for_callback();
    if (boot_second_half() < 0) {
        return FSM_STATE_NO_MODULE;
    }
    const rms_limit window = rms_window();
    // With LOSI set the window does not decide, as in the other two
    // supervision states: waiting-rx-signal hands the machine over whatever
    // the levels, and sending it back would run both for ever.
    bool losi = false;
    if (S_NetIfObject n = netif()) {
        losi = read_bool(n->config(), TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI, false);
    }
    const int efd = eventfd();
    state_timer tick;
    if (!make_tick(tick, 5)) {
        return timer_failure(efd);
    }
    int failed = 0;
    return supervise(*this, *m_hw, current, tick, [&]() -> tick_result {
        if (S_NetIfObject n = netif()) {
            n->notify(TAI_NETWORK_INTERFACE_ATTR_ALARM_NOTIFICATION,
                      {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS}, true);
        }
        lane_data_u32 lanes{};
        const bool rms_read = m_hw->get_rms(lanes, {}) == 0;
        if (!losi && !window.within(lanes)) {
            return FSM_STATE_WAITING_RX_SIGNAL;
        }
        if (rms_read) {
            update_netif_stat(nullptr, &lanes);
        }
        if (m_hw->controller_status() == 3) {
            return FSM_STATE_READY;
        }
        if (++failed >= 3) {
            if (boot_second_half() < 0) {
                return FSM_STATE_NO_MODULE;
            }
            failed = 0;
        }
        return std::nullopt;
    });
}

// 200: supervision: alarms every second, BER statistics every period.
FSMState FSM::_ready_cb(FSMState current, void*) {
    const S_NetIfObject pin = pin_for_callback();
    const int efd = eventfd();
    state_timer tick;
    if (!make_tick(tick, 1)) {
        return timer_failure(efd);
    }
    state_timer ber_timer;
    if (!ber_timer.valid()) {
        TAI_ERROR("failed to create a timer: %s", std::strerror(errno));
        return timer_failure(efd);
    }

    uint32_t period_us = 10000000;
    bool losi = false;
    {
        S_NetIfObject n = netif();
        if (!n) {
            return FSM_STATE_NO_MODULE;
        }
        const S_AttributeValue p = n->config().get(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD);
        if (p) {
            period_us = p->u32;
        }
        losi = read_bool(n->config(), TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI, false);
    }
    long interval_s = 0;
    if (period_us == 0) {
        TAI_DEBUG("%s BER measurement disabled", m_prefix);
    } else if (period_us < 1000000) {
        interval_s = 1;
    } else {
        interval_s = period_us / 1000000;
    }
    if (interval_s > 0 && !ber_timer.arm(NS_PER_S, interval_s)) {
        TAI_ERROR("failed to create a timer: %s", std::strerror(errno));
        return timer_failure(efd);
    }
    if (S_NetIfObject n = netif()) {
        if (store_u32(n->config(), TAI_NETWORK_INTERFACE_ATTR_CURRENT_BER_PERIOD,
                      static_cast<uint32_t>(interval_s * 1000000)) != 0) {
            TAI_WARN("failed to set current ber period");
        }
    }
    const rms_limit window = rms_window();
    const int chs = channels();

    if (kor_dsp_block_ber_start(m_hw->dsp()) != 0) {
        TAI_ERROR("%s failed to start BER calculation", m_prefix);
        return FSM_STATE_WAITING_CONFIGURATION;
    }

    // The host-interface slots are copied under their mutex, which is
    // released before notify takes the object's mutex.
    auto notify_hostifs = [this, chs](tai_attr_id_t notify_attr, const std::vector<tai_attr_id_t>& ids, bool alarm) {
        for (int i = 0; i < chs; ++i) {
            if (S_HostIfObject h = hostif(i)) {
                h->notify(notify_attr, ids, alarm);
            }
        }
    };

    // The levels of the latest tick, and whether that tick read them.
    lane_data_u32 lanes{};
    bool rms_read = false;
    // Set while BER reads fail, so that a run of failures logs once.
    bool ber_failing = false;
    const auto on_tick = [&]() -> tick_result {
        if (S_NetIfObject n = netif()) {
            n->notify(TAI_NETWORK_INTERFACE_ATTR_ALARM_NOTIFICATION,
                      {TAI_NETWORK_INTERFACE_ATTR_RX_TS_STATUS, TAI_NETWORK_INTERFACE_ATTR_RX_OTU_STATUS,
                       TAI_NETWORK_INTERFACE_ATTR_RX_ODU_STATUS, TAI_NETWORK_INTERFACE_ATTR_RX_OPU_STATUS,
                       TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS},
                      true);
        }
        notify_hostifs(TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ALARM_NOTIFICATION,
                       {TAI_HOST_INTERFACE_ATTR_TX_PCS_ALARM, TAI_HOST_INTERFACE_ATTR_RX_PCS_ALARM}, true);
        lanes = lane_data_u32{};
        rms_read = m_hw->get_rms(lanes, {}) == 0;
        uint32_t state = 0;
        kor_dsp_reg_read(m_hw->dsp(), 0x4A0, &state, nullptr); // traffic acquisition: 3 = operation
        if (!losi && (state != 3 || !window.within(lanes))) {
            return FSM_STATE_WAITING_RX_SIGNAL;
        }
        return std::nullopt;
    };
    const auto on_ber = [&] {
        m_hw->controller_status();
        TAI_DEBUG("%s calc BER ( interval %d s )", m_prefix, static_cast<int>(interval_s));
        kor_block_ber_data record{};
        const int ret = kor_dsp_block_ber_get(m_hw->dsp(), &record);
        bool sd_fec = false;
        if (S_NetIfObject n = netif()) {
            sd_fec = read_s32(n->config(), TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE, 0) == 1;
        }
        // A failed read publishes nothing: the statistics keep the last
        // measured values.
        const bool measured = ber_measured(ret, record, sd_fec);
        if (!measured && !ber_failing) {
            TAI_WARN("%s BER measurement failed: %d", m_prefix, ret);
        }
        ber_failing = !measured;
        update_netif_stat(measured ? &record : nullptr, rms_read ? &lanes : nullptr);
        record = kor_block_ber_data{};
        kor_dsp_block_ber_start(m_hw->dsp());
        notify_ber_period(measured);
        notify_hostifs(TAI_HOST_INTERFACE_ATTR_NOTIFY,
                       {TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_PACKETS, TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_FCS_ERRORS,
                        TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS, TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_MAC_ERRORS,
                        TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_PACKETS,
                        TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_FCS_ERRORS,
                        TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_OCTETS,
                        TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_MAC_ERRORS},
                       false);
    };
    return supervise(*this, *m_hw, current, tick, &ber_timer, on_tick, on_ber);
}

} // namespace tai::kor
