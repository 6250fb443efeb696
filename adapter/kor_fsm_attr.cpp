// Attribute routing of the module state machine: which hardware-layer method
// serves each attribute, the readiness guard it gets, the stored-value
// answers and the CFP2-ACO plug-in path. Runs in the host's threads under the
// object's mutex, concurrently with the machine's thread.
//
// Each direction is one table with a row per routed identifier of each
// object type: the hardware call, the guard it gets and, for reads, what an
// answer of -12 (not up yet) turns into. An identifier without a row answers
// -0x50000. Adding an attribute means one row in each direction it is routed.
#include <taimetadata.h>

#include <algorithm>
#include <mutex>

#include "adapter/hw.h"
#include "adapter/kor_fsm.h"
#include "adapter/libaco.h"
#include "host_bool.h"

namespace tai::kor {

using namespace tai::framework;

namespace {

using NetIfStore = Object<TAI_OBJECT_TYPE_NETWORK_INTERFACE>;
using HostIfStore = Object<TAI_OBJECT_TYPE_HOST_INTERFACE>;

// Each guard is decided once, from the state seen when the call starts.

// Before the optical module is brought up a write of a deferred attribute
// only stores the value: misc-config writes it later.
attr_validator_f write_guard(FSMState current) {
    const bool defer = current < FSM_STATE_BOOTING_ACO_MODULE;
    return [defer](const tai_attribute_value_t*, int* status) {
        if (defer) {
            *status = TAI_STATUS_SUCCESS;
            return 1;
        }
        return 0;
    };
}

// A hardware value is not there before the block that holds it is up.
attr_validator_f read_guard(FSMState current, FSMState threshold) {
    const bool early = current < threshold;
    return [early](const tai_attribute_value_t*, int* status) {
        *status = early ? TAI_STATUS_UNINITIALIZED : TAI_STATUS_SUCCESS;
        return early ? 1 : 0;
    };
}

// The effective value of attr's identifier (stored, else table default,
// else metadata default) deep-copied into attr: -0x50000 without a table
// entry, -12 without any value, else the copy's result.
template <tai_object_type_t T>
tai_status_t stored_value(Object<T>& object, tai_attribute_t* attr) {
    const auto& table = Object<T>::Store::m_info;
    auto it = table.find(attr->id);
    if (it == table.end()) {
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
    const S_AttributeValue v = object.config().get(attr->id);
    if (!v) {
        return TAI_STATUS_UNINITIALIZED;
    }
    tai_attribute_t src{};
    src.id = attr->id;
    src.value = *v;
    return tai_metadata_deepcopy_attr_value(it->second.meta, &src, attr);
}

// Line channels of the configured modulation: one for QPSK (4), else two.
int line_channels(NetIfStore& netif) {
    const S_AttributeValue v = netif.config().get(TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT);
    return v && v->s32 == TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK ? 1 : 2;
}

// ---- the rows ----

// What a write row's call works on.
struct write_call {
    FSM& fsm;
    HW& hw;
    const tai_attribute_t* attr;
    attr_validator_f guard; // the row's guard, built when the call started
    FSMState* request;      // where a state request goes; null for stores made while the object is created
};

struct write_row {
    tai_object_type_t object;
    tai_attr_id_t id;
    bool deferred; // write guard: before the optical module is up the value is only stored
    tai_status_t (*call)(write_call&);
};

// What a read row's call works on.
struct read_call {
    FSM& fsm;
    HW& hw;
    tai_attribute_t* attr;
    attr_validator_f guard; // the row's guard, built when the call started
    NetIfStore* netif;      // the network interface read, else null
    HostIfStore* hostif;    // the host interface read, else null
    int slot;               // its slot
};

// What a read that answers -12 (UNINITIALIZED) gives the host.
enum class on_uninitialized {
    returned, // the -12
    stored,   // the stored value (a network-interface value the host can configure)
};

struct read_row {
    tai_object_type_t object;
    tai_attr_id_t id;
    FSMState threshold; // read guard: -12 while the machine is below this state; 0: an empty guard
    on_uninitialized fallback;
    tai_status_t (*call)(read_call&);
};

// A hardware method of the value alone.
template <auto method>
tai_status_t set_value(write_call& c) {
    return (c.hw.*method)(&c.attr->value, std::move(c.guard));
}
template <auto method>
tai_status_t get_value(read_call& c) {
    return (c.hw.*method)(&c.attr->value, std::move(c.guard));
}
// A hardware method of the whole attribute.
template <auto method>
tai_status_t get_attribute_of(read_call& c) {
    return (c.hw.*method)(c.attr, std::move(c.guard));
}
// An OTN status of the line's channels.
template <auto method>
tai_status_t get_otn_status(read_call& c) {
    return (c.hw.*method)(&c.attr->value, line_channels(*c.netif), std::move(c.guard));
}

// Stored only; the ready state reads the BER period when it is entered.
tai_status_t store_only(write_call&) { return TAI_STATUS_SUCCESS; }

// A written DSP status code asks for a state.
tai_status_t request_dsp_status(write_call& c) {
    // Stores made while the object is created carry no state.
    if (c.request == nullptr) {
        return TAI_STATUS_SUCCESS;
    }
    FSMState requested;
    if (!state_of_dsp_status(c.attr->value.s32, requested)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    // The object takes the smaller of this and the current state: the
    // machine can only be sent back. The code of the state the machine is
    // in (a host writing back the status it read) asks for nothing: the
    // attribute stores nothing that the running state could have read
    // before, so there is nothing to enter the state again for.
    if (requested != c.fsm.current()) {
        *c.request = requested;
    }
    return TAI_STATUS_SUCCESS;
}

// Module register read: min is the register address, max receives the value.
tai_status_t read_register(read_call& c) {
    uint32_t value = 0;
    const int ret = c.hw.read_register(c.attr->value.u32range.min, value, std::move(c.guard));
    if (ret == 0) {
        c.attr->value.u32range.max = value;
    }
    return ret;
}

// The plug-in's file name; nothing without a loader.
tai_status_t plugin_name(read_call& c) {
    tai_char_list_t& chars = c.attr->value.charlist;
    const S_libaco loader = c.fsm.libaco_loader();
    if (!loader) {
        chars.count = 0;
        return TAI_STATUS_SUCCESS;
    }
    const std::string& name = loader->library_name();
    const uint32_t room = chars.list == nullptr ? 0 : chars.count;
    chars.count = static_cast<uint32_t>(name.size());
    if (room < name.size()) {
        return TAI_STATUS_BUFFER_OVERFLOW;
    }
    name.copy(chars.list, name.size());
    return TAI_STATUS_SUCCESS;
}

// Grid spacing, tuned frequency and first-channel frequency: fields of the
// CFP2-ACO channel record.
tai_status_t channel_record(read_call& c) {
    channel_info info;
    const int ret = c.hw.get_channel_info(info, std::move(c.guard));
    if (ret != 0) {
        return ret;
    }
    tai_attribute_value_t& v = c.attr->value;
    if (c.attr->id == TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING) {
        v.s32 = info.grid;
    } else if (c.attr->id == TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ) {
        v.u64 = info.frequency;
    } else {
        v.u64 = info.ch1 > 0 ? static_cast<uint64_t>(info.ch1) : 0;
    }
    return TAI_STATUS_SUCCESS;
}

// The constellation is not served while the host has it switched off.
tai_status_t constellation(read_call& c) {
    const S_AttributeValue off =
        c.netif->config().get(TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DISABLE_CONSTELLATION);
    if (off && host_bool(off.get())) {
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
    return c.hw.get_constellation(&c.attr->value, std::move(c.guard));
}

// The registers clear on read: the count accumulates in the store. A counter
// never read before starts from 0, not from whatever the caller's buffer
// held.
tai_status_t client_counter(read_call& c) {
    tai_status_t ret = stored_value(*c.hostif, c.attr);
    if (ret == TAI_STATUS_UNINITIALIZED) {
        c.attr->value.u32 = 0;
    } else if (ret != TAI_STATUS_SUCCESS) {
        return ret;
    }
    ret = c.hw.get_client_counter(c.attr, c.slot, std::move(c.guard));
    if (ret != TAI_STATUS_SUCCESS) {
        return ret;
    }
    return c.hostif->config().forced_store(*c.attr);
}

tai_status_t client_alarm(read_call& c) { return c.hw.get_client_alarm(c.attr, c.slot, std::move(c.guard)); }

tai_status_t prbs_status(read_call& c) { return stored_value(*c.netif, c.attr); }

} // namespace

// The explicit rows that read the machine's slots.
struct fsm_routes {
    // The module's one mapping: the network interface to the host
    // interfaces.
    static tai_status_t tributary_mapping(read_call& c);
};

namespace {

constexpr tai_object_type_t MODULE = TAI_OBJECT_TYPE_MODULE;
constexpr tai_object_type_t NETIF = TAI_OBJECT_TYPE_NETWORK_INTERFACE;
constexpr tai_object_type_t HOSTIF = TAI_OBJECT_TYPE_HOST_INTERFACE;
constexpr bool DEFERRED = true, AT_ONCE = false;
constexpr FSMState NO_GUARD = 0, R103 = FSM_STATE_BOOTING_ACO_MODULE, R105 = FSM_STATE_WAITING_RX_SIGNAL;
constexpr on_uninitialized RETURNED = on_uninitialized::returned, STORED = on_uninitialized::stored;

// clang-format off
constexpr write_row write_routes[] = {
    {MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_REGISTER, AT_ONCE, [](write_call& c) -> tai_status_t {
         // min is the register address, max the value.
         return c.hw.write_register(c.attr->value.u32range.min, c.attr->value.u32range.max, std::move(c.guard));
     }},
    {MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_SCRIPT, AT_ONCE, [](write_call& c) -> tai_status_t {
         return c.hw.exec_script(c.attr->value.charlist.list, c.attr->value.charlist.count, std::move(c.guard));
     }},

    {NETIF, TAI_NETWORK_INTERFACE_ATTR_TX_DIS, DEFERRED, set_value<&HW::set_tx_dis>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, DEFERRED, set_value<&HW::set_line_output_power>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, DEFERRED, [](write_call& c) -> tai_status_t {
         return c.hw.set_frequency(&c.attr->value, false, std::move(c.guard));
     }},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_VOA_RX, DEFERRED, set_value<&HW::set_line_voa_rx>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ICR, DEFERRED, set_value<&HW::set_line_icr>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, AT_ONCE, set_value<&HW::set_pulse_shaping_tx>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX, AT_ONCE, set_value<&HW::set_pulse_shaping_rx>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE, AT_ONCE, set_value<&HW::set_line_loopback>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE, AT_ONCE, set_value<&HW::set_prbs>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI, AT_ONCE, set_value<&HW::set_losi>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW, AT_ONCE, set_value<&HW::set_rx_coarse_skew>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_FINE_SKEW, AT_ONCE, set_value<&HW::set_rx_fine_skew>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_COARSE_SKEW, AT_ONCE, set_value<&HW::set_tx_coarse_skew>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_FINE_SKEW, AT_ONCE, set_value<&HW::set_tx_fine_skew>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP, AT_ONCE, set_value<&HW::set_tx_tap>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_EQL_AMP, AT_ONCE, set_value<&HW::set_tx_eql_amp>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD, AT_ONCE, store_only},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS, AT_ONCE, request_dsp_status},
    // The grid spacing has no row: the framework hands it to the plug-in path.
};

constexpr read_row read_routes[] = {
    {MODULE, TAI_MODULE_ATTR_OPER_STATUS, NO_GUARD, RETURNED, [](read_call& c) -> tai_status_t {
         c.attr->value.s32 = c.fsm.get_module_status();
         return TAI_STATUS_SUCCESS;
     }},
    {MODULE, TAI_MODULE_ATTR_TRIBUTARY_MAPPING, NO_GUARD, RETURNED, fsm_routes::tributary_mapping},
    {MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_REGISTER, NO_GUARD, RETURNED, read_register},
    {MODULE, TAI_MODULE_ATTR_CUSTOM_KDX0915_MZB300_LIBACO_NAME, NO_GUARD, RETURNED, plugin_name},

    {NETIF, TAI_NETWORK_INTERFACE_ATTR_TX_DIS, R103, STORED, get_attribute_of<&HW::get_line_attribute>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, R103, STORED, get_attribute_of<&HW::get_line_attribute>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER, R103, STORED, get_attribute_of<&HW::get_line_attribute>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ, R103, STORED, get_attribute_of<&HW::get_line_attribute>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_MIN_LASER_FREQ, R103, STORED, get_attribute_of<&HW::get_line_attribute>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ, R103, STORED, get_attribute_of<&HW::get_line_attribute>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT, R103, STORED, get_attribute_of<&HW::get_line_attribute>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER, R103, STORED, get_attribute_of<&HW::get_line_attribute>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER, R103, STORED, get_attribute_of<&HW::get_line_attribute>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER, R103, STORED, get_attribute_of<&HW::get_line_attribute>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_VOA_RX, R103, STORED, get_attribute_of<&HW::get_line_attribute>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS, R103, STORED, get_attribute_of<&HW::get_line_attribute>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ICR, R103, STORED, get_value<&HW::get_line_icr>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING, R103, RETURNED, channel_record},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ, R103, RETURNED, channel_record},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ, R103, RETURNED, channel_record},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_OPER_STATUS, NO_GUARD, RETURNED, [](read_call& c) -> tai_status_t {
         c.attr->value.s32 = c.hw.get_line_status(std::move(c.guard));
         return TAI_STATUS_SUCCESS;
     }},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, R105, STORED, get_value<&HW::get_pulse_shaping_tx>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX, R105, STORED, get_value<&HW::get_pulse_shaping_rx>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW, R105, STORED, get_value<&HW::get_rx_coarse_skew>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_FINE_SKEW, R105, STORED, get_value<&HW::get_rx_fine_skew>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_COARSE_SKEW, R105, STORED, get_value<&HW::get_tx_coarse_skew>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_FINE_SKEW, R105, STORED, get_value<&HW::get_tx_fine_skew>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP, R105, STORED, get_value<&HW::get_tx_tap>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_EQL_AMP, R105, STORED, get_value<&HW::get_tx_eql_amp>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_RX_OTU_STATUS, R105, RETURNED, get_otn_status<&HW::get_otu_status>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_RX_ODU_STATUS, R105, RETURNED, get_otn_status<&HW::get_odu_status>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_RX_OPU_STATUS, R105, RETURNED, get_otn_status<&HW::get_opu_status>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_RX_TS_STATUS, R105, RETURNED, get_value<&HW::get_ts_status>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CURRENT_CHROMATIC_DISPERSION, R105, RETURNED, get_value<&HW::get_cd>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CURRENT_DIFFERENTIAL_GROUP_DELAY, R105, RETURNED, get_value<&HW::get_dgd>},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CONSTELLATION, R105, RETURNED, constellation},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS, NO_GUARD, RETURNED, [](read_call& c) -> tai_status_t {
         c.attr->value.s32 = c.fsm.get_dsp_status();
         return TAI_STATUS_SUCCESS;
     }},
    {NETIF, TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_PRBS_STATUS, NO_GUARD, RETURNED, prbs_status},

    {HOSTIF, TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS, R105, RETURNED, client_counter},
    {HOSTIF, TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_PACKETS, R105, RETURNED, client_counter},
    {HOSTIF, TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_FCS_ERRORS, R105, RETURNED, client_counter},
    {HOSTIF, TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_MAC_ERRORS, R105, RETURNED, client_counter},
    {HOSTIF, TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_OCTETS, R105, RETURNED, client_counter},
    {HOSTIF, TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_PACKETS, R105, RETURNED, client_counter},
    {HOSTIF, TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_FCS_ERRORS, R105, RETURNED, client_counter},
    {HOSTIF, TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_MAC_ERRORS, R105, RETURNED, client_counter},
    {HOSTIF, TAI_HOST_INTERFACE_ATTR_TX_PCS_ALARM, R105, RETURNED, client_alarm},
    {HOSTIF, TAI_HOST_INTERFACE_ATTR_RX_PCS_ALARM, R105, RETURNED, client_alarm},
};
// clang-format on

