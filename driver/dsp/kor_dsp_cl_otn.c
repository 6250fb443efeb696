/* DSP dispatchers, client OTN framer (target CLIENT_OTN): overhead, alarms, multiframe, TTI, TIM, BDI, BIP and BEI at the SM, PM and TCM levels, payload type, delay measurement: the rows of unit cl_otn. */
#include "dsp/kor_dsp_cl_otn.h"

#define KOR_DSP_UNIT_cl_otn 1
#include "dsp/kor_dsp_defn.h"
