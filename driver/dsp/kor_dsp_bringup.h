/* DSP dispatchers, bring-up and boot: firmware and macro boot, bring-up, ADC calibration, traffic acquisition, synchronisation checks, line mode and mode change.
 * Generated from the rows of unit bringup in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_BRINGUP_H
#define KOR_DSP_BRINGUP_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_bringup 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_bringup
KOR_C_END

#endif /* KOR_DSP_BRINGUP_H */
