// CFP2-ACO module: identity, module state driven by the board's CFP2 control
// word, driver and receiver settings, and the module-absent presence bit.
#include "profile_cfp2aco.hpp"

#include <vector>

namespace board_sim::cfp2aco {
namespace {

// Levels of the module's power ladder and the settled state of each.
constexpr uint32_t settled[4] = {st_initialise, st_low_power, st_tx_off, st_ready};

int level_of_word(uint32_t word)
{
    switch (word & 0xFF) {
    case 0x37: return 0;
    case 0x77: return 1;
    case 0x57: return 2;
    case 0x47: return 3;
    default: return -1;
    }
}

int level_of_state(uint32_t state)
{
    if (state & (st_ready | st_tx_turn_on))
        return 3;
    if (state & (st_tx_off | st_high_power_up | st_tx_turn_off))
        return 2;
    if (state & (st_low_power | st_high_power_down))
        return 1;
    return 0;
}

// The states the module passes through from level `from` to level `to`,
// the target's settled state last.
std::vector<uint32_t> path(int from, int to)
{
    std::vector<uint32_t> p;
    if (to == 0 || from == to) {
        p.push_back(settled[to]);
        return p;
    }
    if (to > from) {
        for (int l = from; l < to; ++l) {
            if (l == 1)
                p.push_back(st_high_power_up);
            if (l == 2)
                p.push_back(st_tx_turn_on);
            p.push_back(settled[l + 1]);
        }
    } else {
        for (int l = from; l > to; --l) {
            if (l == 3)
                p.push_back(st_tx_turn_off);
            if (l == 2)
                p.push_back(st_high_power_down);
            p.push_back(settled[l - 1]);
        }
    }
    return p;
}

// Moves the module state towards `to`: every state on the way is read
// `reads` times, the target stays in the register. A module that has just
// been plugged in shows initialise first.
void move_to(Board &b, int from, int to, bool plugged = false)
{
    std::vector<uint32_t> p = path(from, to);
    if (plugged && to != 0)
        p.insert(p.begin(), st_initialise);
    uint32_t reads = static_cast<uint32_t>(b.param(transition_reads_param, 1));
    std::vector<uint32_t> seq;
    for (size_t i = 0; i + 1 < p.size(); ++i)
        seq.insert(seq.end(), reads, p[i]);
    b.script(module_state, std::move(seq));
    b.poke(module_state, p.back());
}

} // namespace
} // namespace board_sim::cfp2aco

BOARDSIM_PROFILE(cfp2aco)
{
    using namespace board_sim::cfp2aco;

    set_identity(board, {"KELVORI", 0x001B7C, "KLV-ACO-200G-A1", "KV23110042", 2, 7});

    // Powered board, module held in low power.
    board.poke(control_word, 0x77);
    board.poke(module_state, st_low_power);

    static constexpr uint32_t drv_defaults[4] = {0x0180, 0x0181, 0x0182, 0x0183};
    static constexpr uint32_t icr_defaults[4] = {0x0040, 0x0041, 0x0042, 0x0043};
    for (uint32_t i = 0; i < 4; ++i) {
        board.poke(drv_first + i, drv_defaults[i]);
        board.poke(icr_first + i, icr_defaults[i]);
    }
    board.poke(rx_rf_mapping, 0x0000);

    board.on_write(control_word, [](board_sim::Board &b, uint32_t, uint32_t value) {
        int to = level_of_word(value);
        if (to < 0 || !b.module_present())
            return;
        move_to(b, level_of_state(b.peek(module_state)), to);
    });

    // Bit 0 of the board status follows the module's presence; the other
    // bits stay what the board holds.
    board.on_read(board_status, [](board_sim::Board &b, uint32_t, uint32_t stored) {
        return b.module_present() ? stored & ~1u : stored | 1u;
    });

    // A module plugged in starts from initialise and settles where the
    // control word asks.
    board.on_presence([](board_sim::Board &b) {
        if (!b.module_present())
            return;
        int to = level_of_word(b.peek(control_word));
        move_to(b, 0, to < 0 ? 0 : to, true);
    });
}
