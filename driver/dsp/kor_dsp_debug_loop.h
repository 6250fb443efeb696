/* DSP dispatchers, loopbacks of the client and line sides.
 * Generated from the rows of unit debug_loop in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_DEBUG_LOOP_H
#define KOR_DSP_DEBUG_LOOP_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_debug_loop 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_debug_loop
KOR_C_END

#endif /* KOR_DSP_DEBUG_LOOP_H */
