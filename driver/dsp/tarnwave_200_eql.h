/* Skews and transmit equaliser of the tarnwave-200: the transmit fine-skew
 * code table.
 *
 * The transmit fine skew of a lane is loaded as two 4-bit delay codes, code A
 * into register 0x2420 and code B into 0x2424 (lane nibbles at bits 19-16 Xi,
 * 15-12 Xq, 11-8 Yi, 7-4 Yq). tx_fine_skew_table gives both codes for every
 * skew from -60 to 60 in steps of 5, in the unit of the adapter's skew
 * attributes; chips whose version byte is 0xA0 only take -30..30 (code B
 * alone). */
#ifndef KOR_DSP_TARNWAVE_200_EQL_H
#define KOR_DSP_TARNWAVE_200_EQL_H

#include "sys/kor_sys_def.h"

KOR_C_BEGIN

#define KOR_TX_FINE_SKEW_ROWS 25
/* Columns of a row. */
#define KOR_TX_FINE_SKEW_VALUE 0
#define KOR_TX_FINE_SKEW_CODE_A 1
#define KOR_TX_FINE_SKEW_CODE_B 2

/* Rows {skew, code A, code B}, skew ascending from -60. */
KOR_API extern const s32 tx_fine_skew_table[KOR_TX_FINE_SKEW_ROWS][3];

KOR_C_END

#endif /* KOR_DSP_TARNWAVE_200_EQL_H */
