/* The tarnwave-200 chip driver's private part and the operations behind its
 * operation table (driver library internal).
 *
 * Adding an operation: implement it in the chip file of its family
 * (tarnwave_200_*.c) with the slot's prototype (dsp/kor_dsp_ops.def),
 * declare it below, and add its designated initialiser to tarnwave_200_ops
 * at the bottom of tarnwave_200.c. The compiler checks the prototype
 * against the slot (-Werror=incompatible-pointer-types) and refuses a slot
 * named twice (-Werror=override-init).
 *
 * Locks. The driver mutex (priv->mutex) guards param, ln_mode, reg_variant
 * and client_clock; the register devices' own locks serialise register
 * sequences. Order: driver mutex first, then a device lock. Helpers of
 * dsp_200_utility.h that say "caller holds ..." must be called with that lock
 * taken; none of them takes a lock twice. */
#ifndef KOR_DSP_TARNWAVE_200_PRIV_H
#define KOR_DSP_TARNWAVE_200_PRIV_H

#include <pthread.h>

#include "dsp/dsp.h"
#include "dsp/tarnwave_200.h"
#include "io/kor_io.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* The private part of the DSP device object, in this order. */
typedef struct kor_tarnwave_200_priv {
    /* 32 characters of the constructor's name and a terminator. */
    char name[KOR_TARNWAVE_200_NAME_LEN + 1];
    kor_tarnwave_200_param param; /* the stored record (the last one given) */
    u8 ln_mode;                   /* 0 until a record is accepted, then 1..32 */
    u8 reg_variant;               /* 0..3 */
    u8 client_clock;              /* 0/1 */
    kor_io_device *fw_io;         /* firmware and macro boot */
    kor_io_device *io;            /* every other operation */
    /* Millisecond baselines of the counter measurements (0 = none); changed
     * only under io's lock. */
    u64 lp_sdfec_time;
    u64 efec_time;
    u64 gfec_time;
    u64 prbs_time;
    /* Outcome of the last line table walk (reg_setting_for_LN), which
     * bring-up does not stop for: its code (0 after the last row) and the
     * row it reached (-1: before the first row; the live row count after
     * the last), with that row's address (0 for none). Under the driver
     * mutex. */
    int ln_walk_ret;
    int ln_walk_row;
    u32 ln_walk_addr;
    /* Outcome of the last client script (reg_setting_for_CL), which runs
     * every step whatever the writes answer: the steps written so far, the
     * first failing one (its code, 0 when none failed; its step number, -1
     * when none; its address) and how many failed. Under the driver mutex
     * while bring-up runs. */
    int cl_script_steps;
    int cl_script_ret;
    int cl_script_row;
    u32 cl_script_addr;
    int cl_script_failed;
    pthread_mutex_t mutex; /* the driver mutex */
} kor_tarnwave_200_priv;

static inline kor_tarnwave_200_priv *tarnwave_200_priv(kor_dsp_device *dsp)
{
    return (kor_tarnwave_200_priv *)kor_dsp_driver_priv(dsp);
}

/* Log name of the device: its stored name. */
static inline const char *tarnwave_200_name_of(kor_dsp_device *dsp) { return tarnwave_200_priv(dsp)->name; }

/* Line mode (1..32) of bytes 1-6 of a record; 0 when they map to none. */
u8 dsp_line_param_mode(const kor_tarnwave_200_param *param);

/* The four relock bytes of a line mode (0..32; mode 0 and anything above 32
 * give zeros). */
void sdk_relock_param_get(u8 ln_mode, u8 *r0, u8 *r1, u8 *r2, u8 *r3);

/* What an operation that does not hold the driver mutex for its run reads of
 * the stored state: a copy taken under the mutex. */
typedef struct kor_tarnwave_200_state {
    kor_tarnwave_200_param param;
    u8 ln_mode;
    u8 reg_variant;
    u8 client_clock;
} kor_tarnwave_200_state;

/* Copies the stored state under the driver mutex (the caller must not hold
 * it): 0, or 103 with "mutex lock error" / "mutex unlock error" logged under
 * the calling operation's name func. */
int tarnwave_200_state_get(kor_dsp_device *dsp, kor_tarnwave_200_state *state, const char *func);

/* Operations of the table (slot numbers in brackets). */
const char *kor_tarnwave_200_name(kor_dsp_device *dsp);                                        /* 0 */
int kor_tarnwave_200_dsp_reg_write(kor_dsp_device *dsp, u32 addr, u32 value, const char *desc); /* 1 */
int kor_tarnwave_200_dsp_reg_read(kor_dsp_device *dsp, u32 addr, u32 *value, const char *desc); /* 2 */
int kor_tarnwave_200_dsp_reg_cond_wait(kor_dsp_device *dsp, u32 interval_ms, u32 timeout_ms, u32 addr,
                                       u32 mask, u32 expected);                                 /* 3 */
int kor_tarnwave_200_bringup(kor_dsp_device *dsp);                                              /* 7 */
int kor_tarnwave_200_fw_bootup(kor_dsp_device *dsp);                                            /* 8 */
int kor_tarnwave_200_macro_bootup(kor_dsp_device *dsp);                                         /* 9 */
int kor_tarnwave_200_adc_cal_set(kor_dsp_device *dsp);                                          /* 10 */
int kor_tarnwave_200_auto_traffic_acq(kor_dsp_device *dsp, void *a, void *b, void *c);          /* 11 */
int kor_tarnwave_200_man_traffic_acq(kor_dsp_device *dsp);                                      /* 17 */
int kor_tarnwave_200_ln_mode_get(kor_dsp_device *dsp, u8 *ln_mode);                             /* 18 */
int kor_tarnwave_200_tx_eql_tap_num_get(kor_dsp_device *dsp, u32 *tap_num);                     /* 51 */
int kor_tarnwave_200_vco_ctrl_type_set(kor_dsp_device *dsp, u8 type);                           /* 76 */
int kor_tarnwave_200_cl_loop_get(kor_dsp_device *dsp, void *loop);                              /* 123 */
int kor_tarnwave_200_ln_loop_get(kor_dsp_device *dsp, void *loop);                              /* 126 */
int kor_tarnwave_200_close(kor_dsp_device *dsp);                                                /* 402 */

KOR_C_END

#endif /* KOR_DSP_TARNWAVE_200_PRIV_H */
