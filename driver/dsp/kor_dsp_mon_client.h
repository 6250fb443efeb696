/* DSP dispatchers, client monitors: eye scan and MAC counters.
 * Generated from the rows of unit mon_client in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_MON_CLIENT_H
#define KOR_DSP_MON_CLIENT_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_mon_client 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_mon_client
KOR_C_END

#endif /* KOR_DSP_MON_CLIENT_H */
