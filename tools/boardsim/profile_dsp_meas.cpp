// tarnwave-200 measurement and adjustment registers: the trigger bits the
// chip clears when it has taken a request, the transmit fine-skew handshake
// of 0x2420/0x2424, and the chip version byte. Its settings are in
// profile_dsp_meas.hpp.
#include "board_sim.hpp"
#include "profile_dsp_meas.hpp"

namespace {

using board_sim::dsp_meas::codes_key;

// Trigger registers and the bits the chip clears once it took the request.
struct Trigger {
    uint32_t addr;
    uint32_t mask;
};
constexpr Trigger triggers[] = {
    {0x3190, 0x1},   // RMS latch
    {0x24C8, 0x1},   // DGD latch
    {0x2318, 0x1},   // CL Setup trigger
    {0x4234, 0x3},   // BJ-FEC counter latch, one bit per client channel
    {0x6B18, 0xFFF}, // transmit equaliser trigger
    {0x2510, 0x1},   // receive monitor 1 capture start
    {0x9B00, 0x1},   // receive monitor 3 capture
};

// Fine-skew code registers: bit 0 loads the codes of bits 4-19, bit 1 asks
// for the register's state and reads set while the chip is busy. Until the
// busy bit clears the register reads the codes last loaded.
constexpr uint32_t fine_skew_regs[] = {0x2420, 0x2424};

} // namespace

BOARDSIM_PROFILE(dsp_meas)
{
    const auto reads = static_cast<uint32_t>(board.param(board_sim::dsp_meas::busy_reads, 1));
    for (const Trigger &t : triggers)
        board.self_clear(t.addr, t.mask, reads);
    for (uint32_t addr : fine_skew_regs) {
        board.self_clear(addr, 0x3, reads);
        // With no busy reads the chip answers at once: the state request
        // reads idle straight away.
        const uint32_t busy = reads > 0 ? 0x2u : 0u;
        board.on_write(addr, [busy](board_sim::Board &b, uint32_t a, uint32_t v) {
            if (v & 0x1)
                b.set_param(codes_key(a), v & 0xFFFF0u);
            else if (v & 0x2)
                b.poke(a, static_cast<uint32_t>(b.param(codes_key(a), 0)) | busy);
        });
    }
    board.poke(0x234C, static_cast<uint32_t>(board.param(board_sim::dsp_meas::chip_ver, 0xB0)));
}
