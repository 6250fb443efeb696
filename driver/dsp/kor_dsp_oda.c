/* DSP dispatchers, optical-domain analysis: the rows of unit oda. */
#include "dsp/kor_dsp_oda.h"

#define KOR_DSP_UNIT_oda 1
#include "dsp/kor_dsp_defn.h"
