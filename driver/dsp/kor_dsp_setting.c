/* DSP dispatchers, chip settings: PCIe port termination, SSP VCO filter register, recovery PLL: the rows of unit setting. */
#include "dsp/kor_dsp_setting.h"

#define KOR_DSP_UNIT_setting 1
#include "dsp/kor_dsp_defn.h"
