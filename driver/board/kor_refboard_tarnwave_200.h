/* The reference board: the board class's implementation for a transponder
 * board with a tarnwave-200 DSP, an FPGA holding the board's control
 * registers, an LTM4677 power controller behind an FPGA window, the clock
 * chips (SI5341, SI5346, SI571, SI53311), a CFP2-ACO line module and up to
 * two client modules.
 *
 * Every register access goes through the board's register device: board
 * registers at 0x3009xxxx and 0x30084100, the power-controller window at
 * 0x5000xxxx, the CFP2-ACO module at 0x4000xxxx, DSP registers at low
 * addresses. Each sequence holds that device's lock for its whole run.
 *
 * Filled slots (reached through the kor_board_* dispatchers): name, setup,
 * down, line_bringup, line_status_set (KOR_LINE_STATUS 1, 2, 4, 6),
 * client_bringup, reg_read, reg_write, the four device getters (line index
 * 0, client index 0 or 1; any other index answers 3 with the output
 * untouched), losi_control_set and close. Every other dispatcher answers 6.
 *
 * Ownership: close closes the DSP, line and client devices; the utility and
 * register devices stay open for their creators to close. */
#ifndef KOR_REFBOARD_TARNWAVE_200_H
#define KOR_REFBOARD_TARNWAVE_200_H

#include "board/board.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

KOR_API extern const kor_board_ops kor_refboard_tarnwave_200_ops;

/* A new board named name (up to 31 characters kept) holding the devices as
 * given; any of them may be NULL. NULL: name NULL (3), allocation (101),
 * mutex (103). */
KOR_API kor_board_device *kor_refboard_tarnwave_200_init(const char *name, kor_dsp_device *dsp,
                                                         kor_utility_device *utility, kor_line_device *line,
                                                         kor_client_device *client0, kor_client_device *client1,
                                                         kor_io_device *io);

KOR_C_END

#endif /* KOR_REFBOARD_TARNWAVE_200_H */
