/* DSP dispatchers, line low-order OTN framer (target LINE_LO_OTN): the lo and looh members of kor_dsp_ln_otn_*.
 * Generated from the rows of unit ln_otn_lo in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_LN_OTN_LO_H
#define KOR_DSP_LN_OTN_LO_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_ln_otn_lo 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_ln_otn_lo
KOR_C_END

#endif /* KOR_DSP_LN_OTN_LO_H */
