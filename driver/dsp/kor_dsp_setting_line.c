/* DSP dispatchers, line settings: VCO control type, DC offset bypass, lane swaps, AFE bandwidth, roll-off: the rows of unit setting_line. */
#include "dsp/kor_dsp_setting_line.h"

#define KOR_DSP_UNIT_setting_line 1
#include "dsp/kor_dsp_defn.h"
