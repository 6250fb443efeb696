/* DSP dispatchers, receive frequency-domain equaliser taps: count, write, read, automatic mode, normalisation, quick mode.
 * Generated from the rows of unit line_adjust_rx_fde_tap in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_LINE_ADJUST_RX_FDE_TAP_H
#define KOR_DSP_LINE_ADJUST_RX_FDE_TAP_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_line_adjust_rx_fde_tap 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_line_adjust_rx_fde_tap
KOR_C_END

#endif /* KOR_DSP_LINE_ADJUST_RX_FDE_TAP_H */
