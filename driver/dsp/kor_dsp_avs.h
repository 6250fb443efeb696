/* DSP dispatchers, adaptive voltage scaling: regulator register access, initial and device settings, limits, monitor and margins.
 * Generated from the rows of unit avs in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_AVS_H
#define KOR_DSP_AVS_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_avs 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_avs
KOR_C_END

#endif /* KOR_DSP_AVS_H */
