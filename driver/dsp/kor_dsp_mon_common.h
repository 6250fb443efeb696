/* DSP dispatchers, common monitors: chip version, core voltage, temperature and junction temperature.
 * Generated from the rows of unit mon_common in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_MON_COMMON_H
#define KOR_DSP_MON_COMMON_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_mon_common 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_mon_common
KOR_C_END

#endif /* KOR_DSP_MON_COMMON_H */
