/* DSP dispatchers, client FEC: GFEC, BJ-FEC per channel with its enable-command handshake, KP4 FEC alarms: the rows of unit fec_client. */
#include "dsp/kor_dsp_fec_client.h"

#define KOR_DSP_UNIT_fec_client 1
#include "dsp/kor_dsp_defn.h"
