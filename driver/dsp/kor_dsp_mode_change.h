/* DSP dispatchers, client mode changes: client type, port and port setting, client bring-up, macro reset and setting.
 * Generated from the rows of unit mode_change in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_MODE_CHANGE_H
#define KOR_DSP_MODE_CHANGE_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_mode_change 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_mode_change
KOR_C_END

#endif /* KOR_DSP_MODE_CHANGE_H */
