/* DSP dispatchers, OPFEC settings: maximum iterations, BER and temperature thresholds: the rows of unit setting_auto_mode_opfec. */
#include "dsp/kor_dsp_setting_auto_mode_opfec.h"

#define KOR_DSP_UNIT_setting_auto_mode_opfec 1
#include "dsp/kor_dsp_defn.h"
