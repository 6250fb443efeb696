/* DSP dispatchers, line high-order OTN framer (target LINE_HO_OTN) and the line-wide alarms, skew and receive alarms.
 * Generated from the rows of unit ln_otn in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_LN_OTN_H
#define KOR_DSP_LN_OTN_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_ln_otn 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_ln_otn
KOR_C_END

#endif /* KOR_DSP_LN_OTN_H */
