/* DSP dispatchers, line low-order OTN framer (target LINE_LO_OTN): the lo and looh members of kor_dsp_ln_otn_*: the rows of unit ln_otn_lo. */
#include "dsp/kor_dsp_ln_otn_lo.h"

#define KOR_DSP_UNIT_ln_otn_lo 1
#include "dsp/kor_dsp_defn.h"
