// The attribute hooks through which every table entry and the network
// interface's default hooks reach the module state machine, and the rows the
// three attribute tables are built from.
//
// A table is data: one attribute_row per attribute in build order (the
// identifier, the table default, the allowed values, the state a change sends
// the machine back to, the hooks). The store's descriptors are made from the
// rows when the library loads.
#pragma once

#include <tai.h>

#include <cstddef>
#include <span>

#include "framework/config.h"
#include "framework/fsm.h"

namespace tai::kor {

// Table setter and getter: the hook block (user) names the object and its
// state machine. Until the object is attached to its state machine the block
// holds no machine: the setter then does nothing and answers 0 (the platform
// replays the creation values once the object is attached), the getter
// answers -12.
tai_status_t attribute_setter(const tai_attribute_t* attribute, framework::FSMState* state, void* user);
tai_status_t attribute_getter(tai_attribute_t* attribute, void* user);

// The network interface's default hooks: attributes its table does not serve
// go to the state machine's plug-in path.
tai_status_t default_netif_attribute_setter(uint32_t count, const tai_attribute_t* list, framework::FSMState* state,
                                            void* user, const framework::error_info* infos);
tai_status_t default_netif_attribute_getter(uint32_t count, tai_attribute_t* list, void* user,
                                            const framework::error_info* infos);

// Hooks of a row, a bit set.
enum attribute_hooks : unsigned {
    HOOKS_NONE = 0,
    HOOK_SETTER = 1u << 0,  // tai::kor::attribute_setter
    HOOK_GETTER = 1u << 1,  // tai::kor::attribute_getter
    HOOK_NO_STORE = 1u << 2,  // a value the setter accepted is not kept
};

// The values an EnumValidator allows; count 0: no validator.
struct allowed_values {
    size_t count;
    int values[3];
};

struct attribute_row {
    tai_attr_id_t id;
    const tai_attribute_value_t* default_value;  // static storage, or null
    allowed_values allowed;
    framework::FSMState fsm;  // 0: a change sends the machine nowhere
    unsigned hooks;           // attribute_hooks
};

// The tables' rows in build order.
std::span<const attribute_row> module_attribute_rows();
std::span<const attribute_row> netif_attribute_rows();
std::span<const attribute_row> hostif_attribute_rows();

// The compiled-in defaults the tables point to (static storage, never freed).
extern const tai_attribute_value_t default_tai_network_interface_modulation_format_value;
extern const tai_attribute_value_t default_tai_network_interface_ber_period;
extern const tai_attribute_value_t default_tai_network_interface_tx_laser_freq;
extern const tai_attribute_value_t default_tai_network_interface_pulse_shaping_tx;
extern const tai_attribute_value_t default_tai_network_interface_pulse_shaping_rx;
extern const tai_attribute_value_t default_tai_network_interface_disable_constellation;
extern const tai_attribute_value_t default_tai_network_interface_rx_coarse_skew;
extern const tai_attribute_value_t default_tai_network_interface_rx_fine_skew;
extern const tai_attribute_value_t default_tai_network_interface_tx_coarse_skew;
extern const tai_attribute_value_t default_tai_network_interface_tx_fine_skew;
extern const tai_attribute_value_t default_tai_network_interface_tx_eql_amp;
extern const tai_attribute_value_t default_tai_network_interface_tx_tap;
extern const tai_attribute_value_t default_tai_network_interface_acceptable_rms_range;
extern const tai_attribute_value_t default_tai_network_interface_differential_encoding;
extern const tai_attribute_value_t default_tai_network_interface_mld;
extern const tai_attribute_value_t default_tai_network_interface_sd_fec_type;
extern const tai_attribute_value_t default_tai_network_interface_hd_fec_type;
extern const tai_attribute_value_t default_tai_network_interface_notify;

extern const tai_attribute_value_t default_tai_module_vendor_name_value;
extern const tai_attribute_value_t default_tai_module_num_network_interfaces;
extern const tai_attribute_value_t default_tai_module_num_host_interfaces;
extern const tai_attribute_value_t default_tai_module_supported_cfp2aco_vendor_oui_value;
extern const tai_attribute_value_t default_tai_module_libtai_version;

extern const tai_attribute_value_t default_tai_host_interface_signal_rate;
extern const tai_attribute_value_t default_tai_host_interface_notify;

// The adapter's build version text, the module's LIBTAI_VERSION.
extern const char _libtai_version[];

namespace detail {

// True when no identifier occurs twice among the rows.
template <size_t N>
constexpr bool unique_ids(const attribute_row (&rows)[N]) {
    for (size_t i = 0; i < N; ++i) {
        for (size_t j = i + 1; j < N; ++j) {
            if (rows[i].id == rows[j].id) {
                return false;
            }
        }
    }
    return true;
}

// True when every row's allowed set fits and a no-store flag comes with a
// setter (it means nothing without one).
template <size_t N>
constexpr bool well_formed(const attribute_row (&rows)[N]) {
    for (const attribute_row& r : rows) {
        if (r.allowed.count > 3) {
            return false;
        }
        if ((r.hooks & HOOK_NO_STORE) != 0 && (r.hooks & HOOK_SETTER) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace detail

}  // namespace tai::kor
