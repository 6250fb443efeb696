/* DSP dispatchers, monitor RAM capture and calibration data of the transmit and receive monitors: the rows of unit debug_ram. */
#include "dsp/kor_dsp_debug_ram.h"

#define KOR_DSP_UNIT_debug_ram 1
#include "dsp/kor_dsp_defn.h"
