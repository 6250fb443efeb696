// Reference-board profile of the board simulator: the FPGA registers the
// reference board's driver reads, polls and writes, as the board's register
// device sees them, and the settings a test uses to change their timing.
//
// The CFP2-ACO module behind the board (its module-state register coupled to
// the CFP2 control word 0x300900D0) is the cfp2aco profile's: a reference
// board with its line module is the profile list "board,cfp2aco".
#pragma once

#include "board_sim.hpp"

namespace board_sim::refboard {

// DSP register that tells whether the board is up: setup and power-down do
// nothing while it reads non-zero / zero. Cleared by the DSP power-off.
inline constexpr uint32_t board_up = 0xD50;
inline constexpr uint32_t chip_version = 0x234C;

inline constexpr uint32_t scratch = 0x30084100;     // FPGA scratch: reads back what was written
inline constexpr uint32_t fw_version = 0x30090000;  // major bits 16-31, minor bits 0-15
inline constexpr uint32_t board_status = 0x30091004; // bit 0 module absent, bit 3 firmware from EPCQ
inline constexpr uint32_t status_module_absent = 0x1;
inline constexpr uint32_t status_epcq = 0x8;

inline constexpr uint32_t dsp_power = 0x30090028;    // DSP power sequence: 1 on, 0 off
inline constexpr uint32_t cfp2_control = 0x300900D0; // CFP2 control word
inline constexpr uint32_t client_control = 0x300900E0;

inline constexpr uint32_t losi_command = 0x30090110; // 1 on, 2 off; reads non-zero while busy
inline constexpr uint32_t losi_status = 0x3009012C;
inline constexpr uint32_t losi_error = 0x30090130;

inline constexpr uint32_t clock_command = 0x30090300;  // bit 0 set while the clock setting runs
inline constexpr uint32_t clock_mode = 0x30090304;
inline constexpr uint32_t line_clock = 0x30090310;     // line clock selection
inline constexpr uint32_t clock_sel_ctrl = 0x30090314; // a write starts the selection
inline constexpr uint32_t clock_sel_status = 0x30090318; // non-zero while the selection runs

inline constexpr uint32_t sd_load = 0x30090398;   // micro-SD -> SRAM firmware load; non-zero while loading
inline constexpr uint32_t epcq_load = 0x300903A8; // EPCQ -> SRAM firmware load; non-zero while loading

inline constexpr uint32_t fw_version_value = 0x00020011; // "2.11"

// Reads each busy register stays busy after the write that starts it
// (default 1; 0: done at once). Read when the write happens.
inline constexpr const char *clock_busy_reads = "board.clock_busy_reads";
inline constexpr const char *clock_sel_busy_reads = "board.clock_sel_busy_reads";
inline constexpr const char *fw_load_busy_reads = "board.fw_load_busy_reads";
inline constexpr const char *losi_busy_reads = "board.losi_busy_reads";

// Firmware load source shown in bit 3 of the board status.
inline void set_epcq(Board &b, bool epcq)
{
    uint32_t s = b.peek(board_status);
    b.poke(board_status, epcq ? s | status_epcq : s & ~status_epcq);
}

} // namespace board_sim::refboard
