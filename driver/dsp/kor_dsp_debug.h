/* DSP dispatchers, debug settings: output master clocks, noise loading, dispersion and frequency-offset pre-sets.
 * Generated from the rows of unit debug in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_DEBUG_H
#define KOR_DSP_DEBUG_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_debug 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_debug
KOR_C_END

#endif /* KOR_DSP_DEBUG_H */
