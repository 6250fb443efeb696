/* DSP dispatchers, receive frequency-domain equaliser taps: count, write, read, automatic mode, normalisation, quick mode: the rows of unit line_adjust_rx_fde_tap. */
#include "dsp/kor_dsp_line_adjust_rx_fde_tap.h"

#define KOR_DSP_UNIT_line_adjust_rx_fde_tap 1
#include "dsp/kor_dsp_defn.h"
