// Hardware layer: line optics and module identity, from the CFP2-ACO
// module's 16-bit management registers behind the board window.
#include "adapter/hw.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "adapter/hw_detail.h"
#include "host_bool.h"

namespace tai::kor {

namespace {

// CFP2-ACO module registers.
constexpr uint32_t CFP_MAX_FREQ_HI = 0x8012; // with 0x8013: units of 0.025 nm of wavelength
constexpr uint32_t CFP_MIN_FREQ_HI = 0x8014; // with 0x8015
// Each of the three registers supplies one byte; get_cfp2aco_vendor_info joins them into a 24-bit
// number.
constexpr uint32_t CFP_OUI = 0x8031;         // 3 bytes, high first
constexpr uint32_t CFP_PART_NUMBER = 0x8034; // 16 characters
constexpr uint32_t CFP_SERIAL_NUMBER = 0x8044;
constexpr uint32_t CFP_TEXT_LEN = 16;
constexpr uint32_t CFP_FW_MAJOR = 0x806C; // minor at 0x806D
// Four registers of one byte each, high byte first in both pairs. The tuned channel 1 registers at
// 0xB490 hold whole 16-bit numbers instead, so the two are decoded differently.
constexpr uint32_t CFP_FIRST_CH_FREQ = 0x818A; // THz (2 bytes), 0.05 GHz units (2 bytes)
constexpr uint32_t CFP_LAST_CH_FREQ = 0x818E;
// The bits run in the same order as the grid codes, so the capability bit of a grid is its code +
// 2.
constexpr uint32_t CFP_GRID_CAPS = 0x8196; // bits 2-7: 100, 50, 33, 25, 12.5, 6.25 GHz
constexpr uint32_t CFP_TX_CONTROL = 0xB010; // bit 13 transmitter disable
constexpr uint32_t CFP_TX_DISABLE = 0x2000;
constexpr uint32_t CFP_RX_STATUS = 0xB01D;  // bit 5 loss of signal
constexpr uint32_t CFP_CHANNEL = 0xB400;    // bits 0-9 channel, bit 10 tuned, bits 13-15 grid
constexpr uint32_t CFP_OUTPUT_POWER_SET = 0xB410; // signed, 0.01 dBm
constexpr uint32_t CFP_CHANNEL_COPY = 0xB420;
constexpr uint32_t CFP_FINE_TUNE = 0xB430;  // signed, MHz
constexpr uint32_t CFP_TUNED_CH1 = 0xB490;  // THz, 0.05 GHz, MHz at 0xB490-0xB492
constexpr uint32_t CFP_OUTPUT_POWER = 0xB4A0;
constexpr uint32_t CFP_INPUT_POWER = 0xB4E0;
constexpr uint32_t CFP_VOA_CONTROL = 0xBB8D; // bit 9 tested, bits 9-10 set to enable
constexpr uint32_t CFP_VOA_SET = 0xBB93;     // unsigned, 0.01 dB
constexpr uint32_t CFP_VOA_MAX = 0xBB95;
constexpr uint32_t CFP_PROV_CH_POWER = 0xBBF4;
constexpr uint32_t CFP_POST_VOA_POWER = 0xBBF8;

// Board registers.
constexpr uint32_t BOARD_FW_VERSION = 0x30090000; // major bits 16-31, minor bits 0-15
constexpr uint32_t BOARD_SERIAL = 0x30092000;

// Nine bits would not do: channel numbers go up to 1023, and set_frequency refuses anything above
// this mask because it would spill into the tuned bit.
constexpr uint32_t CHANNEL_MASK = 0x3FF;
constexpr uint32_t TUNED_BIT = 0x400;

// Grid codes (bits 13-15 of the channel word) 0-5 and their spacings; the
// TAI grid-spacing value is the code + 1.
constexpr double GRID_SPACING_HZ[6] = {100e9, 50e9, 33e9, 25e9, 12.5e9, 6.25e9};

// Grids set_frequency prefers, finest first (33 GHz is weighed separately).
struct grid_choice {
    // The code is kept already shifted into bits 13-15, ready to be combined with the channel
    // number: 0xA000 is code 5.
    uint32_t cap_bit;
    uint32_t code;
    double spacing;
};
// The order matters, since set_frequency takes the first entry that the module supports.
constexpr grid_choice PREFERRED_GRIDS[] = {
    {1u << 7, 0xA000, 6.25e9}, {1u << 6, 0x8000, 12.5e9}, {1u << 5, 0x6000, 25e9},
    {1u << 3, 0x2000, 50e9},   {1u << 2, 0x0000, 100e9},
};
constexpr uint32_t GRID_33_CAP = 1u << 4;
constexpr uint32_t GRID_33_CODE = 0x4000;
constexpr double GRID_33_HZ = 33e9;

const char* yes_no(bool b) { return b ? "true" : "false"; }

} // namespace

// Works out the laser frequency from the channel word, the frequency of channel 1 and the fine
// tuning. get_cd needs the result, and set_frequency uses the parts to compute the opposite way.
int HW::get_channel_info(channel_info& info, attr_validator_f guard) {
    int status = 0;
    if (detail::guard_stops(guard, nullptr, status)) {
        return status;
    }
    uint32_t word = 0;
    if (line_read(CFP_CHANNEL, word) != 0) {
        return -1;
    }
    // Registers are 16 bits wide, so the upper half is dropped. Without this, the comparison with
    // the new word in set_frequency could fail on stray bits.
    word &= 0xFFFF;
    double ch1 = 0;
    // The tuned bit tells where channel 1 is defined: in the tuned registers when set, otherwise
    // in the module's first-channel registers.
    if ((word & TUNED_BIT) != 0) {
        uint32_t thz = 0, ghz = 0, mhz = 0;
        if (line_read(CFP_TUNED_CH1, thz) != 0 || line_read(CFP_TUNED_CH1 + 1, ghz) != 0 ||
            line_read(CFP_TUNED_CH1 + 2, mhz) != 0) {
            return -1;
        }
        // For example, 191, 6000 and 0 give 191 THz + 6000 * 0.05 GHz = 191.3 THz.
        ch1 = (thz & 0xFFFF) * 1e12 + (ghz & 0xFFFF) * 5e7 + (mhz & 0xFFFF) * 1e6;
    } else {
        uint32_t r[4] = {};
        for (uint32_t i = 0; i < 4; ++i) {
            if (line_read(CFP_FIRST_CH_FREQ + i, r[i]) != 0) {
                return -1;
            }
        }
        // Here each pair of registers is joined from bytes first: 0x00 and 0xBF give 191 THz.
        ch1 = (((r[0] & 0xFFFF) << 8) | (r[1] & 0xFFFF)) * 1e12 + (((r[2] & 0xFFFF) << 8) | (r[3] & 0xFFFF)) * 5e7;
    }
    uint32_t fine = 0;
    if (line_read(CFP_FINE_TUNE, fine) != 0) {
        return -1;
    }
    info.ch1 = ch1;
    // Fine tuning is signed, in MHz: a register value of 0xFFFF shifts the frequency by -1 MHz.
    info.offset = detail::signed16(fine) * 1e6;
    const uint32_t code = (word >> 13) & 0x7;
    // Codes 6 and 7 name no spacing: grid "unknown", the frequency that of
    // the first channel.
    const double spacing = code < 6 ? GRID_SPACING_HZ[code] : 0.0;
    info.grid = static_cast<uint16_t>(code < 6 ? code + 1 : uint32_t{TAI_NETWORK_INTERFACE_TX_GRID_SPACING_UNKNOWN});
    info.channel = static_cast<uint16_t>(word & CHANNEL_MASK);
    // Kept as 0 or 0x400 rather than 0 or 1, so that set_frequency can combine it with the new
    // channel word directly.
    info.tuned = word & TUNED_BIT;
    info.word = word;
    // Channels count from 1, so channel 1 lies at ch1 itself. Channel 37 on the 50 GHz grid with
    // ch1 at 191.3 THz gives 191.3 + 36 * 0.05 = 193.1 THz, plus the offset.
    double f = (static_cast<double>(info.channel) - 1.0) * spacing + ch1 + info.offset;
    // A negative double must not be cast to an unsigned type, so any non-positive result becomes
    // 0.
    info.frequency = f > 0 ? static_cast<uint64_t>(f) : 0;
    return 0;
}

// Picks the grid and channel nearest to the requested frequency, writes the channel word and then
// sets the line state. The result is rounded to the grid, so the laser may differ from the request
// by up to half a spacing.
int HW::set_frequency(const tai_attribute_value_t* value, bool allow_fallback, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    channel_info ci;
    if (get_channel_info(ci, {}) != 0) {
        return -1;
    }
    const uint64_t requested = value->u64;
    bool transmit = true;
    // Distance from channel 1 with the fine tuning taken in, the reverse of the sum in
    // get_channel_info.
    double delta = static_cast<double>(requested) - ci.ch1 - ci.offset;
    // Channels below the first do not exist. A delta of 0 keeps the rest of the calculation
    // non-negative, which the later cast to an unsigned type relies on, and transmit records that
    // the request cannot be met.
    if (delta < 0) {
        TAI_WARN("assigned frequency ( %lu ) is lower than ch1 ( %lf )", requested, ci.ch1 + ci.offset);
        TAI_WARN("using ch1 frequency");
        transmit = false;
        delta = 0;
    }
    uint32_t caps = 0;
    if (line_read(CFP_GRID_CAPS, caps) != 0) {
        return -1;
    }
    const grid_choice* grid = nullptr;
    for (const grid_choice& g : PREFERRED_GRIDS) {
        if ((caps & g.cap_bit) != 0) {
            grid = &g;
            break;
        }
    }
    uint32_t code = 0;
    double ch = 0;
    bool have_grid = false;
    if (grid != nullptr) {
        code = grid->code;
        // A delta of 1.8 THz on the 12.5 GHz grid gives 144, counted from 0 at this point.
        ch = std::round(delta / grid->spacing);
        have_grid = true;
    }
    if ((caps & GRID_33_CAP) != 0) {
        // With a delta of 99 GHz, the 25 GHz grid is off by 1 GHz at channel offset 4, while 33
        // GHz fits exactly at 3 and wins. When no other grid was found, the first test succeeds
        // and the null grid pointer is not used.
        double ch33 = std::round(delta / GRID_33_HZ);
        // Only a strictly closer 33 GHz channel wins; a tie keeps the finer grid.
        if (!have_grid || std::fabs(delta - ch33 * GRID_33_HZ) < std::fabs(delta - ch * grid->spacing)) {
            ch = ch33;
            code = GRID_33_CODE;
            have_grid = true;
        }
    }
    if (!have_grid) {
        TAI_ERROR("%s no laser grid supported: 0x%x", m_prefix, caps);
        return -1;
    }
    // Requests up to 2^64 Hz give channel numbers far below 2^32.
    const uint64_t chn = static_cast<uint64_t>(ch);
    TAI_DEBUG("ch: %u, grid: 0x%x, tuned: 0x%x", static_cast<unsigned>(chn), code, ci.tuned);
    // Back to channels counted from 1. The limit is tested on this number, so 1023 is the last one
    // that fits the field.
    const uint64_t n = chn + 1;
    if (n > CHANNEL_MASK) {
        TAI_ERROR("assigned frequency ( %lu ) is too high (ch = 0x%X > 0x03FF)", requested, static_cast<unsigned>(n));
        transmit = false;
    }
    if (transmit) {
        // The number, grid code and tuned bit occupy separate bits: channel 145 on the 12.5 GHz
        // grid with the tuned bit set is 0x91 | 0x8000 | 0x400 = 0x8491.
        const uint32_t word = static_cast<uint32_t>(n) | code | ci.tuned;
        // An unchanged word is not written again; the line state below is still requested.
        if (word == ci.word) {
            TAI_DEBUG("0xB400 is already set to 0x%x", word);
        } else {
            TAI_DEBUG("set frequency: 0xB400 = 0x%x", word);
            // A failing copy register does not stop the tuning (the channel
            // word's write decides the result), but it must show.
            const int copy = kor_line_reg_write(m_line, CFP_CHANNEL_COPY, word, nullptr);
            if (copy != 0) {
                TAI_WARN("%s kor_line_reg_write 0xB420 = 0x%x failed: %d", m_prefix, word, copy);
            }
            if (line_write(CFP_CHANNEL, word) != 0) {
                return -1;
            }
        }
    } else if (!allow_fallback) {
        // A host write of a frequency the module cannot tune to is refused,
        // the channel registers untouched.
        return TAI_STATUS_INVALID_PARAMETER;
    }
    TAI_DEBUG("tx: %s", yes_no(transmit));
    // Reached after a good tuning, or for an unreachable frequency with allow_fallback. In the
    // second case the channel word is left alone, the transmitter is asked to go off and the
    // method still returns 0.
    if (set_line_status(transmit ? KOR_LINE_ST_READY : KOR_LINE_ST_TX_OFF, 100, 1000000, false) != 0) {
        TAI_ERROR("%s failed to set line status", m_prefix);
        return -1;
    }
    return 0;
}

// Lists the supported grids in rising grid value, with the needed count when the list is too
// small.
int HW::get_grid_support(tai_attribute_t* attr, attr_validator_f guard) {
    if (attr == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    tai_s32_list_t& list = attr->value.s32list;
    if (!detail::list_ok(list)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, &attr->value, status)) {
        return status;
    }
    uint32_t v = 0;
    if (line_read(CFP_GRID_CAPS, v) != 0) {
        return -1;
    }
    // Moves bits 2-7 down to 0-5. A register value of 0x2C becomes 0xB, which lists the values 1,
    // 2 and 4 for 100, 50 and 25 GHz.
    const uint32_t caps = (v >> 2) & 0x3F;
    const uint32_t n = static_cast<uint32_t>(std::popcount(caps));
    if (n > list.count) {
        list.count = n;
        return TAI_STATUS_BUFFER_OVERFLOW;
    }
    // The count now serves as the write index, and it ends up as the number of values written. The
    // check above ensures it stays within the caller's array.
    list.count = 0;
    // Bit k of caps is TAI grid value k + 1 (100, 50, 33, 25, 12.5, 6.25 GHz).
    for (int32_t k = 0; k < 6; ++k) {
        if ((caps & (1u << k)) != 0) {
            list.list[list.count++] = k + 1;
        }
    }
    return 0;
}

// Laser frequency limit from a wavelength pair (high byte register first);
// a zero wavelength means the module gives the edge channel instead.
int HW::read_laser_limit(uint32_t high_reg, uint32_t edge_reg, uint64_t& hz) {
    // The edge registers are read only when the wavelength is zero, and hz is written only on
    // success.
    uint32_t hi = 0, lo = 0;
    if (line_read(high_reg, hi) != 0 || line_read(high_reg + 1, lo) != 0) {
        return -1;
    }
    const uint32_t v = ((hi & 0xFFFF) << 8) | (lo & 0xFFFF);
    if (v != 0) {
        // The unit of 0.025 nm is 2.5e-11 m: a value of 62500 is 1562.5 nm, or about 191.867 THz.
        hz = static_cast<uint64_t>(std::llround(detail::SPEED_OF_LIGHT / (v * 2.5e-11)));
        return 0;
    }
    uint32_t r[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        if (line_read(edge_reg + i, r[i]) != 0) {
            return -1;
        }
    }
    // Same byte layout and units as the first-channel registers in get_channel_info.
    hz = static_cast<uint64_t>((((r[0] & 0xFFFF) << 8) | (r[1] & 0xFFFF)) * 1e12 +
                               (((r[2] & 0xFFFF) << 8) | (r[3] & 0xFFFF)) * 5e7);
    return 0;
}

// Serves the plain read-only view of the line attributes: each case reads its register and
// converts to the type of that attribute. The guard runs once here, before the attribute id is
// looked at.
int HW::get_line_attribute(tai_attribute_t* attr, attr_validator_f guard) {
    if (attr == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, &attr->value, status)) {
        return status;
    }
    tai_attribute_value_t& out = attr->value;
    uint32_t v = 0;
    // Signed 0.01 dBm registers, computed in double and stored as float.
    auto power = [&](uint32_t reg) {
        if (line_read(reg, v) != 0) {
            return -1;
        }
        // The low 16 bits are read as signed: 0xFF9C is -100 and gives -1.00 dBm.
        out.flt = static_cast<float>(detail::signed16(v) * 0.01);
        return 0;
    };
    switch (attr->id) {
    case TAI_NETWORK_INTERFACE_ATTR_TX_DIS:
        if (line_read(CFP_TX_CONTROL, v) != 0) {
            return -1;
        }
        out.booldata = (v & CFP_TX_DISABLE) != 0;
        return 0;
    case TAI_NETWORK_INTERFACE_ATTR_OUTPUT_POWER:
        return power(CFP_OUTPUT_POWER_SET);
    case TAI_NETWORK_INTERFACE_ATTR_CURRENT_OUTPUT_POWER:
        return power(CFP_OUTPUT_POWER);
    case TAI_NETWORK_INTERFACE_ATTR_TX_FINE_TUNE_LASER_FREQ:
        if (line_read(CFP_FINE_TUNE, v) != 0) {
            return -1;
        }
        // Widened before the multiplication, as 32767 MHz in Hz does not fit in 32 bits.
        out.s64 = int64_t{detail::signed16(v)} * 1000000;
        return 0;
    case TAI_NETWORK_INTERFACE_ATTR_MIN_LASER_FREQ:
        // The limit goes straight into the caller's value; the second register is the fallback
        // when no wavelength is given.
        return read_laser_limit(CFP_MIN_FREQ_HI, CFP_FIRST_CH_FREQ, out.u64);
    case TAI_NETWORK_INTERFACE_ATTR_MAX_LASER_FREQ:
        return read_laser_limit(CFP_MAX_FREQ_HI, CFP_LAST_CH_FREQ, out.u64);
    case TAI_NETWORK_INTERFACE_ATTR_LASER_GRID_SUPPORT:
        // The guard has already run, so an empty one is passed.
        return get_grid_support(attr, {});
    case TAI_NETWORK_INTERFACE_ATTR_CURRENT_INPUT_POWER:
        return power(CFP_INPUT_POWER);
    case TAI_NETWORK_INTERFACE_ATTR_CURRENT_POST_VOA_TOTAL_POWER:
        return power(CFP_POST_VOA_POWER);
    case TAI_NETWORK_INTERFACE_ATTR_CURRENT_PROVISIONED_CHANNEL_POWER:
        return power(CFP_PROV_CH_POWER);
    case TAI_NETWORK_INTERFACE_ATTR_VOA_RX:
        if (line_read(CFP_VOA_SET, v) != 0) {
            return -1;
        }
        // The attenuation is unsigned, so it must not go through signed16 like the power values.
        out.flt = static_cast<float>((v & 0xFFFF) * 0.01);
        return 0;
    case TAI_NETWORK_INTERFACE_ATTR_CUSTOM_KDX0915_MZB300_RX_LOS:
        if (line_read(CFP_RX_STATUS, v) != 0) {
            return -1;
        }
        out.booldata = (v & 0x20) != 0;
        return 0;
    default:
        return TAI_STATUS_ATTR_NOT_SUPPORTED_0;
    }
}

