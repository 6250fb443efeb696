/* DSP dispatchers, BER measurement: total, block, timer and total-block measurements: the rows of unit ber. */
#include "dsp/kor_dsp_ber.h"

#define KOR_DSP_UNIT_ber 1
#include "dsp/kor_dsp_defn.h"
