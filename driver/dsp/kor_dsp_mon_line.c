/* DSP dispatchers, line monitors: status, RMS, DGD, CD, frequency offsets, Q factor, clipping, OSNR, response time, SOP: the rows of unit mon_line. */
#include "dsp/kor_dsp_mon_line.h"

#define KOR_DSP_UNIT_mon_line 1
#include "dsp/kor_dsp_defn.h"
