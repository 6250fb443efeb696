/* DSP dispatchers, BER measurement: total, block, timer and total-block measurements.
 * Generated from the rows of unit ber in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_BER_H
#define KOR_DSP_BER_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_ber 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_ber
KOR_C_END

#endif /* KOR_DSP_BER_H */
