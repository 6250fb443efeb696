/* DSP dispatchers, automatic-mode settings: CD compensation, hold-over, internal LOSI, ADC background calibration, distance-estimation range: the rows of unit setting_auto_mode. */
#include "dsp/kor_dsp_setting_auto_mode.h"

#define KOR_DSP_UNIT_setting_auto_mode 1
#include "dsp/kor_dsp_defn.h"
