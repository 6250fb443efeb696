/* DSP dispatchers, chip settings: PCIe port termination, SSP VCO filter register, recovery PLL.
 * Generated from the rows of unit setting in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_SETTING_H
#define KOR_DSP_SETTING_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_setting 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_setting
KOR_C_END

#endif /* KOR_DSP_SETTING_H */
