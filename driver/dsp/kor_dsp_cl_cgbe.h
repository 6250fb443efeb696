/* DSP dispatchers, client 100GbE framer: alarms, fault and idle insertion, CSF, MAC, RFC 1757 and error counters, LLDP, DC monitor, termination and multicast.
 * Generated from the rows of unit cl_cgbe in kor_dsp_ops.def and kor_dsp_otn.def. */
#ifndef KOR_DSP_CL_CGBE_H
#define KOR_DSP_CL_CGBE_H

#include "dsp/dsp.h"

KOR_C_BEGIN
#define KOR_DSP_UNIT_cl_cgbe 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_cl_cgbe
KOR_C_END

#endif /* KOR_DSP_CL_CGBE_H */
