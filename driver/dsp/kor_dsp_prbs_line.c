/* DSP dispatchers, line PRBS generators and checkers: the rows of unit prbs_line. */
#include "dsp/kor_dsp_prbs_line.h"

#define KOR_DSP_UNIT_prbs_line 1
#include "dsp/kor_dsp_defn.h"
