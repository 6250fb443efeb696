/* DSP dispatchers, optical-domain analysis.
 * Generated from the rows of unit oda in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_ODA_H
#define KOR_DSP_ODA_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_oda 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_oda
KOR_C_END

#endif /* KOR_DSP_ODA_H */
