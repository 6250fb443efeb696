/* DSP dispatchers, line FEC: enable, disable, counter start and read of the FEC, HG-SDFEC, LP-SDFEC, EFEC and GFEC.
 * Generated from the rows of unit fec_line in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_FEC_LINE_H
#define KOR_DSP_FEC_LINE_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_fec_line 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_fec_line
KOR_C_END

#endif /* KOR_DSP_FEC_LINE_H */
