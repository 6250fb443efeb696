/* DSP dispatchers, adaptive voltage scaling: regulator register access, initial and device settings, limits, monitor and margins: the rows of unit avs. */
#include "dsp/kor_dsp_avs.h"

#define KOR_DSP_UNIT_avs 1
#include "dsp/kor_dsp_defn.h"
