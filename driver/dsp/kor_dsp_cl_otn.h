/* DSP dispatchers, client OTN framer (target CLIENT_OTN): overhead, alarms, multiframe, TTI, TIM, BDI, BIP and BEI at the SM, PM and TCM levels, payload type, delay measurement.
 * Generated from the rows of unit cl_otn in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_CL_OTN_H
#define KOR_DSP_CL_OTN_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_cl_otn 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_cl_otn
KOR_C_END

#endif /* KOR_DSP_CL_OTN_H */
