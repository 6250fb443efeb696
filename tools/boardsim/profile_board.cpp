// Reference board's FPGA: board-up flag, scratch, firmware version, board
// status with its EPCQ and module-absent bits, and the command registers
// that read busy for a while after the write that starts them (clock
// setting, clock selection, firmware load, LOSI control).
#include "profile_board.hpp"

#include <vector>

namespace board_sim::refboard {
namespace {

// After a write to `trigger`, `status` reads `busy` for the configured
// number of reads, then `done`.
void busy_after_write(Board &board, uint32_t trigger, uint32_t status, const char *reads_param,
                      uint32_t (*busy)(uint32_t written), uint32_t (*done)(uint32_t written))
{
    board.on_write(trigger, [=](Board &b, uint32_t, uint32_t value) {
        auto reads = static_cast<size_t>(b.param(reads_param, 1));
        b.script(status, std::vector<uint32_t>(reads, busy(value)));
        b.poke(status, done(value));
    });
}

uint32_t as_written(uint32_t v) { return v; }
uint32_t zero(uint32_t) { return 0; }
uint32_t busy_flag(uint32_t) { return 1; }
uint32_t bit0_cleared(uint32_t v) { return v & ~1u; }
uint32_t bit0_set(uint32_t v) { return v | 1u; }

} // namespace
} // namespace board_sim::refboard

BOARDSIM_PROFILE(board)
{
    using namespace board_sim::refboard;

    board.poke(board_up, 0);
    board.poke(scratch, 0);
    board.poke(fw_version, fw_version_value);
    board.poke(board_status, 0); // micro-SD load, module present

    // Bit 0 of the board status follows the module's presence.
    board.on_read(board_status, [](board_sim::Board &b, uint32_t, uint32_t stored) {
        return b.module_present() ? stored & ~status_module_absent : stored | status_module_absent;
    });

    // A powered-off DSP is not up.
    board.on_write(dsp_power, [](board_sim::Board &b, uint32_t, uint32_t value) {
        if (value == 0)
            b.poke(board_up, 0);
    });

    busy_after_write(board, clock_command, clock_command, clock_busy_reads, bit0_set, bit0_cleared);
    busy_after_write(board, clock_sel_ctrl, clock_sel_status, clock_sel_busy_reads, busy_flag, zero);
    busy_after_write(board, sd_load, sd_load, fw_load_busy_reads, as_written, zero);
    busy_after_write(board, epcq_load, epcq_load, fw_load_busy_reads, as_written, zero);
    busy_after_write(board, losi_command, losi_command, losi_busy_reads, as_written, zero);
}
