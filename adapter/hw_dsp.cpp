// Hardware layer: DSP-side settings (skews, equaliser, pulse shaping,
// loopbacks, PRBS, BJ-FEC, LOSI) and status readout (constellation, CD, DGD,
// RMS, OTN and client status, module state).
#include "adapter/hw.h"

#include <cmath>
#include <cstring>
#include <set>

#include "adapter/hw_detail.h"
#include "host_bool.h"

namespace tai::kor {

namespace {

// DSP registers.
constexpr uint32_t DSP_TX_PULSE_SHAPING = 0x6814; // bit 0 set = shaping off
// Its sense is the reverse of the transmit register: here a set value means on. The setter
// replaces the whole word, while the transmit side changes single bits.
constexpr uint32_t DSP_RX_PULSE_SHAPING = 0x3A80; // 0 off, 1 on
constexpr uint32_t DSP_LINE_STATUS = 0x984;       // bits 0-5: tributary-slot lock
// Indexed from 0, so entry 0 is line channel 1. get_otn_status reads entry 0 alone unless its
// caller asks for two channels.
constexpr uint32_t DSP_OTN_STATUS[2] = {0xC804, 0xF804}; // line channel 1, 2

// The DSP calls take plain arrays without a length, so lists are checked against this count before
// they are passed on.
constexpr uint32_t LANES = 4; // XI, XQ, YI, YQ

// Payload types of the line OPU: PRBS test signal, and the normal mapping.
constexpr uint32_t PT_PRBS = 0xFE;
constexpr uint32_t PT_NORMAL = 0x07;

// Both line channels.
constexpr uint32_t LINE_CH_MASK = 3;
// Line loopback types of the DSP.
constexpr uint32_t DSP_LOOP_OFF = 0;
constexpr uint32_t DSP_LOOP_SHALLOW = 3;
constexpr uint32_t DSP_LOOP_DEEP = 4;
// Near-end client loopback.
constexpr uint32_t DSP_CLIENT_LOOP_NEAR = 3;

// Client counter registers by host-interface attribute 6-13, for host
// interface 0 and 1.
constexpr uint32_t CLIENT_COUNTER_REG[8][2] = {
    {0xB40C, 0xE40C}, {0xB400, 0xE400}, {0xB404, 0xE404}, {0xB410, 0xE410},
    {0xC40C, 0xF40C}, {0xC400, 0xF400}, {0xC404, 0xF404}, {0xC410, 0xF410},
};
// Client alarm lists A (attribute 14) and B (15), host interface 0 and 1.
constexpr uint32_t CLIENT_ALARM_REG[2][2] = {{0xC024, 0xF024}, {0xB024, 0xE024}};
// Alarm word bit -> PCS alarm value, in list order.
constexpr std::pair<int, int32_t> CLIENT_ALARM_BITS[] = {
    {0, TAI_HOST_INTERFACE_PCS_ALARM_LOSS_OF_SIGNAL},  {1, TAI_HOST_INTERFACE_PCS_ALARM_LOSS_OF_FRAME},
    {3, TAI_HOST_INTERFACE_PCS_ALARM_ILLEGAL_ALIGNMENT_MARKER}, {4, TAI_HOST_INTERFACE_PCS_ALARM_DESKEW_ERROR},
    {5, TAI_HOST_INTERFACE_PCS_ALARM_BIP_ERROR},       {6, TAI_HOST_INTERFACE_PCS_ALARM_HI_BER},
    {7, TAI_HOST_INTERFACE_PCS_ALARM_LOCAL_FAULT},     {8, TAI_HOST_INTERFACE_PCS_ALARM_REMOTE_FAULT},
};

// OTN status word bit -> status value.
constexpr std::pair<int, int> OTU_BITS[] = {{1, 0}, {3, 1}, {9, 2}};
// In these tables the first number is the bit to test and the second the value to report, so bit
// 19 gives 0 and bit 12 gives 1. Rows need not follow bit order, because get_otn_status sorts what
// it finds.
constexpr std::pair<int, int> ODU_BITS[] = {{19, 0}, {12, 1}, {13, 2}, {14, 3}};
constexpr std::pair<int, int> OPU_BITS[] = {{24, 0}, {25, 1}};

// The index selects a column of the register tables and, plus one, a DSP channel. It must pass
// here before either use, since the tables have just two columns.
bool valid_client(int index) { return index == 0 || index == 1; }

// A 16-bit lane list (u16list and s16list have the same layout).
using lane_list = tai_u16_list_t;
// Lets the signed fine skews travel through u16list too. It compares sizes only; the fine-skew
// methods copy the raw 16 bits into s16 arrays and back.
static_assert(sizeof(tai_u16_list_t) == sizeof(tai_s16_list_t));

// Common path of the lane setters: check the list, run the guard, then hand a local copy to call.
// The result of call is returned as it is, so each lambda must map driver errors to -1 itself.
template <typename T>
int set_lanes(const tai_attribute_value_t* value, const attr_validator_f& guard, T&& call) {
    // The count must be exactly four. An empty list with a null array passes list_ok and is
    // stopped by the count test, so the copy below never reads from null.
    if (value == nullptr || !detail::list_ok(value->u16list) || value->u16list.count != LANES) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    uint16_t lanes[LANES];
    // The copy gives call a writable array, as the DSP functions expect, without casting away the
    // const of the caller's list.
    std::memcpy(lanes, value->u16list.list, sizeof lanes);
    return call(lanes);
}

// Common path of the lane getters. Unlike set_lanes, it turns any nonzero result of call into -1,
// so the lambdas may return the raw driver status.
template <typename T>
int get_lanes(tai_attribute_value_t* value, const attr_validator_f& guard, T&& call) {
    if (value == nullptr || !detail::list_ok(value->u16list)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    lane_list& list = value->u16list;
    // A caller may pass count 0 with a null array to learn the size: it gets 4 back with the
    // overflow status, then repeats the call with a large enough array. This answer comes before
    // the guard, so it does not depend on readiness.
    if (list.count < LANES) {
        list.count = LANES;
        return TAI_STATUS_BUFFER_OVERFLOW;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    // Results land here first, so a failed read leaves the caller's elements and count as they
    // were.
    uint16_t lanes[LANES] = {};
    if (call(lanes) != 0) {
        return -1;
    }
    // A larger list is cut to the valid part: a count of 8 comes back as 4, with elements 4-7
    // untouched.
    list.count = LANES;
    std::memcpy(list.list, lanes, sizeof lanes);
    return 0;
}

// Writes values into an s32 list: -8 with the needed count when it does not
// fit.
int put_s32_list(tai_s32_list_t& list, const std::vector<int32_t>& values) {
    const uint32_t n = static_cast<uint32_t>(values.size());
    // With three values and a count of 2, the list gets count 3 and no elements, so the caller can
    // enlarge it and try again.
    if (list.count < n) {
        list.count = n;
        return TAI_STATUS_BUFFER_OVERFLOW;
    }
    list.count = n;
    // An empty result is a success with count 0. The test matters because the list may then have a
    // null array, which must not reach memcpy.
    if (n > 0) {
        std::memcpy(list.list, values.data(), n * sizeof(int32_t));
    }
    return 0;
}

} // namespace

// ---- skews and equaliser amplitude ----

int HW::set_rx_coarse_skew(const tai_attribute_value_t* value, attr_validator_f guard) {
    // The lambda captures this by reference capture and runs before set_lanes returns, so it
    // outlives nothing it uses. The driver status is logged on success as well as on failure.
    return set_lanes(value, guard, [&](uint16_t* lanes) {
        int ret = kor_dsp_rx_coarse_skew_set(m_dsp, lanes);
        TAI_DEBUG("eql rx coarse skew set: %d", ret);
        return ret == 0 ? 0 : -1;
    });
}

// Fine skews are signed, so the lanes are reinterpreted before the driver call.
int HW::set_rx_fine_skew(const tai_attribute_value_t* value, attr_validator_f guard) {
    return set_lanes(value, guard, [&](uint16_t* lanes) {
        s16 skew[LANES];
        // Copies bits, not values: an element of 0xFFFF reaches the driver as -1.
        std::memcpy(skew, lanes, sizeof skew);
        int ret = kor_dsp_rx_fine_skew_set(m_dsp, skew);
        TAI_DEBUG("eql rx fine skew set: %d", ret);
        return ret == 0 ? 0 : -1;
    });
}

// Coarse skews are unsigned and go to the driver without conversion, as on the receive side.
int HW::set_tx_coarse_skew(const tai_attribute_value_t* value, attr_validator_f guard) {
    return set_lanes(value, guard, [&](uint16_t* lanes) {
        int ret = kor_dsp_tx_coarse_skew_set(m_dsp, lanes);
        TAI_DEBUG("eql rx coarse skew set: %d", ret);
        return ret == 0 ? 0 : -1;
    });
}

// Same signed conversion as set_rx_fine_skew, with the transmit driver call.
int HW::set_tx_fine_skew(const tai_attribute_value_t* value, attr_validator_f guard) {
    return set_lanes(value, guard, [&](uint16_t* lanes) {
        s16 skew[LANES];
        std::memcpy(skew, lanes, sizeof skew);
        int ret = kor_dsp_tx_fine_skew_set(m_dsp, skew);
        TAI_DEBUG("eql rx fine skew set: %d", ret);
        return ret == 0 ? 0 : -1;
    });
}

// Logs failures only, and as errors, whereas the skew setters log each result at debug level.
int HW::set_tx_eql_amp(const tai_attribute_value_t* value, attr_validator_f guard) {
    return set_lanes(value, guard, [&](uint16_t* lanes) {
        int ret = kor_dsp_tx_eql_amp_set(m_dsp, lanes);
        if (ret != 0) {
            TAI_ERROR("%s tx eql amp failed. err: %d", m_prefix, ret);
            return -1;
        }
        return 0;
    });
}

// The raw driver status can be returned here, because get_lanes maps it to 0 or -1.
int HW::get_rx_coarse_skew(tai_attribute_value_t* value, attr_validator_f guard) {
    return get_lanes(value, guard, [&](uint16_t* lanes) { return kor_dsp_rx_coarse_skew_get(m_dsp, lanes); });
}

int HW::get_rx_fine_skew(tai_attribute_value_t* value, attr_validator_f guard) {
    return get_lanes(value, guard, [&](uint16_t* lanes) {
        s16 skew[LANES] = {};
        int ret = kor_dsp_rx_fine_skew_get(m_dsp, skew);
        // Runs even when the driver failed. That does no harm, since get_lanes drops its local
        // array on a nonzero status.
        std::memcpy(lanes, skew, sizeof skew);
        return ret;
    });
}

int HW::get_tx_coarse_skew(tai_attribute_value_t* value, attr_validator_f guard) {
    return get_lanes(value, guard, [&](uint16_t* lanes) { return kor_dsp_tx_coarse_skew_get(m_dsp, lanes); });
}

int HW::get_tx_fine_skew(tai_attribute_value_t* value, attr_validator_f guard) {
    return get_lanes(value, guard, [&](uint16_t* lanes) {
        s16 skew[LANES] = {};
        int ret = kor_dsp_tx_fine_skew_get(m_dsp, skew);
        std::memcpy(lanes, skew, sizeof skew);
        return ret;
    });
}

int HW::get_tx_eql_amp(tai_attribute_value_t* value, attr_validator_f guard) {
    return get_lanes(value, guard, [&](uint16_t* lanes) { return kor_dsp_tx_eql_amp_get(m_dsp, lanes); });
}

// ---- transmit equaliser taps ----
// The DSP takes 4 x n doubles tap by tap: element 4k + j is tap k of lane j.

int HW::set_tx_tap(const tai_attribute_value_t* value, attr_validator_f guard) {
    // The outer list holds one float list per lane, so it must have exactly four entries.
    if (value == nullptr || !detail::list_ok(value->attrlist) || value->attrlist.count != LANES) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    // The number of taps per lane is a property of the DSP and is asked for on each call. The
    // inner lists can only be checked once it is known.
    u32 n = 0;
    if (kor_dsp_tx_eql_tap_num_get(m_dsp, &n) != 0) {
        TAI_ERROR("failed to get tap num");
        return -1;
    }
    // All four lanes are checked before anything is copied, as the copy loop below indexes each of
    // them up to n without further tests.
    for (uint32_t j = 0; j < LANES; ++j) {
        const tai_float_list_t& lane = value->attrlist.list[j].floatlist;
        if (lane.count != n || !detail::list_ok(lane)) {
            return TAI_STATUS_INVALID_PARAMETER;
        }
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    // Widening LANES to size_t makes the product a size_t multiplication.
    std::vector<double> taps(size_t{LANES} * n);
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t j = 0; j < LANES; ++j) {
            // Turns one list per lane into the DSP's tap-by-tap order: tap 2 of lane 1 goes to
            // element 4 * 2 + 1 = 9.
            taps[LANES * k + j] = value->attrlist.list[j].floatlist.list[k];
        }
    }
    int ret = kor_dsp_tx_eql_tap_set(m_dsp, taps.data());
    if (ret != 0) {
        TAI_ERROR("eql tx tap set failed. err: %d", ret);
        return -1;
    }
    return 0;
}

// Reads the taps in the reverse layout of set_tx_tap. Sizes are settled in two stages, first the
// outer list and then the four inner ones, so a caller starting from nothing needs up to three
// calls.
int HW::get_tx_tap(tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr || !detail::list_ok(value->attrlist)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    tai_attr_value_list_t& outer = value->attrlist;
    if (outer.count < LANES) {
        outer.count = LANES;
        return TAI_STATUS_BUFFER_OVERFLOW;
    }
    u32 n = 0;
    if (kor_dsp_tx_eql_tap_num_get(m_dsp, &n) != 0) {
        TAI_ERROR("failed to get tap num");
        return -1;
    }
    // Remembers a short lane instead of returning at once, so one overflow answer carries the
    // needed count for all the short lanes.
    bool short_lane = false;
    for (uint32_t j = 0; j < LANES; ++j) {
        tai_float_list_t& lane = outer.list[j].floatlist;
        if (!detail::list_ok(lane)) {
            return TAI_STATUS_INVALID_PARAMETER;
        }
        // Only short lanes are changed at this stage; longer ones keep their count until the read
        // has succeeded.
        if (lane.count < n) {
            lane.count = n;
            short_lane = true;
        }
    }
    if (short_lane) {
        return TAI_STATUS_BUFFER_OVERFLOW;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    std::vector<double> taps(size_t{LANES} * n);
    int ret = kor_dsp_tx_eql_tap_get(m_dsp, taps.data());
    if (ret != 0) {
        TAI_ERROR("eql tx tap get failed. err: %d", ret);
        return -1;
    }
    // From here on nothing can fail, so the caller's counts and elements are updated together.
    outer.count = LANES;
    for (uint32_t j = 0; j < LANES; ++j) {
        tai_float_list_t& lane = outer.list[j].floatlist;
        lane.count = n;
        for (uint32_t k = 0; k < n; ++k) {
            // Inverse of the index used in set_tx_tap. The DSP works in double and the attribute
            // in float, so a value read back may differ slightly from the DSP's own.
            lane.list[k] = static_cast<float>(taps[LANES * k + j]);
        }
    }
    return 0;
}

// ---- pulse shaping ----

int HW::set_pulse_shaping_tx(const tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    // The new word is built from the present one, so a failed read must end the call before
    // anything is written. With 0x0B in the register, on writes 0x0A and off writes 0x0B.
    uint32_t v = 0;
    if (dsp_read(DSP_TX_PULSE_SHAPING, v) != 0) {
        return -1;
    }
    // On keeps bits 1-3 only; off sets the bypass bit 0.
    return dsp_write(DSP_TX_PULSE_SHAPING, host_bool(value) ? (v & 0xE) : (v | 1)) == 0 ? 0 : -1;
}

int HW::get_pulse_shaping_tx(tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    uint32_t v = 0;
    if (dsp_read(DSP_TX_PULSE_SHAPING, v) != 0) {
        return -1;
    }
    // Bit 0 is a bypass, hence the inversion: a word of 0x0A reads as on, 0x0B as off.
    value->booldata = (v & 1) == 0;
    return 0;
}

int HW::set_pulse_shaping_rx(const tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    // No read is needed first, since the word is written whole as 0 or 1.
    return dsp_write(DSP_RX_PULSE_SHAPING, host_bool(value) ? 1 : 0) == 0 ? 0 : -1;
}

int HW::get_pulse_shaping_rx(tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    uint32_t v = 0;
    if (dsp_read(DSP_RX_PULSE_SHAPING, v) != 0) {
        return -1;
    }
    // Any nonzero word counts as on, not just the 1 that the setter writes.
    value->booldata = v != 0;
    return 0;
}

// ---- loopbacks, PRBS, BJ-FEC, LOSI ----

int HW::set_line_loopback(const tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    uint32_t type = 0;
    // The host's loopback names are mapped to DSP type numbers one by one. A value outside the
    // three known types ends the call before the DSP is touched.
    switch (value->s32) {
    case TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_NONE:
        TAI_DEBUG("%s set line loopback off", m_prefix);
        type = DSP_LOOP_OFF;
        break;
    case TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_SHALLOW:
        TAI_DEBUG("%s set line loopback shallow", m_prefix);
        type = DSP_LOOP_SHALLOW;
        break;
    case TAI_NETWORK_INTERFACE_LOOPBACK_TYPE_DEEP:
        TAI_DEBUG("%s set line loopback deep", m_prefix);
        type = DSP_LOOP_DEEP;
        break;
    default:
        TAI_ERROR("%s invalid looptype: %d", m_prefix, value->s32);
        return -1;
    }
    // Off takes this same call, with type 0, rather than a separate one as for the client
    // loopback. The mask applies the type to both line channels at once.
    return kor_dsp_ln_loop_on(m_dsp, type, LINE_CH_MASK) == 0 ? 0 : -1;
}

int HW::set_client_loopback(const tai_attribute_value_t* value, int index, attr_validator_f guard) {
    if (value == nullptr || !valid_client(index)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    // Host interface 0 gives mask 1 and host interface 1 gives mask 2, so one client is switched
    // without naming the other. The plus one is a correct bit mask only for these two indexes.
    const uint32_t mask = static_cast<uint32_t>(index) + 1;
    int ret;
    // Only the value 1 turns the loopback on; any other value takes the off branch without an
    // error.
    if (value->s32 == 1) {
        TAI_DEBUG("set client loopback on");
        ret = kor_dsp_cl_loop_on(m_dsp, DSP_CLIENT_LOOP_NEAR, mask);
    } else {
        TAI_DEBUG("set client loopback off");
        ret = kor_dsp_cl_loop_off(m_dsp, mask);
    }
    return ret == 0 ? 0 : -1;
}

// Switches the PRBS on both line channels, then sets the payload type sent and the one expected on
// each. Both sides must agree with the signal in use, otherwise the mismatch detection would
// compare against the wrong type.
int HW::set_prbs(const tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    // Every type other than NONE means on; the particular type does not reach the DSP call.
    const bool on = value->s32 != TAI_NETWORK_INTERFACE_PRBS_TYPE_NONE;
    uint32_t pt;
    if (on) {
        TAI_DEBUG("set prbs on");
        pt = PT_PRBS;
    } else {
        TAI_DEBUG("set prbs off");
        pt = PT_NORMAL;
    }
    // This comes first, so a failure here leaves the payload types as they were.
    if (kor_dsp_prbs_set(m_dsp, LINE_CH_MASK, on ? 1 : 0, 3) != 0) {
        return -1;
    }
    static const char* const channel_name[2] = {"A", "B"};
    // Line channels are numbered from 1 in these calls, so the name table needs ch - 1. A failure
    // returns at once, and settings already made for an earlier step or channel stay in force.
    for (uint32_t ch = 1; ch <= 2; ++ch) {
        TAI_DEBUG("set payload-type: 0x%x", pt);
        // The transmitted payload-type byte: overhead row 4, column 15.
        if (kor_dsp_ln_otn_tx_oh_set(m_dsp, ch, 1, 4, 15, pt) != 0) {
            TAI_ERROR("failed to set pt for channel %s", channel_name[ch - 1]);
            return -1;
        }
        // The payload type expected for mismatch detection.
        if (kor_dsp_ln_otn_opu4plm_detect_set(m_dsp, ch, 1, pt) != 0) {
            TAI_ERROR("failed to set plm detect for channel %s", channel_name[ch - 1]);
            return -1;
        }
    }
    return 0;
}

int HW::set_bjfec(const tai_attribute_value_t* value, int index, attr_validator_f guard) {
    if (value == nullptr || !valid_client(index)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    // The first byte is a bool's value and the low byte of an FEC type
    // (0 none, 1 RS, 2 FC); reading it as u8 avoids loading 2 as a bool.
    const uint32_t channel = static_cast<uint32_t>(index) + 1;
    // The driver has separate enable and disable calls; both take the channel numbered from 1, so
    // host interface 0 is channel 1.
    int ret;
    if (value->u8 != 0) {
        TAI_DEBUG("hostif %d : BJFEC on", index);
        ret = kor_dsp_cl_bjfec_enable(m_dsp, channel);
    } else {
        TAI_DEBUG("hostif %d : BJFEC off", index);
        ret = kor_dsp_cl_bjfec_disable(m_dsp, channel);
    }
    return ret == 0 ? 0 : -1;
}

// Grouped with the DSP settings, but this one goes to the board device through m_board.
int HW::set_losi(const tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    int ret;
    if (host_bool(value)) {
        TAI_DEBUG("set losi on");
        ret = kor_board_losi_control_set(m_board, 1);
    } else {
        TAI_DEBUG("set losi off");
        ret = kor_board_losi_control_set(m_board, 0);
    }
    return ret == 0 ? 0 : -1;
}

// ---- status readout ----

int HW::get_constellation(tai_attribute_value_t* value, attr_validator_f guard) {
    // Fills one entry of four signed bytes for each sample. The capture is read in words of
    // word_size samples, so the outer list must have room for at least one whole word.
    if (value == nullptr || !detail::list_ok(value->attrlist)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    // The word size decides how many samples one capture word holds; the maximum is only logged.
    u32 word_size = 0, max_words = 0;
    if (kor_dsp_rxmon3_size_get(m_dsp, &word_size, &max_words) != 0) {
        return -1;
    }
    tai_attr_value_list_t& outer = value->attrlist;
    for (uint32_t i = 0; i < outer.count; ++i) {
        tai_s8_list_t& sample = outer.list[i].s8list;
        if (!detail::list_ok(sample)) {
            return TAI_STATUS_INVALID_PARAMETER;
        }
        // Each entry needs exactly four bytes. Longer lists are cut to four, and a short one ends
        // the call with its count set to the needed size.
        const bool short_list = sample.count < 4;
        sample.count = 4;
        if (short_list) {
            return TAI_STATUS_BUFFER_OVERFLOW;
        }
    }
    TAI_DEBUG("word size: %d, max word: %d, count: %d", static_cast<int>(word_size), static_cast<int>(max_words),
             static_cast<int>(outer.count));
    // Must stay ahead of the division below, which would otherwise divide by zero.
    if (word_size == 0) {
        // A capture word without samples: nothing can be read.
        return -1;
    }
    if (outer.count < word_size) {
        outer.count = word_size;
        return TAI_STATUS_BUFFER_OVERFLOW;
    }
    // One 32-bit sample (four signed bytes XI, XQ, YI, YQ) per entry.
    std::vector<uint32_t> samples(outer.count, 0);
    // The length is given in whole words: with 10 entries and a word size of 4, two words are
    // asked for. Samples that the read does not fill keep the 0 they were created with.
    if (kor_dsp_rxmon3_data_read(m_dsp, outer.count / word_size, samples.data()) != 0) {
        return -1;
    }
    for (uint32_t i = 0; i < outer.count; ++i) {
        // Copies the four bytes in memory order, so the lane order in the list is that of the
        // sample as stored on this host.
        std::memcpy(outer.list[i].s8list.list, &samples[i], 4);
    }
    return 0;
}

// The driver needs the wavelength to work out the dispersion, so the current laser frequency is
// read from the module first.
int HW::get_cd(tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    channel_info ci;
    // The empty guard skips a second readiness check, since this method has just run its own.
    int ret = get_channel_info(ci, {});
    if (ret != 0) {
        return ret;
    }
    // For example, 193.1 THz gives about 1552.52 nm. A frequency of 0, which get_channel_info
    // reports for a non-positive result, gives an infinite wavelength, not a trap.
    const double wavelength = detail::SPEED_OF_LIGHT / static_cast<double>(ci.frequency) * 1e9; // nm
    TAI_DEBUG("%s wavelength: %lf [nm]", m_prefix, wavelength);
    double cd = 0;
    // Converting a double to uint64_t is undefined for NaN, infinity and values of 2^64 or more,
    // so these are refused here before the cast.
    if (kor_dsp_cd_get(m_dsp, &cd, wavelength) != 0 || !std::isfinite(cd) || std::fabs(cd) >= 0x1p64) {
        TAI_ERROR("%s failed to get cd value", m_prefix);
        return -1;
    }
    // The attribute is unsigned, so the sign is dropped: -1234.7 is reported as 1234.
    value->u64 = static_cast<uint64_t>(std::fabs(cd)); // ps/nm, truncated
    TAI_DEBUG("%s chromatic dispersion: %lu [ps/nm]", m_prefix, value->u64);
    return 0;
}

// The DSP value is passed on unscaled, and the caller's value is written only after the read has
// succeeded.
int HW::get_dgd(tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    u32 dgd = 0;
    if (kor_dsp_dgd_get(m_dsp, &dgd) != 0) {
        TAI_ERROR("%s failed to get dgd value", m_prefix);
        return -1;
    }
    TAI_DEBUG("%s DGD: %u ps", m_prefix, dgd);
    value->u32 = dgd;
    return 0;
}

// The guard parameter has no name because it is not run: this read goes to the driver whatever the
// guard would say.
int HW::get_rms(lane_data_u32& lanes, attr_validator_f) {
    return kor_dsp_rms_get(m_dsp, &lanes, 0) == 0 ? 0 : -1;
}

// Shared by the OTU, ODU and OPU getters, which differ only in the bit table they pass. All three
// take their bits from the same status word of a channel.
int HW::get_otn_status(tai_attribute_value_t* value, int channels, const std::pair<int, int>* bits, size_t n,
                       attr_validator_f& guard) {
    if (value == nullptr || !detail::list_ok(value->s32list)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    // A set removes duplicates across channels and sorts the values. If both channels have bit 3
    // set, the OTU list still holds the value 1 once.
    std::set<int32_t> found;
    // Any channels value other than 2 reads the first channel alone, so the register table cannot
    // be overrun.
    for (int ch = 0; ch < (channels == 2 ? 2 : 1); ++ch) {
        uint32_t word = 0;
        if (dsp_read(DSP_OTN_STATUS[ch], word) != 0) {
            return -1;
        }
        for (size_t i = 0; i < n; ++i) {
            if ((word & (1u << bits[i].first)) != 0) {
                found.insert(bits[i].second);
            }
        }
    }
    // No matching bit is a success with an empty list. The list size is tested only now, because
    // the number of values depends on what was read, so a retry after an overflow reads the
    // registers again.
    return put_s32_list(value->s32list, std::vector<int32_t>(found.begin(), found.end()));
}

// These wrappers take the guard by value and pass it on by reference; get_otn_status runs it, so
// it must not be run here too.
int HW::get_otu_status(tai_attribute_value_t* value, int channels, attr_validator_f guard) {
    return get_otn_status(value, channels, OTU_BITS, std::size(OTU_BITS), guard);
}

int HW::get_odu_status(tai_attribute_value_t* value, int channels, attr_validator_f guard) {
    return get_otn_status(value, channels, ODU_BITS, std::size(ODU_BITS), guard);
}

int HW::get_opu_status(tai_attribute_value_t* value, int channels, attr_validator_f guard) {
    return get_otn_status(value, channels, OPU_BITS, std::size(OPU_BITS), guard);
}

int HW::get_ts_status(tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr || !detail::list_ok(value->s32list)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    uint32_t word = 0;
    if (dsp_read(DSP_LINE_STATUS, word) != 0) {
        TAI_ERROR("DSP read failed");
        return -1;
    }
    std::vector<int32_t> values;
    // Both tests compare a whole field with 1 rather than testing a bit: 0x10 and 0x01 each report
    // the error value, while 0x33 gives an empty list.
    if (((word >> 4) & 0x3) == 0x1 || (word & 0xF) == 0x1) {
        values.push_back(TAI_NETWORK_INTERFACE_RX_TS_STATUS_ERR);
    }
    return put_s32_list(value->s32list, values);
}

// The value is both input and output: the caller passes the total so far, and the new count is
// added to it. A caller that passes 0 gets only what was counted since the last read.
int HW::get_client_counter(tai_attribute_t* attr, int index, attr_validator_f guard) {
    if (attr == nullptr || !valid_client(index)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, &attr->value, status)) {
        return status;
    }
    // This range check also protects the table lookup below, whose row is the distance from the
    // first attribute of the range.
    if (attr->id < TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS || attr->id > TAI_HOST_INTERFACE_ATTR_ETHERNET_OUT_MAC_ERRORS) {
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
    uint32_t count = 0;
    // On a failed read the caller's total is left as it was.
    if (dsp_read(CLIENT_COUNTER_REG[attr->id - TAI_HOST_INTERFACE_ATTR_ETHERNET_IN_OCTETS][index], count) != 0) {
        return -1;
    }
    // The registers clear on read; the attribute accumulates up to its maximum.
    const uint64_t sum = uint64_t{attr->value.u32} + count;
    // The sum is formed in 64 bits so that it cannot wrap: 0xFFFFFFF0 + 0x20 is held at 0xFFFFFFFF
    // instead of becoming 0x10. Reaching the maximum exactly also gives the warning.
    if (sum >= 0xFFFFFFFFu) {
        TAI_WARN("counter 0x%x reached max. needs to be cleared", attr->id);
        attr->value.u32 = 0xFFFFFFFFu;
    } else {
        attr->value.u32 = static_cast<uint32_t>(sum);
    }
    return 0;
}

// Reports the set alarm bits of one direction as a list of PCS alarm values. As in get_otn_status,
// the needed list size is known only after the register has been read.
int HW::get_client_alarm(tai_attribute_t* attr, int index, attr_validator_f guard) {
    if (attr == nullptr || !valid_client(index) || !detail::list_ok(attr->value.s32list)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, &attr->value, status)) {
        return status;
    }
    uint32_t reg;
    // The transmit alarms use the first row of the register table and the receive alarms the
    // second; other attributes are refused without a read.
    if (attr->id == TAI_HOST_INTERFACE_ATTR_TX_PCS_ALARM) {
        reg = CLIENT_ALARM_REG[0][index];
    } else if (attr->id == TAI_HOST_INTERFACE_ATTR_RX_PCS_ALARM) {
        reg = CLIENT_ALARM_REG[1][index];
    } else {
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
    uint32_t word = 0;
    if (dsp_read(reg, word) != 0) {
        return -1;
    }
    std::vector<int32_t> values;
    // Each alarm value appears once in the table, so a plain vector is enough here. A bit without
    // a row, such as bit 2, is ignored.
    for (const auto& [bit, alarm] : CLIENT_ALARM_BITS) {
        if ((word & (1u << bit)) != 0) {
            values.push_back(alarm);
        }
    }
    return put_s32_list(attr->value.s32list, values);
}

// The return value is the operational status itself, not an error code, so a failed read is
// reported as UNKNOWN. The guard is not run.
int HW::get_line_status(attr_validator_f) {
    u32 state = 0;
    if (kor_line_status_get(m_line, &state) != 0) {
        TAI_ERROR("%s failed to get line status", m_prefix);
        return TAI_NETWORK_INTERFACE_OPER_STATUS_UNKNOWN;
    }
    // Driver states are translated one by one, as nothing ties their numbers to the TAI ones. A
    // state without a case also gives UNKNOWN.
    switch (state) {
    case KOR_LINE_ST_INITIALIZE: return TAI_NETWORK_INTERFACE_OPER_STATUS_INITIALIZE;
    case KOR_LINE_ST_LOW_POWER: return TAI_NETWORK_INTERFACE_OPER_STATUS_LOW_POWER;
    case KOR_LINE_ST_HIGH_POWER_UP: return TAI_NETWORK_INTERFACE_OPER_STATUS_HIGH_POWER_UP;
    case KOR_LINE_ST_TX_OFF: return TAI_NETWORK_INTERFACE_OPER_STATUS_TX_OFF;
    case KOR_LINE_ST_TX_TURN_ON: return TAI_NETWORK_INTERFACE_OPER_STATUS_TX_TURN_ON;
    case KOR_LINE_ST_READY: return TAI_NETWORK_INTERFACE_OPER_STATUS_READY;
    case KOR_LINE_ST_FAULT: return TAI_NETWORK_INTERFACE_OPER_STATUS_FAULT;
    case KOR_LINE_ST_TX_TURN_OFF: return TAI_NETWORK_INTERFACE_OPER_STATUS_TX_TURN_OFF;
    case KOR_LINE_ST_HIGH_POWER_DOWN: return TAI_NETWORK_INTERFACE_OPER_STATUS_HIGH_POWER_DOWN;
    default: return TAI_NETWORK_INTERFACE_OPER_STATUS_UNKNOWN;
    }
}

} // namespace tai::kor
