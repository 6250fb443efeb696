// CFP2-ACO module profile of the board simulator: register addresses as the
// board sees them (module window 0x40000000 + 16-bit module register) and
// helpers that set the module's identity.
#pragma once

#include "board_sim.hpp"

#include <string_view>

namespace board_sim::cfp2aco {

inline constexpr uint32_t window = 0x40000000u;
constexpr uint32_t reg(uint32_t module_reg) { return window + module_reg; }

inline constexpr uint32_t vendor_name = reg(0x8021);   // 15 characters, low byte each
inline constexpr uint32_t oui = reg(0x8031);           // 3 bytes, high byte first
inline constexpr uint32_t part_number = reg(0x8034);   // 16 characters
inline constexpr uint32_t serial_number = reg(0x8044); // 16 characters
inline constexpr uint32_t fw_major = reg(0x806C);
inline constexpr uint32_t fw_minor = reg(0x806D);
inline constexpr uint32_t module_state = reg(0xB016);  // one bit per MSA state
inline constexpr uint32_t drv_first = reg(0xBB5B);     // 4 modulator-driver settings
inline constexpr uint32_t rx_rf_mapping = reg(0xBB8A); // bits 13-14 row, bit 15 swap
inline constexpr uint32_t icr_first = reg(0xBBCC);     // 4 receiver settings

// Board registers that carry the module's control and presence.
inline constexpr uint32_t control_word = 0x300900D0u;  // 0x37 reset, 0x77 low power,
                                                       // 0x57 transmitter off, 0x47 ready
inline constexpr uint32_t board_status = 0x30091004u;  // bit 0 set = module absent

// Module-state bits (register 0xB016).
inline constexpr uint32_t st_initialise = 0x001;
inline constexpr uint32_t st_low_power = 0x002;
inline constexpr uint32_t st_high_power_up = 0x004;
inline constexpr uint32_t st_tx_off = 0x008;
inline constexpr uint32_t st_tx_turn_on = 0x010;
inline constexpr uint32_t st_ready = 0x020;
inline constexpr uint32_t st_fault = 0x040;
inline constexpr uint32_t st_tx_turn_off = 0x080;
inline constexpr uint32_t st_high_power_down = 0x100;

// Reads of the module state that each transitional state lasts after a
// control-word write (default 1; 0 jumps straight to the target state).
inline constexpr const char *transition_reads_param = "cfp2aco.transition_reads";

// Identity fields, padded with spaces to their register count.
inline void set_vendor(Board &b, std::string_view name) { b.poke_text(vendor_name, name, 15); }
inline void set_part_number(Board &b, std::string_view pn) { b.poke_text(part_number, pn, 16); }
inline void set_serial_number(Board &b, std::string_view sn) { b.poke_text(serial_number, sn, 16); }

// A module's whole identity: vendor name, OUI (24 bits), part and serial
// numbers, firmware major.minor.
struct identity {
    std::string_view vendor;
    uint32_t oui;
    std::string_view part_number;
    std::string_view serial_number;
    uint8_t fw_major;
    uint8_t fw_minor;
};

inline void set_identity(Board &b, const identity &id)
{
    set_vendor(b, id.vendor);
    b.poke(oui, (id.oui >> 16) & 0xFF);
    b.poke(oui + 1, (id.oui >> 8) & 0xFF);
    b.poke(oui + 2, id.oui & 0xFF);
    set_part_number(b, id.part_number);
    set_serial_number(b, id.serial_number);
    b.poke(fw_major, id.fw_major);
    b.poke(fw_minor, id.fw_minor);
}

} // namespace board_sim::cfp2aco
