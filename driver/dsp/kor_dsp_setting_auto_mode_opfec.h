/* DSP dispatchers, OPFEC settings: maximum iterations, BER and temperature thresholds.
 * Generated from the rows of unit setting_auto_mode_opfec in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_SETTING_AUTO_MODE_OPFEC_H
#define KOR_DSP_SETTING_AUTO_MODE_OPFEC_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_setting_auto_mode_opfec 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_setting_auto_mode_opfec
KOR_C_END

#endif /* KOR_DSP_SETTING_AUTO_MODE_OPFEC_H */
