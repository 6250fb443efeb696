// Timing profile: every transitional module state, busy bit and trigger of
// the other profiles answers at once. List it before them
// ("instant,board,cfp2aco,dsp,dsp_meas"): some of them read their timing
// settings when they are applied.
#include "board_sim.hpp"

#include "profile_board.hpp"
#include "profile_cfp2aco.hpp"
#include "profile_dsp_meas.hpp"
#include "profile_orvanta.hpp"

BOARDSIM_PROFILE(instant)
{
    board.set_param(board_sim::cfp2aco::transition_reads_param, 0);
    board.set_param(board_sim::refboard::clock_busy_reads, 0);
    board.set_param(board_sim::refboard::clock_sel_busy_reads, 0);
    board.set_param(board_sim::refboard::fw_load_busy_reads, 0);
    board.set_param(board_sim::refboard::losi_busy_reads, 0);
    board.set_param(board_sim::dsp_meas::busy_reads, 0);
    board.set_param(board_sim::orvanta::mod_depth_busy_reads, 0);
}
