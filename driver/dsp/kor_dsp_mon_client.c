/* DSP dispatchers, client monitors: eye scan and MAC counters: the rows of unit mon_client. */
#include "dsp/kor_dsp_mon_client.h"

#define KOR_DSP_UNIT_mon_client 1
#include "dsp/kor_dsp_defn.h"
