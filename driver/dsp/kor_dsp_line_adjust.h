/* DSP dispatchers, transmit and receive line adjustment: skews, equaliser amplitude and taps, bypass switches.
 * Generated from the rows of unit line_adjust in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_LINE_ADJUST_H
#define KOR_DSP_LINE_ADJUST_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_line_adjust 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_line_adjust
KOR_C_END

#endif /* KOR_DSP_LINE_ADJUST_H */
