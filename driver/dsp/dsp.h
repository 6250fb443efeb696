/* The DSP device class.
 *
 * A kor_dsp_device is the driver library's view of a coherent DSP: its
 * operation table kor_dsp_ops has 403 slots (kor_dsp_ops.def, in slot order),
 * which a chip driver fills with a static const designated-initialiser
 * table; unlisted slots stay NULL. Callers reach every table operation
 * through its kor_dsp_* dispatcher; this header declares the class and, at
 * its end, pulls in the dispatcher headers of every family (kor_dsp_*.h).
 *
 * Every dispatcher logs "<dispatcher> start." at level 6 under "non",
 * answers 3 ("NULL pointer error") for a NULL device or table and 6
 * ("Not supported API") for an empty slot, otherwise calls the slot with its
 * arguments narrowed to the slot's widths, and logs
 * "<dispatcher> end.(RET_value:<result>)". Integer arguments are taken at
 * full width (u32, s32 for signed ones) and narrowed at the slot call.
 *
 * A chip driver's constructor:
 *   kor_dsp_device *dsp = kor_alloc_dsp_driver(sizeof(struct my_priv));
 *   dsp->ops = &my_ops;
 *   struct my_priv *p = kor_dsp_driver_priv(dsp);
 * and its close slot frees the object with KOR_FREE(dsp).
 *
 * The class takes no lock: serialisation is the chip driver's. */
#ifndef KOR_DSP_H
#define KOR_DSP_H

#include "io/kor_io.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_def.h"

#include "dsp/dsp_pp.h"

KOR_C_BEGIN

#define KOR_DSP_OPS_SLOTS 403

typedef struct kor_dsp_ops kor_dsp_ops;

/* Three values recorded and reported unchanged; a first value of 0 marks an
 * empty record. */
typedef struct kor_dsp_err_info {
    u32 value[3];
} kor_dsp_err_info;

typedef struct kor_dsp_device {
    const kor_dsp_ops *ops;
    kor_dsp_err_info first_err; /* first error since the last read-out */
    kor_dsp_err_info last_err;  /* most recent error */
    /* the chip driver's private part follows */
} kor_dsp_device;

KOR_STATIC_ASSERT(offsetof(kor_dsp_device, ops) == 0, "the ops table is the object's first word");
KOR_STATIC_ASSERT(sizeof(kor_dsp_device) % 16 == 0, "the private part starts on a 16-byte boundary");

/* Records of the chip driver's counter and monitor operations; the chip
 * driver's header defines them (struct tags as here). */
typedef struct kor_block_ber_data kor_block_ber_data;
typedef struct kor_lp_sdfec_cnt_data kor_lp_sdfec_cnt_data;
typedef struct kor_fec_cnt_data kor_fec_cnt_data;
typedef struct kor_bjfec_cnt_data kor_bjfec_cnt_data;
typedef struct lane_data_u32 lane_data_u32;

/* The operation table. Every slot takes the device first and returns an
 * ERR_CODE, except slot 0, which returns the device's name. */
struct kor_dsp_ops {
#define KOR_DSP_SLOT(slot, member, ret, ...) ret (*member)(KOR_PP_MAP(KOR_DSP_S_, __VA_ARGS__));
#define KOR_DSP_OP(slot, member, unit, ret, ...) ret (*member)(KOR_PP_MAP(KOR_DSP_S_, __VA_ARGS__));
#define KOR_DSP_RESERVED(slot) void (*reserved_##slot)(void);
#include "dsp/kor_dsp_ops.def"
};

