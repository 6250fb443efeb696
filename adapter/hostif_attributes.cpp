// Host-interface attribute table: defaults and rows in build order. No entry
// has a setter: host-interface writes are stored and the state machine
// applies FEC and loopback when it writes the configuration.
#include <iterator>

#include "adapter/attribute.h"
#include "adapter/attribute_table.h"

namespace tai::kor {

// The row stores only this object's address, so it needs static storage.
const tai_attribute_value_t default_tai_host_interface_signal_rate = {.s32 = TAI_HOST_INTERFACE_SIGNAL_RATE_100_GBE};
// Both pointers are null, so no handler is set by default. The NOTIFY and ALARM_NOTIFICATION rows
// share this object; changing it changes both defaults.
const tai_attribute_value_t default_tai_host_interface_notify = {.notification = {nullptr, nullptr}};

namespace {

constexpr unsigned G = HOOK_GETTER;
// Count 0 makes make_attribute_info skip the validator, so every value passes rather than none.
constexpr allowed_values any = {0, {}};

// clang-format off
constexpr attribute_row rows[] = {
    {TAI_HOST_INTERFACE_ATTR_INDEX, nullptr, any, 0, HOOKS_NONE},
    {TAI_HOST_INTERFACE_ATTR_LOOPBACK_TYPE, nullptr,
     {2, {TAI_HOST_INTERFACE_LOOPBACK_TYPE_NONE, TAI_HOST_INTERFACE_LOOPBACK_TYPE_SHALLOW}},
     framework::FSM_STATE_MISC_CONFIG, HOOKS_NONE},
    {TAI_HOST_INTERFACE_ATTR_FEC_TYPE, nullptr, {2, {TAI_HOST_INTERFACE_FEC_TYPE_NONE, TAI_HOST_INTERFACE_FEC_TYPE_RS}},
     framework::FSM_STATE_MISC_CONFIG, HOOKS_NONE},
    {TAI_HOST_INTERFACE_ATTR_SIGNAL_RATE, &default_tai_host_interface_signal_rate, any, 0, HOOKS_NONE},
    {TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS, nullptr, any, 0, G},
    {TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_PACKETS, nullptr, any, 0, G},
    {TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_FCS_ERRORS, nullptr, any, 0, G},
    {TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_MAC_ERRORS, nullptr, any, 0, G},
    {TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_OCTETS, nullptr, any, 0, G},
    {TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_PACKETS, nullptr, any, 0, G},
    {TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_FCS_ERRORS, nullptr, any, 0, G},
    {TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_MAC_ERRORS, nullptr, any, 0, G},
    {TAI_HOST_INTERFACE_ATTR_TX_PCS_ALARM, nullptr, any, 0, G},
    {TAI_HOST_INTERFACE_ATTR_RX_PCS_ALARM, nullptr, any, 0, G},
    {TAI_HOST_INTERFACE_ATTR_NOTIFY, &default_tai_host_interface_notify, any, 0, HOOKS_NONE},
    {TAI_HOST_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ALARM_NOTIFICATION, &default_tai_host_interface_notify, any, 0,
     HOOKS_NONE},
};
// clang-format on

static_assert(std::size(rows) == 16, "the host-interface table has 16 entries");
// build_attribute_table emplaces by identifier, so a second row with the same one would be dropped
// silently, along with its default, validator and hooks.
static_assert(detail::unique_ids(rows), "no identifier twice");
// make_attribute_info copies count values out of an array of three: the loopback row uses 2, while
// a count of 4 would read past the end.
static_assert(detail::well_formed(rows));

}  // namespace

// The span stays valid because the constexpr array has static storage.
std::span<const attribute_row> hostif_attribute_rows() { return rows; }

}  // namespace tai::kor

// Runs during dynamic initialisation at library load; the rows and defaults it reads are
// constant-initialised and therefore ready. The order against other files' initialisers is
// unspecified, so none of them may use this table.
template <>
const tai::framework::AttributeInfoMap<TAI_OBJECT_TYPE_HOST_INTERFACE>&
    tai::framework::Config<TAI_OBJECT_TYPE_HOST_INTERFACE>::m_info =
        tai::kor::build_attribute_table<TAI_OBJECT_TYPE_HOST_INTERFACE>(tai::kor::rows);
