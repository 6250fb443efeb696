/* DSP dispatchers, loopbacks of the client and line sides: the rows of unit debug_loop. */
#include "dsp/kor_dsp_debug_loop.h"

#define KOR_DSP_UNIT_debug_loop 1
#include "dsp/kor_dsp_defn.h"
