/* DSP dispatchers, client SERDES PRBS: insertion, detection, counters and error insertion.
 * Generated from the rows of unit prbs_client in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_PRBS_CLIENT_H
#define KOR_DSP_PRBS_CLIENT_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_prbs_client 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_prbs_client
KOR_C_END

#endif /* KOR_DSP_PRBS_CLIENT_H */
