/* DSP dispatchers, client settings: lane swaps, SERDES amplitude and lane inversion, overhead SERDES clock termination: the rows of unit setting_client. */
#include "dsp/kor_dsp_setting_client.h"

#define KOR_DSP_UNIT_setting_client 1
#include "dsp/kor_dsp_defn.h"