int HW::set_tx_dis(const tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    // Disabling keeps the other control bits, so they are read first. A failed read also stops an
    // enable, although that writes a constant.
    uint32_t v = 0;
    if (line_read(CFP_TX_CONTROL, v) != 0) {
        return -1;
    }
    // Enabling the transmitter clears the whole control register.
    return line_write(CFP_TX_CONTROL, host_bool(value) ? (v | CFP_TX_DISABLE) : 0) == 0 ? 0 : -1;
}

int HW::set_line_output_power(const tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    const float x = 100 * value->flt; // 0.01 dBm
    // Checked before the cast to an integer, which would be undefined for values it cannot hold,
    // and before the guard, as no hardware is needed for it.
    if (!(x <= 32767.0f && x >= -32768.0f)) { // NaN is out of range too
        TAI_WARN("out of range output power value: %f", value->flt);
        return TAI_STATUS_INVALID_ATTR_VALUE_0;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    const int32_t set_point = static_cast<int32_t>(std::roundf(x));
    // The step through int16_t and uint16_t keeps a negative value within 16 bits: -2.5 dBm is
    // -250 and is written as 0xFF06, not sign-extended to 32 bits.
    if (line_write(CFP_OUTPUT_POWER_SET, static_cast<uint16_t>(static_cast<int16_t>(set_point))) != 0) {
        return -1;
    }
    uint32_t back = 0;
    if (line_read(CFP_OUTPUT_POWER_SET, back) != 0) {
        return -1;
    }
    // A module that clamps the set point reads back something else.
    const double current = detail::signed16(back) * 0.01;
    // The tolerance of 0.01 dBm leaves room for rounding to the register's step, which shifts the
    // value by up to 0.005.
    if (std::fabs(current - static_cast<double>(value->flt)) > 0.01) {
        TAI_WARN("out of range output power value: %f, current: %f", value->flt, current);
        return TAI_STATUS_INVALID_ATTR_VALUE_0;
    }
    return 0;
}

int HW::set_line_voa_rx(const tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    const double db = value->flt;
    // A negative or NaN attenuation is refused before the guard and before
    // the VOA control is switched on; the maximum needs the module.
    if (!(db >= 0)) {
        TAI_WARN("out of range rx voa value: %f", db);
        return TAI_STATUS_INVALID_ATTR_VALUE_0;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    uint32_t control = 0;
    if (line_read(CFP_VOA_CONTROL, control) != 0) {
        return -1;
    }
    // The control bits are written only when bit 9 is clear, and the other bits are kept. This
    // comes before the set point is written.
    if ((control & 0x200) == 0 && line_write(CFP_VOA_CONTROL, control | 0x600) != 0) {
        return -1;
    }
    uint32_t max = 0;
    if (line_read(CFP_VOA_MAX, max) != 0) {
        return -1;
    }
    max &= 0xFFFF;
    // Compared as floating point, so a huge or infinite request is refused here before the cast
    // below could overflow.
    if (100 * db > max) {
        TAI_WARN("out of range rx voa value: %f, max: %f", db, static_cast<double>(max / 100));
        return TAI_STATUS_INVALID_ATTR_VALUE_0;
    }
    // 0.01 dB, truncated.
    return line_write(CFP_VOA_SET, static_cast<uint32_t>(100 * db)) == 0 ? 0 : -1;
}

int HW::set_line_icr(const tai_attribute_value_t* value, attr_validator_f guard) {
    // Accepts more than four elements and uses the first four, unlike set_lanes, which wants
    // exactly four.
    if (value == nullptr || !detail::list_ok(value->u16list) || value->u16list.count < 4) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    u16 icr[4];
    std::memcpy(icr, value->u16list.list, sizeof icr);
    return kor_line_icr_set(m_line, icr) == 0 ? 0 : -1;
}

int HW::get_line_icr(tai_attribute_value_t* value, attr_validator_f guard) {
    if (value == nullptr || !detail::list_ok(value->u16list)) {
        return TAI_STATUS_INVALID_PARAMETER;
    }
    // Same size protocol as get_lanes: a short list gets the needed count before the guard runs.
    if (value->u16list.count < 4) {
        value->u16list.count = 4;
        return TAI_STATUS_BUFFER_OVERFLOW;
    }
    int status = 0;
    if (detail::guard_stops(guard, value, status)) {
        return status;
    }
    u16 icr[4] = {};
    // The local array keeps the caller's list unchanged if the read fails.
    if (kor_line_icr_get(m_line, icr) != 0) {
        return -1;
    }
    value->u16list.count = 4;
    std::memcpy(value->u16list.list, icr, sizeof icr);
    return 0;
}

namespace {

// Text without the non-graphic characters at its ends.
std::string trimmed(std::string text) {
    // Both calls work on the by-value copy, so the caller's string is not affected.
    ltrim(text);
    rtrim(text);
    return text;
}

} // namespace

int HW::get_cfp2aco_vendor_info(cfp2aco_info& info, attr_validator_f) {
    // Asks the board for its line device 0 instead of using m_line, and the guard is not run.
    kor_line_device* line = nullptr;
    if (kor_board_line_device_get(m_board, 0, &line) != 0 || line == nullptr) {
        TAI_ERROR("failed to get line device");
        info.vendor_name = "unknown";
        return -1;
    }
    // A failed read is no vendor: it would choose the plug-in (or none).
    char name[32] = {};
    if (kor_line_vendor_name_get(line, name, sizeof name) != 0) {
        return -1;
    }
    // Ensures the text ends inside the buffer before it is read as a C string.
    name[sizeof name - 1] = '\0';
    info.vendor_name = trimmed(name);

    // One byte (the low one) per register.
    auto byte_at = [&](uint32_t reg, uint32_t& out) {
        u32 v = 0;
        if (kor_line_reg_read(line, reg, &v, nullptr) != 0) {
            return false;
        }
        out = v & 0xFF;
        return true;
    };
    // Assigns out only after all 16 characters were read, so a failure halfway leaves the old text
    // in place.
    auto text_at = [&](uint32_t first, std::string& out) {
        std::string s;
        for (uint32_t i = 0; i < CFP_TEXT_LEN; ++i) {
            uint32_t c = 0;
            if (!byte_at(first + i, c)) {
                return false;
            }
            s.push_back(static_cast<char>(c));
        }
        out = trimmed(std::move(s));
        return true;
    };

    uint32_t b[3] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        if (!byte_at(CFP_OUI + i, b[i])) {
            return -1;
        }
    }
    // High byte first: 0x01, 0x02 and 0x03 give 0x010203.
    info.oui = b[0] << 16 | b[1] << 8 | b[2];
    // The first failure ends the sequence, so info may be partly filled when -1 is returned;
    // callers should use it only after a 0.
    if (!text_at(CFP_PART_NUMBER, info.part_number) || !text_at(CFP_SERIAL_NUMBER, info.serial_number)) {
        return -1;
    }
    uint32_t major = 0, minor = 0;
    if (!byte_at(CFP_FW_MAJOR, major) || !byte_at(CFP_FW_MAJOR + 1, minor)) {
        return -1;
    }
    info.firmware_version = std::to_string(major) + "." + std::to_string(minor);
    return 0;
}

std::string HW::get_serial_number(attr_validator_f) {
    // The board's serial is required, and without it the result is an empty string. The module's
    // serial is added after a slash only when it can be read, so the text may have one part or
    // two.
    u32 serial = 0;
    if (kor_board_reg_read(m_board, BOARD_SERIAL, &serial) != 0) {
        return "";
    }
    std::string text = std::to_string(serial);
    cfp2aco_info info;
    if (get_cfp2aco_vendor_info(info, {}) == 0) {
        text += "/" + info.serial_number;
    }
    return text;
}

std::string HW::get_firmware_versions(attr_validator_f) {
    u32 version = 0;
    if (kor_board_reg_read(m_board, BOARD_FW_VERSION, &version) != 0) {
        return "";
    }
    char text[32];
    // Both halves are printed in hexadecimal: 0x00020015 becomes "2.15". The module's own version,
    // added below, is in decimal.
    std::snprintf(text, sizeof text, "%x.%x", version >> 16, version & 0xFFFF);
    std::string out = text;
    cfp2aco_info info;
    // A module that cannot be read does not hide the board's version, which is then returned
    // alone.
    if (get_cfp2aco_vendor_info(info, {}) == 0) {
        out += "/" + info.firmware_version;
    }
    return out;
}

} // namespace tai::kor
