/* DSP dispatchers, client SERDES PRBS: insertion, detection, counters and error insertion: the rows of unit prbs_client. */
#include "dsp/kor_dsp_prbs_client.h"

#define KOR_DSP_UNIT_prbs_client 1
#include "dsp/kor_dsp_defn.h"