// ---- what the compiler checks of the tables ----

template <typename Row, size_t N>
constexpr size_t rows_of(const Row (&rows)[N], tai_object_type_t object) {
    size_t n = 0;
    for (const Row& r : rows) {
        n += r.object == object ? 1 : 0;
    }
    return n;
}

// No identifier twice for one object type.
template <typename Row, size_t N>
constexpr bool one_row_each(const Row (&rows)[N]) {
    for (size_t i = 0; i < N; ++i) {
        for (size_t j = i + 1; j < N; ++j) {
            if (rows[i].object == rows[j].object && rows[i].id == rows[j].id) {
                return false;
            }
        }
    }
    return true;
}

// Guards are the two readiness thresholds, and only network-interface values
// fall back to the store (the others have no configured value to answer).
template <size_t N>
constexpr bool well_formed(const read_row (&rows)[N]) {
    for (const read_row& r : rows) {
        if (r.threshold != NO_GUARD && r.threshold != R103 && r.threshold != R105) {
            return false;
        }
        if (r.fallback == STORED && r.object != NETIF) {
            return false;
        }
    }
    return true;
}

static_assert(one_row_each(write_routes), "one write row per identifier and object type");
static_assert(one_row_each(read_routes), "one read row per identifier and object type");
static_assert(well_formed(read_routes));
static_assert(rows_of(write_routes, MODULE) == 2, "register and script writes");
static_assert(rows_of(write_routes, NETIF) == 18, "16 hardware writes, the BER period and the DSP status");
static_assert(rows_of(read_routes, MODULE) == 4, "status, tributary mapping, register and plug-in name");
static_assert(rows_of(read_routes, NETIF) == 34, "34 network-interface reads");
static_assert(rows_of(read_routes, HOSTIF) == 10, "eight client counters and two alarms");
static_assert(std::size(write_routes) == 20 && std::size(read_routes) == 48, "no row of another object type");

