/* Walkers of the tarnwave-200 register settings (driver library internal):
 * the line table walk, the table lookup, and the client script.
 *
 * All write to the DSP device's main register device with each row's or
 * step's description as trace text. The caller holds the driver mutex (they
 * read the stored record, line mode and variant) and the main device's lock. */
#ifndef KOR_DSP_TARNWAVE_200_SETTING_H
#define KOR_DSP_TARNWAVE_200_SETTING_H

#include "dsp/dsp.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* Table value of a row for a register variant (0..3): the tweaks of
 * 0xD30, 0xD0C and 0x3BA0. */
u32 tarnwave_200_reg_tweak(u32 addr, u32 value, u8 reg_variant);

/* The line table walk: 0x300 = 1 ("Auto mode OFF"), a 200 ms wait, then
 * every live row of ln_mode in table order, tweaked for reg_variant. The
 * first failing access ends the walk and is returned; a line mode outside
 * 1..32 is refused with 5 before any access. */
int reg_setting_for_LN(kor_dsp_device *dsp, u8 ln_mode, u8 reg_variant);

/* Table value of addr for the stored line mode and variant: the first
 * matching row's tweaked value, 0 when no row of the mode has the address
 * (or no line mode is stored yet). No register access; desc is not used. */
void reg_read_wc(kor_dsp_device *dsp, u32 addr, u32 *value, const char *desc);

/* The client script over the stored record. Write failures are logged and
 * ignored (every step runs); always 0. The first failing step is kept for
 * kor_tarnwave_200_cl_script_get. */
int reg_setting_for_CL(kor_dsp_device *dsp);

/* Forgets the last client script's outcome: no step written, none failed. */
void tarnwave_200_cl_script_reset(kor_dsp_device *dsp);

KOR_C_END

#endif /* KOR_DSP_TARNWAVE_200_SETTING_H */
