/* DSP dispatchers, bring-up and boot: firmware and macro boot, bring-up, ADC calibration, traffic acquisition, synchronisation checks, line mode and mode change: the rows of unit bringup. */
#include "dsp/kor_dsp_bringup.h"

#define KOR_DSP_UNIT_bringup 1
#include "dsp/kor_dsp_defn.h"
