// A CFP2-ACO module that reads like a real one: laser limits over the
// C band, first and last channel, 100 and 50 GHz grids, an OUI of the
// default supported list, an attenuator range, the receive-power warning and
// alarm levels, measured powers that follow the module's state, and the
// board's serial number. List it after "cfp2aco": it replaces that profile's
// OUI.
//
// The transmitted power reads the set point (0xB410) less 0.02 dB while the
// module is ready with its transmitter on, and -40 dBm otherwise; the
// post-attenuator power is the input power less the attenuator set point.
#include "profile_cfp2aco.hpp"

#include <cstdint>

namespace board_sim::cfp2aco {
namespace {

constexpr uint32_t wavelength_shortest = reg(0x8012); // 2 bytes, 0.025 nm
constexpr uint32_t wavelength_longest = reg(0x8014);
constexpr uint32_t rx_low_warning = reg(0x80C4);      // 2 bytes, 0.1 uW
constexpr uint32_t rx_low_alarm = reg(0x80C6);
constexpr uint32_t first_channel = reg(0x818A);       // THz (2 bytes), 0.05 GHz (2 bytes)
constexpr uint32_t last_channel = reg(0x818E);
constexpr uint32_t grid_caps = reg(0x8196);           // bits 2-7: 100 ... 6.25 GHz
constexpr uint32_t post_voa_channel = reg(0x9014);    // 0.01 dBm, signed
constexpr uint32_t post_voa_total_alt = reg(0x9015);
constexpr uint32_t tx_control = reg(0xB010);          // bit 13: transmitter disabled
constexpr uint32_t output_set_point = reg(0xB410);
constexpr uint32_t output_power = reg(0xB4A0);
constexpr uint32_t input_power = reg(0xB4E0);
constexpr uint32_t voa_set_point = reg(0xBB93);       // 0.01 dB
constexpr uint32_t voa_maximum = reg(0xBB95);
constexpr uint32_t provisioned_channel = reg(0xBBF4);
constexpr uint32_t post_voa_total = reg(0xBBF8);
constexpr uint32_t board_serial = 0x30092000u;

constexpr int32_t input_centi_dbm = -852;
constexpr int32_t dark_centi_dbm = -4000;

void poke_pair(Board &b, uint32_t first, uint32_t value)
{
    b.poke(first, (value >> 8) & 0xFF);
    b.poke(first + 1, value & 0xFF);
}

uint32_t word16(int32_t v) { return static_cast<uint32_t>(v) & 0xFFFFu; }
int32_t signed16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

uint32_t post_voa(Board &b, uint32_t, uint32_t)
{
    return word16(input_centi_dbm - static_cast<int32_t>(b.peek(voa_set_point) & 0xFFFF));
}

} // namespace
} // namespace board_sim::cfp2aco

BOARDSIM_PROFILE(cfp2aco_values)
{
    using namespace board_sim::cfp2aco;

    board.poke(oui, 0x00);
    board.poke(oui + 1, 0xC1);
    board.poke(oui + 2, 0xD7);
    poke_pair(board, wavelength_shortest, 61151); // 1528.775 nm, 196.10 THz
    poke_pair(board, wavelength_longest, 62685);  // 1567.125 nm, 191.30 THz
    poke_pair(board, rx_low_warning, 158);        // 15.8 uW, -18 dBm
    poke_pair(board, rx_low_alarm, 79);           // 7.9 uW, -21 dBm
    poke_pair(board, first_channel, 191);
    poke_pair(board, first_channel + 2, 6000);    // + 300 GHz: 191.3 THz
    poke_pair(board, last_channel, 196);
    poke_pair(board, last_channel + 2, 2000);     // + 100 GHz: 196.1 THz
    board.poke(grid_caps, 0x0C);
    board.poke(voa_maximum, 2000);                // 20 dB
    board.poke(input_power, word16(input_centi_dbm));
    board.poke(provisioned_channel, word16(input_centi_dbm + 2));
    board.poke(board_serial, 23110042);

    board.on_read(output_power, [](board_sim::Board &b, uint32_t, uint32_t) {
        const bool lit = (b.peek(tx_control) & 0x2000u) == 0 && (b.peek(module_state) & st_ready) != 0;
        return word16(lit ? signed16(b.peek(output_set_point)) - 2 : dark_centi_dbm);
    });
    board.on_read(post_voa_total, post_voa);
    board.on_read(post_voa_total_alt, post_voa);
    board.on_read(post_voa_channel, post_voa);
}
