/* The tarnwave-200 chip operations of the measurement, equaliser, loopback,
 * capture, OTN overhead and PRBS families (driver library internal):
 * tarnwave_200_mon.c (BER, FEC counters, line monitors, monitor RAMs),
 * tarnwave_200_eql.c (skews and transmit equaliser) and tarnwave_200_frm.c
 * (loopbacks, OTU overhead, OPU payload type, PRBS).
 *
 * Each operation has its slot's prototype (dsp/kor_dsp_ops.def) and sits in
 * tarnwave_200_ops (tarnwave_200.c). Every one reaches the main register
 * device (priv->io) under its lock and returns an ERR_CODE; the lock is
 * released on every exit. Operations that read the stored parameter record
 * copy it under the driver mutex first (tarnwave_200_state_get), so the lock
 * order driver mutex -> device lock holds and neither is taken twice. */
#ifndef KOR_DSP_TARNWAVE_200_MEAS_PRIV_H
#define KOR_DSP_TARNWAVE_200_MEAS_PRIV_H

#include "dsp/dsp.h"
#include "dsp/tarnwave_200_eql.h"
#include "dsp/tarnwave_200_mon.h"
#include "io/kor_io.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* ---- tarnwave_200_mon.c ------------------------------------------------- */

int kor_tarnwave_200_rms_get(kor_dsp_device *dsp, lane_data_u32 *rms, u8 sel);        /* 170 */
int kor_tarnwave_200_dgd_get(kor_dsp_device *dsp, u32 *dgd);                           /* 171 */
int kor_tarnwave_200_cd_get(kor_dsp_device *dsp, double *cd, double a);                /* 172 */
int kor_tarnwave_200_lp_sdfec_start(kor_dsp_device *dsp);                              /* 369 */
int kor_tarnwave_200_lp_sdfec_get(kor_dsp_device *dsp, kor_lp_sdfec_cnt_data *cnt);    /* 370 */
int kor_tarnwave_200_efec_start(kor_dsp_device *dsp);                                  /* 373 */
int kor_tarnwave_200_efec_get(kor_dsp_device *dsp, kor_fec_cnt_data *cnt);             /* 374 */
int kor_tarnwave_200_gfec_start(kor_dsp_device *dsp);                                  /* 377 */
int kor_tarnwave_200_gfec_get(kor_dsp_device *dsp, kor_fec_cnt_data *cnt);             /* 378 */
int kor_tarnwave_200_cl_bjfec_enable(kor_dsp_device *dsp, u32 ch_mask);                /* 383 */
int kor_tarnwave_200_cl_bjfec_disable(kor_dsp_device *dsp, u32 ch_mask);               /* 384 */
int kor_tarnwave_200_cl_bjfec_get(kor_dsp_device *dsp, u32 ch, kor_bjfec_cnt_data *cnt); /* 385 */
int kor_tarnwave_200_block_ber_start(kor_dsp_device *dsp);                             /* 393 */
int kor_tarnwave_200_block_ber_get(kor_dsp_device *dsp, kor_block_ber_data *ber);      /* 394 */

int kor_tarnwave_200_txmon1_data_write(kor_dsp_device *dsp, u32 words, void *buf);     /* 130 */
int kor_tarnwave_200_txmon1_data_off(kor_dsp_device *dsp);                             /* 131 */
int kor_tarnwave_200_rxmon1_size_get(kor_dsp_device *dsp, u32 *word_size, u32 *max_words); /* 140 */
int kor_tarnwave_200_rxmon1_data_read(kor_dsp_device *dsp, u32 words, void *buf);      /* 143 */
int kor_tarnwave_200_rxmon3_size_get(kor_dsp_device *dsp, u32 *word_size, u32 *max_words); /* 150 */
int kor_tarnwave_200_rxmon3_data_read(kor_dsp_device *dsp, u32 words, void *buf);      /* 151 */

/* Millisecond clock of the counter baselines: kor_sys_get_mtime unless a
 * test replaced it (NULL restores it). Test seam: not exported, not
 * thread-safe; set it before any measurement runs. */
