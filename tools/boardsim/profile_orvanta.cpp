// The registers an Orvanta CFP2-ACO module and its DSP show the vendor
// plug-in's bring-up: the DSP chip version (0xA1, transmit skews up to
// +-6 ps) and the module's modulation-depth status, busy for a few reads
// after each start of a setting.
//
// The module's calibration data (0x8480-0x8485, 0x9124-0x9127) and every
// other register read back what was written (0 until then).
#include "board_sim.hpp"
#include "profile_orvanta.hpp"

#include <vector>

namespace {

constexpr uint32_t window = 0x40000000u;
constexpr uint32_t dsp_chip_version = 0x234C;              // bits 0-7
constexpr uint32_t mod_depth_start = window + 0xBB54;      // written 0xF000 to start
constexpr uint32_t mod_depth_status = window + 0x9061;     // 0 once the setting is done

} // namespace

BOARDSIM_PROFILE(orvanta)
{
    board.poke(dsp_chip_version, 0xA1);
    board.poke(mod_depth_status, 0);
    board.on_write(mod_depth_start, [](Board &b, uint32_t, uint32_t) {
        auto busy = static_cast<size_t>(b.param(board_sim::orvanta::mod_depth_busy_reads, 2));
        b.script(mod_depth_status, std::vector<uint32_t>(busy, 1u));
    });
}
