/* DSP dispatchers, client 100GbE framer: alarms, fault and idle insertion, CSF, MAC, RFC 1757 and error counters, LLDP, DC monitor, termination and multicast: the rows of unit cl_cgbe. */
#include "dsp/kor_dsp_cl_cgbe.h"

#define KOR_DSP_UNIT_cl_cgbe 1
#include "dsp/kor_dsp_defn.h"