/* Positions come from the list; pin each one and the count. */
#define KOR_DSP_SLOT_SIZE sizeof(void (*)(void))
KOR_STATIC_ASSERT(sizeof(kor_dsp_ops) == KOR_DSP_OPS_SLOTS * KOR_DSP_SLOT_SIZE, "kor_dsp_ops has 403 slots");
#define KOR_DSP_SLOT(slot, member, ret, ...) \
    KOR_STATIC_ASSERT(offsetof(kor_dsp_ops, member) == (slot) * KOR_DSP_SLOT_SIZE, #member " is slot " #slot);
#define KOR_DSP_OP(slot, member, unit, ret, ...) KOR_DSP_SLOT(slot, member, ret, __VA_ARGS__)
#define KOR_DSP_RESERVED(slot) \
    KOR_STATIC_ASSERT(offsetof(kor_dsp_ops, reserved_##slot) == (slot) * KOR_DSP_SLOT_SIZE, "slot " #slot);
#include "dsp/kor_dsp_ops.def"

/* OTN target selectors of the shared OTN slots. */
enum kor_dsp_otn_target {
    LINE_HO_OTN = 1,    /* line high-order framer */
    LINE_LO_OTN = 2,    /* line low-order framer */
    LINE_OH_TX_OTN = 3, /* transmitted line overhead, read back */
    CLIENT_OTN = 16     /* client framer */
};
/* Overhead levels: 0 SM, 1 PM, 2-7 TCM1-TCM6. */
#define KOR_OTN_SM 0
#define KOR_OTN_PM 1
#define KOR_OTN_TCM_FIRST 2
#define KOR_OTN_TCM_LAST 7
/* Directions of the multiframe and TTI operations: transmitted / received. */
#define KOR_OTN_TX 1
#define KOR_OTN_RX 2
/* Targets of the alarm-insertion slots (auto, forced and CSF insertion). */
#define KOR_OTN_ALM_LINE 1
#define KOR_OTN_ALM_CLIENT 2
/* Selector that the real-time alarm reads pass to their slot. */
#define KOR_OTN_ALARM_RT 1
/* Multiframe selector of the low-order framer. */
#define KOR_OTN_LO_ML 1
/* Counter type bit: start the counter instead of reading it. */
#define KOR_OTN_CNT_START 0x80

/* Size of the zeroed record that the latched-alarm clear and counter-start
 * members hand to their read slot and discard: a slot reached that way must
 * not write more than this. */
#define KOR_DSP_SCRATCH_SIZE 4096

/* Object model of the class: a zero-filled object with a private part of
 * priv_size bytes (< 1: none), or NULL; the private part (no checks). */
KOR_API kor_dsp_device *kor_alloc_dsp_driver(int priv_size);
KOR_API void *kor_dsp_driver_priv(kor_dsp_device *dsp);

/* Slot 0's result; "" for a NULL device, a missing table or an empty slot 0.
 * No log lines. */
KOR_API const char *kor_dsp_name(kor_dsp_device *dsp);

/* Slot 400 filled: a dispatcher of it. Otherwise (empty slot or no table):
 * first or last NULL -> 3 without a log line; else both records are copied
 * out (three values each) and cleared, 0. A NULL device -> 3 as a dispatcher. */
KOR_API int kor_dsp_err_info_get(kor_dsp_device *dsp, u32 first[3], u32 last[3]);
/* Clears both records, with the dispatcher's start and end lines; 0.
 * A NULL device -> 3 as a dispatcher. */
KOR_API int kor_dsp_err_info_clear(kor_dsp_device *dsp);
/* Records an error for chip drivers: the first record takes {a, b, c} when it
 * is empty, the last record always. Returns the first record's first value as
 * it was before the call. No log lines; a NULL device records nothing, 0. */
KOR_API u32 kor_dsp_err_set(kor_dsp_device *dsp, u32 a, u32 b, u32 c);

/* The class's own dispatchers: register access (slots 1-5) and close (402,
 * the chip driver's close frees the object; with the slot empty it stays). */
#define KOR_DSP_UNIT_dsp 1
#include "dsp/kor_dsp_decl.h"
#undef KOR_DSP_UNIT_dsp

KOR_C_END

/* The dispatcher families. */
#include "dsp/kor_dsp_avs.h"
#include "dsp/kor_dsp_ber.h"
#include "dsp/kor_dsp_bringup.h"
#include "dsp/kor_dsp_cl_cgbe.h"
#include "dsp/kor_dsp_cl_otn.h"
#include "dsp/kor_dsp_debug.h"
#include "dsp/kor_dsp_debug_loop.h"
#include "dsp/kor_dsp_debug_ram.h"
#include "dsp/kor_dsp_fec_client.h"
#include "dsp/kor_dsp_fec_line.h"
#include "dsp/kor_dsp_line_adjust.h"
#include "dsp/kor_dsp_line_adjust_rx_fde_tap.h"
#include "dsp/kor_dsp_ln_otn.h"
#include "dsp/kor_dsp_ln_otn_lo.h"
#include "dsp/kor_dsp_mode_change.h"
#include "dsp/kor_dsp_mon_client.h"
#include "dsp/kor_dsp_mon_common.h"
#include "dsp/kor_dsp_mon_line.h"
#include "dsp/kor_dsp_oda.h"
#include "dsp/kor_dsp_prbs_client.h"
#include "dsp/kor_dsp_prbs_line.h"
#include "dsp/kor_dsp_setting.h"
#include "dsp/kor_dsp_setting_auto_mode.h"
#include "dsp/kor_dsp_setting_auto_mode_opfec.h"
#include "dsp/kor_dsp_setting_client.h"
#include "dsp/kor_dsp_setting_line.h"

#endif /* KOR_DSP_H */
