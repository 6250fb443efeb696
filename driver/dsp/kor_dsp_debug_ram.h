/* DSP dispatchers, monitor RAM capture and calibration data of the transmit and receive monitors.
 * Generated from the rows of unit debug_ram in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_DEBUG_RAM_H
#define KOR_DSP_DEBUG_RAM_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_debug_ram 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_debug_ram
KOR_C_END

#endif /* KOR_DSP_DEBUG_RAM_H */