typedef int (*tarnwave_200_mtime_fn)(u64 *ms);
void tarnwave_200_set_mtime_hook(tarnwave_200_mtime_fn fn);

/* ---- tarnwave_200_eql.c ------------------------------------------------- */

int kor_tarnwave_200_tx_coarse_skew_set(kor_dsp_device *dsp, u16 *skew); /* 35 */
int kor_tarnwave_200_tx_coarse_skew_get(kor_dsp_device *dsp, u16 *skew); /* 36 */
int kor_tarnwave_200_tx_fine_skew_set(kor_dsp_device *dsp, s16 *skew);   /* 37 */
int kor_tarnwave_200_tx_fine_skew_get(kor_dsp_device *dsp, s16 *skew);   /* 38 */
int kor_tarnwave_200_rx_coarse_skew_set(kor_dsp_device *dsp, u16 *skew); /* 43 */
int kor_tarnwave_200_rx_coarse_skew_get(kor_dsp_device *dsp, u16 *skew); /* 44 */
int kor_tarnwave_200_rx_fine_skew_set(kor_dsp_device *dsp, s16 *skew);   /* 45 */
int kor_tarnwave_200_rx_fine_skew_get(kor_dsp_device *dsp, s16 *skew);   /* 46 */
int kor_tarnwave_200_tx_eql_amp_set(kor_dsp_device *dsp, u16 *amp);      /* 49 */
int kor_tarnwave_200_tx_eql_amp_get(kor_dsp_device *dsp, u16 *amp);      /* 50 */
int kor_tarnwave_200_tx_eql_tap_set(kor_dsp_device *dsp, double *tap);   /* 52 */
int kor_tarnwave_200_tx_eql_tap_get(kor_dsp_device *dsp, double *tap);   /* 53 */

/* Chip version: the low byte of 0x234C, read under the main device's lock.
 * ver NULL: 4 ("chip ver input error"); a read failure is returned ("chip
 * ver read error") and leaves *ver alone. */
int dsp_chip_ver_get(kor_dsp_device *dsp, u32 *ver);

/* ---- tarnwave_200_frm.c ------------------------------------------------- */

int kor_tarnwave_200_cl_loop_on(kor_dsp_device *dsp, u8 type, u8 mask); /* 121 */
int kor_tarnwave_200_cl_loop_off(kor_dsp_device *dsp, u8 mask);         /* 122 */
int kor_tarnwave_200_ln_loop_on(kor_dsp_device *dsp, u8 type, u8 mask); /* 124 */
int kor_tarnwave_200_ln_loop_off(kor_dsp_device *dsp, u8 mask);         /* 125 */

int kor_tarnwave_200_otu_oh_set(kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u8 column, u8 value); /* 291 */
int kor_tarnwave_200_otu_oh_get(kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u8 column, u32 *value); /* 292 */
int kor_tarnwave_200_otu_oh_ctrl_set(kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u8 column, u8 mode); /* 294 */
int kor_tarnwave_200_otu_oh_ctrl_get(kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u32 *word); /* 295 */
int kor_tarnwave_200_otn_opu4plm_detect_set(kor_dsp_device *dsp, u8 target, u32 ch, u8 mode, u8 pt); /* 330 */
int kor_tarnwave_200_otn_expected_plmpt_get(kor_dsp_device *dsp, u8 target, u32 ch, u8 *pt); /* 331 */
int kor_tarnwave_200_otn_pt_get(kor_dsp_device *dsp, u8 target, u32 ch, u8 *pt); /* 332 */
int kor_tarnwave_200_prbs_set(kor_dsp_device *dsp, u32 ch_mask, u8 mode, u8 pattern); /* 349 */

/* Masked write of a whole transmitted overhead register (row 1-4, column
 * 1-16 picks the register, channel 1-2; target LINE_HO_OTN only); takes the
 * main device's lock. No slot reaches it. */
int kor_tarnwave_200_otu_oh_set_32(kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u8 column, u32 data, u32 mask);

KOR_C_END

#endif /* KOR_DSP_TARNWAVE_200_MEAS_PRIV_H */
