// A CFP2-ACO module of the vendor QUELIX, whose modules the Orvanta plug-in
// serves, on a DSP that answers the plug-in's bring-up (the orvanta
// profile): list it after "cfp2aco" and "dsp_meas", whose identity and chip
// version it replaces ("instant,board,cfp2aco,cfp2aco_values,dsp,dsp_meas,quelix").
#include "profile_cfp2aco.hpp"

BOARDSIM_PROFILE(quelix)
{
    using namespace board_sim::cfp2aco;

    set_vendor(board, "QUELIX");
    board.poke(oui, 0x00);
    board.poke(oui + 1, 0xC1);
    board.poke(oui + 2, 0xD7);
    set_part_number(board, "QLX-C2A-400G-B2");
    set_serial_number(board, "QX24050117");
    board.poke(fw_major, 3);
    board.poke(fw_minor, 2);
    board.apply("orvanta");
}
