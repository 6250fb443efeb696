/* DSP dispatchers, transmit and receive line adjustment: skews, equaliser amplitude and taps, bypass switches: the rows of unit line_adjust. */
#include "dsp/kor_dsp_line_adjust.h"

#define KOR_DSP_UNIT_line_adjust 1
#include "dsp/kor_dsp_defn.h"
