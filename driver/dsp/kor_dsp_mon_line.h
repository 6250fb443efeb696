/* DSP dispatchers, line monitors: status, RMS, DGD, CD, frequency offsets, Q factor, clipping, OSNR, response time, SOP.
 * Generated from the rows of unit mon_line in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_MON_LINE_H
#define KOR_DSP_MON_LINE_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_mon_line 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_mon_line
KOR_C_END

#endif /* KOR_DSP_MON_LINE_H */
