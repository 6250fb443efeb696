/* DSP dispatchers, line FEC: enable, disable, counter start and read of the FEC, HG-SDFEC, LP-SDFEC, EFEC and GFEC: the rows of unit fec_line. */
#include "dsp/kor_dsp_fec_line.h"

#define KOR_DSP_UNIT_fec_line 1
#include "dsp/kor_dsp_defn.h"