template <typename Row, size_t N>
const Row* route_of(const Row (&rows)[N], tai_object_type_t object, tai_attr_id_t id) {
    for (const Row& r : rows) {
        if (r.object == object && r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

// Runs a read row: its guard from the state the call started in, then its
// fallback.
tai_status_t read_by(const read_row& row, read_call&& c, FSMState now) {
    if (row.threshold != NO_GUARD) {
        c.guard = read_guard(now, row.threshold);
    }
    const tai_status_t ret = row.call(c);
    if (ret == TAI_STATUS_UNINITIALIZED && row.fallback == STORED) {
        return stored_value(*c.netif, c.attr);
    }
    return ret;
}

} // namespace

tai_status_t fsm_routes::tributary_mapping(read_call& c) {
    tai_object_map_list_t& maps = c.attr->value.objmaplist;
    S_NetIfObject n = c.fsm.netif();
    if (!n) {
        maps.count = 0;
        return TAI_STATUS_SUCCESS;
    }
    if (maps.count == 0 || maps.list == nullptr) {
        maps.count = 1;
        return TAI_STATUS_BUFFER_OVERFLOW;
    }
    tai_object_map_t& entry = maps.list[0];
    entry.key = n->id();
    // The attached host interfaces, slot 0 first: an empty slot is not part
    // of the mapping, and the caller's list is left with nothing of its own
    // in it.
    tai_object_id_t ids[2];
    uint32_t count = 0;
    {
        std::lock_guard lk(c.fsm.m_hostif_mutex);
        for (const S_HostIfObject& h : c.fsm.m_hostif) {
            if (h) {
                ids[count++] = h->id();
            }
        }
    }
    if (entry.value.count < count || (count > 0 && entry.value.list == nullptr)) {
        entry.value.count = count;
        return TAI_STATUS_BUFFER_OVERFLOW;
    }
    std::copy(ids, ids + count, entry.value.list);
    entry.value.count = count;
    // One network interface gives one mapping: a longer caller list must not
    // come back as that many mappings.
    maps.count = 1;
    return TAI_STATUS_SUCCESS;
}

S_libaco FSM::libaco_loader() const {
    std::lock_guard lk(m_libaco_mutex);
    return m_libaco;
}

void FSM::reset_libaco(S_libaco loader) {
    {
        std::lock_guard lk(m_libaco_mutex);
        m_libaco.swap(loader);
    }
    // loader now holds the previous one: released here, outside the lock
    // (closing a plug-in may take a while).
    loader.reset();
}

// The hardware layer lives from the constructor to the destructor: the
// checks of m_hw below only keep a torn-down machine from being reached.

tai_status_t FSM::set_attribute(tai_object_id_t oid, const tai_attribute_t* attr, FSMState* fsm) {
    if (attr == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    const FSMState now = current();
    tai_object_type_t object;
    if (S_ModuleObject m = module(); m && m->id() == oid) {
        object = MODULE;
    } else if (S_NetIfObject n = netif(); n && n->id() == oid) {
        object = NETIF;
    } else {
        return TAI_STATUS_SUCCESS;
    }
    const write_row* row = route_of(write_routes, object, attr->id);
    if (row == nullptr) {
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
    if (m_hw == nullptr) {
        return TAI_STATUS_FAILURE;
    }
    write_call c{*this, *m_hw, attr, row->deferred ? write_guard(now) : attr_validator_f{}, fsm};
    return row->call(c);
}

tai_status_t FSM::get_attribute(tai_object_id_t oid, tai_attribute_t* attr) {
    if (attr == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    const FSMState now = current();
    const auto read = [&](tai_object_type_t object, NetIfStore* n, HostIfStore* h, int slot) -> tai_status_t {
        const read_row* row = route_of(read_routes, object, attr->id);
        if (row == nullptr) {
            return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
        }
        if (m_hw == nullptr) {
            return TAI_STATUS_UNINITIALIZED;
        }
        return read_by(*row, {*this, *m_hw, attr, {}, n, h, slot}, now);
    };

    if (S_ModuleObject m = module(); m && m->id() == oid) {
        return read(MODULE, nullptr, nullptr, -1);
    }
    if (S_NetIfObject n = netif(); n && n->id() == oid) {
        return read(NETIF, n.get(), nullptr, -1);
    }
    // Host interfaces: the slot stays locked until the read returns, so the
    // interface cannot be detached in the middle.
    std::lock_guard lk(m_hostif_mutex);
    for (int i = 0; i < 2; ++i) {
        const S_HostIfObject& h = m_hostif[i];
        if (h && h->id() == oid) {
            return read(HOSTIF, nullptr, h.get(), i);
        }
    }
    return TAI_STATUS_INVALID_OBJECT_ID;
}

namespace {

// The plug-in path shared by both directions: forward(k) asks the loader for
// list entry k.
template <typename Forward>
tai_status_t forward_to_plugin(const S_libaco& loader, uint32_t count, const error_info* infos, Forward forward) {
    if (infos != nullptr) {
        // The framework handed over an attribute that failed for another
        // reason than "not served here": its own status goes back.
        const tai_status_t first = infos[0].status;
        if (!is_not_supported(first) || !loader) {
            return first;
        }
    } else if (!loader) {
        return TAI_STATUS_UNINITIALIZED;
    }
    for (uint32_t k = 0; k < count; ++k) {
        // A later entry that the table knows but could not serve (no value to
        // read) is not the plug-in's: the framework's status is its answer.
        if (infos != nullptr && !is_not_supported(infos[k].status)) {
            return infos[k].status;
        }
        const tai_status_t r = forward(k);
        if (r != TAI_STATUS_SUCCESS) {
            const uint32_t position = infos != nullptr ? static_cast<uint32_t>(infos[k].index) : k;
            return with_position(r, position);
        }
    }
    return TAI_STATUS_SUCCESS;
}

} // namespace

tai_status_t FSM::set_libaco_attribute(uint32_t count, const tai_attribute_t* list, FSMState*,
                                       const error_info* infos) {
    if (count > 0 && list == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    const S_libaco loader = libaco_loader();
    return forward_to_plugin(loader, count, infos, [&](uint32_t k) { return loader->set_attribute(&list[k]); });
}

tai_status_t FSM::get_libaco_attribute(uint32_t count, tai_attribute_t* list, const error_info* infos) {
    if (count > 0 && list == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    const S_libaco loader = libaco_loader();
    return forward_to_plugin(loader, count, infos, [&](uint32_t k) { return loader->get_attribute(&list[k]); });
}

} // namespace tai::kor
