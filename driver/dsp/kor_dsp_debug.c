/* DSP dispatchers, debug settings: output master clocks, noise loading, dispersion and frequency-offset pre-sets: the rows of unit debug. */
#include "dsp/kor_dsp_debug.h"

#define KOR_DSP_UNIT_debug 1
#include "dsp/kor_dsp_defn.h"
