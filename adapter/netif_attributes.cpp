// Network-interface attribute table: defaults and rows in build order.
#include <array>
#include <iterator>

#include "adapter/attribute.h"
#include "adapter/attribute_table.h"

namespace tai::kor {

namespace {

// Lane lists are in the order XI, XQ, YI, YQ.
uint16_t rx_coarse_skew[4] = {0, 0, 1, 1};
// Signed, unlike the coarse list. The same index must mean the same lane in both: index 2 gives YI
// a coarse value of 1 and a fine value of -201.
int16_t rx_fine_skew[4] = {-48, 128, -201, -109};
// The reverse of the receive side: here the two X lanes carry 1 and the two Y lanes 0.
uint16_t tx_coarse_skew[4] = {1, 1, 0, 0};
int16_t tx_fine_skew[4] = {10, -30, 10, -50};
uint16_t tx_eql_amp[4] = {14, 14, 14, 14};

// Transmit equaliser taps in steps of 1/256: every default tap is exact in a
// float, so the values the DSP gets are the multiples below, bit for bit.
constexpr int tx_tap_steps[4][9] = {
    {-7, 21, -34, -8, 114, -8, -34, 21, -8},  // XI
    {-7, 21, -34, -8, 114, -8, -34, 21, -7},  // XQ
    {-8, 21, -34, -8, 114, -8, -34, 21, -8},  // YI
    {-7, 20, -34, -8, 114, -8, -34, 21, -7},  // YQ
};

// Constexpr so that one function both fills the table the defaults point to and feeds the
// compile-time checks below. It returns std::array because a built-in array cannot be returned by
// value.
constexpr std::array<std::array<float, 9>, 4> tap_floats() {
    std::array<std::array<float, 9>, 4> taps{};
    for (size_t lane = 0; lane < 4; ++lane) {
        for (size_t t = 0; t < 9; ++t) {
            // The cast comes before the division: in integers every tap would become 0, since all
            // steps are smaller than 256 in size. Dividing by a power of two changes only the
            // exponent, so -7 becomes exactly -0.02734375.
            taps[lane][t] = static_cast<float>(tx_tap_steps[lane][t]) / 256.0f;
        }
    }
    return taps;
}

// Left non-const because the float lists below take a plain pointer to its rows. The initialiser
// is a constant expression, so the taps are in place before any dynamic initialisation runs.
std::array<std::array<float, 9>, 4> tx_taps = tap_floats();

// Exact comparison is valid because no tap is rounded. Besides five taps of lane XI, this checks
// the places where lanes differ: 20/256 = 0.078125 at YQ's second tap, -8/256 at YI's first and
// -7/256 at XQ's last, so swapping two rows of the step table is caught. It calls the function
// again because tx_taps, not being const, cannot be read in a constant expression.
static_assert(tap_floats()[0][0] == -0.02734375f && tap_floats()[0][1] == 0.08203125f &&
              tap_floats()[0][2] == -0.1328125f && tap_floats()[0][3] == -0.03125f &&
              tap_floats()[0][4] == 0.4453125f && tap_floats()[3][1] == 0.078125f &&
              tap_floats()[2][0] == -0.03125f && tap_floats()[1][8] == -0.02734375f,
              "taps are the decimal values of the table");

// One nested value per lane, in the lane order of the step table. Each points into tx_taps rather
// than holding its own floats, and the 9 must match the row length there.
tai_attribute_value_t tx_tap_lanes[4] = {
    {.floatlist = {9, tx_taps[0].data()}},
    {.floatlist = {9, tx_taps[1].data()}},
    {.floatlist = {9, tx_taps[2].data()}},
    {.floatlist = {9, tx_taps[3].data()}},
};

}  // namespace

// This default must stay among the values its row allows, which are DP-QPSK and DP-16QAM.
const tai_attribute_value_t default_tai_network_interface_modulation_format_value = {
    .s32 = TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM};
// Microseconds (10 s).
const tai_attribute_value_t default_tai_network_interface_ber_period = {.u32 = 10000000};
// Hz.
const tai_attribute_value_t default_tai_network_interface_tx_laser_freq = {.u64 = 193500000000000ULL};
const tai_attribute_value_t default_tai_network_interface_pulse_shaping_tx = {.booldata = false};
const tai_attribute_value_t default_tai_network_interface_pulse_shaping_rx = {.booldata = false};
// The flag is negative: true means that the constellation is disabled unless the configuration
// says otherwise.
const tai_attribute_value_t default_tai_network_interface_disable_constellation = {.booldata = true};
const tai_attribute_value_t default_tai_network_interface_rx_coarse_skew = {.u16list = {4, rx_coarse_skew}};
// The union member must match the array's element type. Read through u16list, the first value,
// -48, would appear as 65488.
const tai_attribute_value_t default_tai_network_interface_rx_fine_skew = {.s16list = {4, rx_fine_skew}};
const tai_attribute_value_t default_tai_network_interface_tx_coarse_skew = {.u16list = {4, tx_coarse_skew}};
const tai_attribute_value_t default_tai_network_interface_tx_fine_skew = {.s16list = {4, tx_fine_skew}};
const tai_attribute_value_t default_tai_network_interface_tx_eql_amp = {.u16list = {4, tx_eql_amp}};
// Two levels of lists: four lanes of nine floats, 36 taps in all. Copying this structure alone
// copies only the outer pointer, so an independent copy has to follow both levels.
const tai_attribute_value_t default_tai_network_interface_tx_tap = {.attrlist = {4, tx_tap_lanes, 4}};
// The lower bound comes first, then the upper.
const tai_attribute_value_t default_tai_network_interface_acceptable_rms_range = {.u32range = {48, 96}};
const tai_attribute_value_t default_tai_network_interface_differential_encoding = {.booldata = false};
const tai_attribute_value_t default_tai_network_interface_mld = {.s32 = 1};
// The two FEC defaults are not interchangeable: the row for this one allows 0 or 1, while the
// hd_fec_type row allows 1 or 2, so its default of 2 would be outside the list here.
const tai_attribute_value_t default_tai_network_interface_sd_fec_type = {.s32 = 1};
const tai_attribute_value_t default_tai_network_interface_hd_fec_type = {.s32 = 2};
// Holds no callback and no context. The NOTIFY and ALARM_NOTIFICATION rows both point to this one
// object, so changing it changes both defaults; ber_period is shared by two rows in the same way.
const tai_attribute_value_t default_tai_network_interface_notify = {.notification = {nullptr, nullptr}};

namespace {

// The flags are combined with | in the last column: TX_LASER_FREQ has only the setter hook, TX_DIS
// has both hooks, and DSP_STATUS adds the no-store flag to both. The unnamed namespace keeps these
// short names from clashing with the same ones in the module table.
constexpr unsigned S = HOOK_SETTER, G = HOOK_GETTER, NS = HOOK_NO_STORE;
// A count of zero with no values, for rows that list no restriction. A restricted row gives its
// count first, as LOOPBACK_TYPE does with 3.
constexpr allowed_values any = {0, {}};

// clang-format off
constexpr attribute_row rows[] = {
    {TAI_NETWORK_INTERFACE_ATTR_INDEX, nullptr, any, 0, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_TX_DIS, nullptr, any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_TX_GRID_SPACING, nullptr, any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER, nullptr, any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_MODULATION_FORMAT, &default_tai_network_interface_modulation_format_value,
     {2, {TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_QPSK, TAI_NETWORK_INTERFACE_MODULATION_FORMAT_DP_16_QAM}},
     framework::FSM_STATE_BOOTING_FIRST_HALF, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRE_FEC_BER, nullptr, any, 0, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_FEC_BER, nullptr, any, 0, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CURRENT_PRBS_BER, nullptr, any, 0, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CURRENT_BER_PERIOD, &default_tai_network_interface_ber_period, any, 0, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_OPER_STATUS, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_MIN_LASER_FREQ, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ, &default_tai_network_interface_tx_laser_freq, any, 0, S},
    {TAI_NETWORK_INTERFACE_ATTR_CURRENT_TX_LASER_FREQ, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_VOA_RX, nullptr, any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX, &default_tai_network_interface_pulse_shaping_tx, any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX, &default_tai_network_interface_pulse_shaping_rx, any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_LOOPBACK_TYPE, nullptr,
     {3, {TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_NONE, TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_SHALLOW,
          TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_DEEP}},
     0, S},
    {TAI_NETWORK_INTERFACE_ATTR_PRBS_TYPE, nullptr,
     {2, {TAI_NETWORK_INTERFACE_PRBS_TYPE_NONE, TAI_NETWORK_INTERFACE_PRBS_TYPE_PRBS31}}, 0, S},
    {TAI_NETWORK_INTERFACE_ATTR_CH1_FREQ, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_LOSI, nullptr, any, framework::FSM_STATE_MISC_CONFIG, S},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RESERVED_02, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_RMS, nullptr, any, 0, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_BER_PERIOD, &default_tai_network_interface_ber_period, any, 0, S},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_SD_FEC_BER, nullptr, any, 0, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CURRENT_PRE_HD_FEC_BER, nullptr, any, 0, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DSP_STATUS, nullptr, any, 0, S | G | NS},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_CONSTELLATION, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_DISABLE_CONSTELLATION,
     &default_tai_network_interface_disable_constellation, any, 0, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_COARSE_SKEW, &default_tai_network_interface_rx_coarse_skew,
     any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_FINE_SKEW, &default_tai_network_interface_rx_fine_skew,
     any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_COARSE_SKEW, &default_tai_network_interface_tx_coarse_skew,
     any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_FINE_SKEW, &default_tai_network_interface_tx_fine_skew,
     any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_TAP, &default_tai_network_interface_tx_tap, any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_TX_EQL_AMP, &default_tai_network_interface_tx_eql_amp,
     any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ACCEPTABLE_RMS_RANGE,
     &default_tai_network_interface_acceptable_rms_range, any, 0, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_ICR, nullptr, any, 0, S | G},
    {TAI_NETWORK_INTERFACE_ATTR_DIFFERENTIAL_ENCODING, &default_tai_network_interface_differential_encoding, any,
     framework::FSM_STATE_WAITING_CONFIGURATION, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_MLD, &default_tai_network_interface_mld, {2, {1, 2}},
     framework::FSM_STATE_WAITING_CONFIGURATION, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_SD_FEC_TYPE, &default_tai_network_interface_sd_fec_type,
     {2, {0, 1}}, framework::FSM_STATE_WAITING_CONFIGURATION, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_HD_FEC_TYPE, &default_tai_network_interface_hd_fec_type,
     {2, {1, 2}}, framework::FSM_STATE_WAITING_CONFIGURATION, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_PRBS_STATUS, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_NOTIFY, &default_tai_network_interface_notify, any, 0, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_ALARM_NOTIFICATION, &default_tai_network_interface_notify, any, 0, HOOKS_NONE},
    {TAI_NETWORK_INTERFACE_ATTR_RX_TS_STATUS, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_RX_OTU_STATUS, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_RX_ODU_STATUS, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_RX_OPU_STATUS, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_CURRENT_CHROMATIC_DISPERSION, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_CURRENT_DIFFERENTIAL_GROUP_DELAY, nullptr, any, 0, G},
    {TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS, nullptr, any, 0, G},
};
// clang-format on

static_assert(std::size(rows) == 56, "the network-interface table has 56 entries");
// Guards the near-twins in particular: CURRENT_BER_PERIOD and the custom BER_PERIOD share a
// default but must keep separate identifiers.
static_assert(detail::unique_ids(rows), "no identifier twice");
// The check can run at compile time although the rows point to defaults defined above, because the
// addresses of static objects are constant expressions.
static_assert(detail::well_formed(rows));

}  // namespace

// Gives callers the rows in declaration order, which the map form need not preserve. Nothing is
// copied, and the caller owns nothing.
std::span<const attribute_row> netif_attribute_rows() { return rows; }

}  // namespace tai::kor

// Placed at global scope, since tai::kor does not enclose tai::framework. The rows remain
// reachable as tai::kor::rows despite their unnamed namespace, but only within this source file.
template <>
const tai::framework::AttributeInfoMap<TAI_OBJECT_TYPE_NETWORK_INTERFACE>&
    tai::framework::Config<TAI_OBJECT_TYPE_NETWORK_INTERFACE>::m_info =
        tai::kor::build_attribute_table<TAI_OBJECT_TYPE_NETWORK_INTERFACE>(tai::kor::rows);
