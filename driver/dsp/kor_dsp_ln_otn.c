/* DSP dispatchers, line high-order OTN framer (target LINE_HO_OTN) and the line-wide alarms, skew and receive alarms: the rows of unit ln_otn. */
#include "dsp/kor_dsp_ln_otn.h"

#define KOR_DSP_UNIT_ln_otn 1
#include "dsp/kor_dsp_defn.h"
