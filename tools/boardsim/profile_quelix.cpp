// A CFP2-ACO module of the vendor QUELIX, whose modules the Orvanta plug-in
// serves, on a DSP that answers the plug-in's bring-up (the orvanta
// profile): list it after "cfp2aco" and "dsp_meas", whose identity and chip
// version it replaces ("instant,board,cfp2aco,cfp2aco_values,dsp,dsp_meas,quelix").
#include "profile_cfp2aco.hpp"

BOARDSIM_PROFILE(quelix)
{
    using namespace board_sim::cfp2aco;

    set_identity(board, {"QUELIX", 0x00C1D7, "QLX-C2A-400G-B2", "QX24050117", 3, 2});
    board.apply("orvanta");
}
