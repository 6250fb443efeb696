/* DSP dispatchers, common monitors: chip version, core voltage, temperature and junction temperature: the rows of unit mon_common. */
#include "dsp/kor_dsp_mon_common.h"

#define KOR_DSP_UNIT_mon_common 1
#include "dsp/kor_dsp_defn.h"
