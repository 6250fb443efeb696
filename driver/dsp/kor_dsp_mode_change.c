/* DSP dispatchers, client mode changes: client type, port and port setting, client bring-up, macro reset and setting: the rows of unit mode_change. */
#include "dsp/kor_dsp_mode_change.h"

#define KOR_DSP_UNIT_mode_change 1
#include "dsp/kor_dsp_defn.h"
