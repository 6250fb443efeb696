// tarnwave-200 measurement profile of the board simulator: the settings a
// test uses to change its timing and the chip it shows (Board::set_param
// before the profile is applied).
#pragma once

#include <cstdint>
#include <string>

namespace board_sim::dsp_meas {

// Reads for which a trigger or busy bit still reads set after its write
// (default 1).
inline constexpr const char *busy_reads = "dsp_meas.busy_reads";
// Value of the chip-version register 0x234C (default 0xB0; 0xA0 is the chip
// that takes fine-skew code B only).
inline constexpr const char *chip_ver = "dsp_meas.chip_ver";
// The codes a fine-skew register (0x2420, 0x2424) loaded last and reads
// while the chip is busy; a test may set them before asking.
inline std::string codes_key(uint32_t addr) { return "dsp_meas.codes." + std::to_string(addr); }

} // namespace board_sim::dsp_meas
