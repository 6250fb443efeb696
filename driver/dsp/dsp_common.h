/* The dispatcher pattern of the DSP class and the OTN composites (internal
 * to the dispatcher units; not exported).
 *
 *   int ret = KOR_DSP_CALL(__func__, dsp, member, dsp, args...);
 *
 * logs "<fn> start." at level 6 under "non", answers 3 for a NULL device or
 * table and 6 for an empty slot (each logged once as "%s (ERR_CODE:%d)"),
 * otherwise calls ops->member with the arguments given, then logs
 * "<fn> end.(RET_value:<ret>)" and yields ret. A composite wraps each of its
 * slot calls in it, under the composite's own name. */
#ifndef KOR_DSP_COMMON_H
#define KOR_DSP_COMMON_H

#include "dsp/dsp.h"

/* Start line and checks: 0 when ops->slot at slot_offset may be called, else
 * the code (3 or 6), logged under fn. */
int kor_dsp_enter(const char *fn, const kor_dsp_device *dsp, size_t slot_offset);
/* End line; returns ret. */
int kor_dsp_leave(const char *fn, int ret);

#define KOR_DSP_CALL(fn, dsp, member, ...)                                       \
    ({                                                                           \
        int kor_ret_ = kor_dsp_enter((fn), (dsp), offsetof(kor_dsp_ops, member)); \
        if (kor_ret_ == KOR_OK)                                                  \
            kor_ret_ = (int)(dsp)->ops->member(__VA_ARGS__);                     \
        kor_dsp_leave((fn), kor_ret_);                                           \
    })

/* Zeroed record for a slot whose result the caller discards. */
typedef union kor_dsp_scratch {
    u8 bytes[KOR_DSP_SCRATCH_SIZE];
    u64 align_u64;
    double align_double;
    void *align_ptr;
} kor_dsp_scratch;

static inline bool kor_dsp_otn_tcm_level_ok(u8 level)
{
    return level >= KOR_OTN_TCM_FIRST && level <= KOR_OTN_TCM_LAST;
}

/* OTN composites, parameterised by target and level. Each returns 3 without a
 * log line when its arguments fail the checks, else the first failing slot
 * call's code or 0; nothing is undone when a second call fails. */

/* enable 1: the byte (otu_oh_set), then insertion control 1; enable 0: only
 * the control, 3 for row 1 columns 1-14 and 0 elsewhere. enable > 1: 3. */
int kor_dsp_otn_oh_set(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 enable, u8 row, u8 column,
                       u8 value);
/* The column's 2-bit insertion control field of the row's control word.
 * column outside 1-16 or out NULL: 3. out is untouched on failure. */
int kor_dsp_otn_oh_ctrl_get(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u8 column, u8 *out);
/* The multiframe value in both directions, first_dir first. */
int kor_dsp_otn_ml_set(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 first_dir, u8 second_dir, u8 ml,
                       u32 value);
/* mode 1: the TTI bytes, then TTI control 3; mode 4: the bytes only; mode 0:
 * control 0 only; any other mode: 3. */
int kor_dsp_otn_tti_set(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 level, u8 mode, void *tti);
/* mode 1: the expected TTI, then the detection control sel; mode 4: the
 * expected TTI only; mode 0: detection control 0 only. sel outside 1-3,
 * expected NULL or another mode: 3. */
int kor_dsp_otn_tim_detect_set(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 level, u8 mode, u8 sel,
                               void *expected);
/* The expected TTI, then the detection control. */
int kor_dsp_otn_expected_tim_get(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 level, void *control,
                                 void *expected);
/* The BDI record, then for mode 0 or 1 the control. record NULL, record[2]
 * other than level, or mode > 2: 3. */
int kor_dsp_otn_auto_bdi_set(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 level, u8 mode,
                             u8 *record);
/* The BDI record, then the control into on; on success on := 1 when the
 * control read is 3, else 0. on NULL: 3. */
int kor_dsp_otn_auto_bdi_get(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 level, u8 *on,
                             void *record);

#endif /* KOR_DSP_COMMON_H */
