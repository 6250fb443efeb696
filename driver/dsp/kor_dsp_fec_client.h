/* DSP dispatchers, client FEC: GFEC, BJ-FEC per channel with its enable-command handshake, KP4 FEC alarms.
 * Generated from the rows of unit fec_client in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_FEC_CLIENT_H
#define KOR_DSP_FEC_CLIENT_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_fec_client 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_fec_client
KOR_C_END

#endif /* KOR_DSP_FEC_CLIENT_H */
