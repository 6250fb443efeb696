/*
 * Guards and logs calls through a device's table of operations, and builds two-step OTN settings
 * from such calls. Each slot call is bracketed by kor_dsp_enter, which refuses a missing device,
 * table or slot, and kor_dsp_leave, which logs the result and hands it back. The composites check
 * their own arguments first, then make one or two slot calls, stopping at the first failure.
 * Setters that have both data and a control write the data first. No state is kept here, and no
 * lock is taken.
 */
#include "dsp/dsp_common.h"

#include <string.h>

#include "sys/kor_sys_log.h"

#define DSP_LV KOR_LV_INFO

/* Overhead insertion control values. */
#define OH_CTRL_INSERT 1   /* insert the byte written through otu_oh_set */
#define OH_CTRL_ROW1 3     /* row 1, columns 1-14: the framer's own bytes */
#define OH_CTRL_NONE 0
#define OH_ROW1_OWN_LAST 14
#define OH_COLUMNS 16

/* TTI and TIM modes of the composites. */
#define TTI_MODE_OFF 0
#define TTI_MODE_ON 1    /* write the bytes and switch insertion / detection on */
#define TTI_MODE_BYTES 4 /* write the bytes only */
#define TTI_CTRL_ON 3

#define BDI_MODE_MAX 2   /* 0, 1: control written; 2: record only */
#define BDI_CTRL_ON 3
#define BDI_RECORD_LEVEL 2 /* byte of the BDI record that names its level */

/* Taking the slot as a byte offset lets one function check members of any signature; KOR_DSP_CALL
   supplies it with offsetof. */
int kor_dsp_enter(const char *fn, const kor_dsp_device *dsp, size_t slot_offset)
{
    if (kor_log_on(DSP_LV))
        kor_sys_log_output(KOR_NAME_NONE, DSP_LV, fn, "%s start.", fn);
    if (!dsp || !dsp->ops)
        return kor_err_report(KOR_NAME_NONE, fn, KOR_MSG_NULL_POINTER, 0);
    /* Every member of kor_dsp_ops is a function pointer of the same size. */
    void (*slot)(void);
    /* Copies the pointer's bytes because the member's real type is unknown here. The copy is only
       tested for NULL; the call itself goes through the typed member in KOR_DSP_CALL. */
    memcpy(&slot, (const char *)dsp->ops + slot_offset, sizeof slot);
    if (!slot)
        return kor_err_report(KOR_NAME_NONE, fn, KOR_MSG_NOT_SUPPORTED, 0);
    return KOR_OK;
}

/* Also runs when kor_dsp_enter refused the call, so each start line gets its end line, here with
   the refusal code. */
int kor_dsp_leave(const char *fn, int ret)
{
    if (kor_log_on(DSP_LV))
        kor_sys_log_output(KOR_NAME_NONE, DSP_LV, fn, "%s end.(RET_value:%d)", fn, ret);
    return ret;
}

int kor_dsp_otn_oh_set(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 enable, u8 row, u8 column,
                       u8 value)
{
    if (enable > 1)
        return KOR_ERR_PARAM;
    if (enable) {
        /* The byte goes in before insertion is switched on, so a failed write leaves the control
           as it was. */
        int ret = KOR_DSP_CALL(fn, dsp, otu_oh_set, dsp, target, ch, row, column, value);
        if (ret != KOR_OK)
            return ret;
        return KOR_DSP_CALL(fn, dsp, otu_oh_ctrl_set, dsp, target, ch, row, column, OH_CTRL_INSERT);
    }
    /* Row 1 column 14 gives 3; row 1 column 15 and row 2 column 1 give 0. value is not used on
       this path. */
    u8 control = (row == 1 && column >= 1 && column <= OH_ROW1_OWN_LAST) ? OH_CTRL_ROW1 : OH_CTRL_NONE;
    return KOR_DSP_CALL(fn, dsp, otu_oh_ctrl_set, dsp, target, ch, row, column, control);
}

int kor_dsp_otn_oh_ctrl_get(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 row, u8 column, u8 *out)
{
    /* The range check also keeps the shift below within 0 to 30; column 0 would shift a 32-bit
       word by 32, which C leaves undefined. */
    if (column < 1 || column > OH_COLUMNS || !out)
        return KOR_ERR_PARAM;
    u32 word = 0;
    int ret = KOR_DSP_CALL(fn, dsp, otu_oh_ctrl_get, dsp, target, ch, row, &word);
    /* For word 0xC0000001, column 1 shifts by 30 and yields 3, column 2 shifts by 28 and yields 0,
       and column 16 shifts by 0 and yields 1. */
    if (ret == KOR_OK) /* column 1 at bits 31-30 ... column 16 at bits 1-0 */
        *out = (u8)((word >> (2u * (OH_COLUMNS - column))) & 3u);
    return ret;
}

int kor_dsp_otn_ml_set(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 first_dir, u8 second_dir, u8 ml,
                       u32 value)
{
    /* If this call fails the second direction is not tried; if only the second fails, the two
       directions can be left with different values. */
    int ret = KOR_DSP_CALL(fn, dsp, otn_ml_set, dsp, target, ch, first_dir, ml, value);
    if (ret != KOR_OK)
        return ret;
    return KOR_DSP_CALL(fn, dsp, otn_ml_set, dsp, target, ch, second_dir, ml, value);
}

int kor_dsp_otn_tti_set(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 level, u8 mode, void *tti)
{
    if (mode != TTI_MODE_OFF && mode != TTI_MODE_ON && mode != TTI_MODE_BYTES)
        return KOR_ERR_PARAM;
    /* Switching off does not use tti, so it matters only for the other two modes, which pass it on
       unchecked. */
    if (mode == TTI_MODE_OFF)
        return KOR_DSP_CALL(fn, dsp, otn_tx_tti_set_a, dsp, target, ch, level, TTI_MODE_OFF);
    int ret = KOR_DSP_CALL(fn, dsp, otn_tx_tti_set_b, dsp, target, ch, level, tti);
    /* The bytes-only mode stops here and leaves the control as it was, so new bytes can be loaded
       without changing whether insertion is on. */
    if (ret != KOR_OK || mode == TTI_MODE_BYTES)
        return ret;
    return KOR_DSP_CALL(fn, dsp, otn_tx_tti_set_a, dsp, target, ch, level, TTI_CTRL_ON);
}

int kor_dsp_otn_tim_detect_set(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 level, u8 mode, u8 sel,
                               void *expected)
{
    /* sel is itself written as the detection control, where 0 means off, so its range starts at 1.
       Both sel and expected are checked even for mode 0, which uses neither. */
    if (sel < 1 || sel > 3 || !expected)
        return KOR_ERR_PARAM;
    if (mode != TTI_MODE_OFF && mode != TTI_MODE_ON && mode != TTI_MODE_BYTES)
        return KOR_ERR_PARAM;
    if (mode == TTI_MODE_OFF)
        return KOR_DSP_CALL(fn, dsp, otn_tim_detect_set_a, dsp, target, ch, level, TTI_MODE_OFF);
    int ret = KOR_DSP_CALL(fn, dsp, otn_tim_detect_set_b, dsp, target, ch, level, sel, expected);
    if (ret != KOR_OK || mode == TTI_MODE_BYTES)
        return ret;
    return KOR_DSP_CALL(fn, dsp, otn_tim_detect_set_a, dsp, target, ch, level, sel);
}

int kor_dsp_otn_expected_tim_get(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 level, void *control,
                                 void *expected)
{
    int ret = KOR_DSP_CALL(fn, dsp, otn_expected_tim_get_b, dsp, target, ch, level, expected);
    if (ret != KOR_OK)
        return ret;
    return KOR_DSP_CALL(fn, dsp, otn_expected_tim_get_a, dsp, target, ch, level, control);
}

int kor_dsp_otn_auto_bdi_set(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 level, u8 mode,
                             u8 *record)
{
    /* record must be non-NULL before its byte 2 is read, and must hold at least three bytes. A
       record naming level 2 passed with level 3 is refused before any slot call. */
    if (!record || record[BDI_RECORD_LEVEL] != level || mode > BDI_MODE_MAX)
        return KOR_ERR_PARAM;
    int ret = KOR_DSP_CALL(fn, dsp, otn_auto_bdi_set_b, dsp, target, ch, level, record);
    if (ret != KOR_OK || mode == BDI_MODE_MAX)
        return ret;
    return KOR_DSP_CALL(fn, dsp, otn_auto_bdi_set_a, dsp, target, ch, level, mode);
}

int kor_dsp_otn_auto_bdi_get(const char *fn, kor_dsp_device *dsp, u8 target, u32 ch, u8 level, u8 *on,
                             void *record)
{
    if (!on)
        return KOR_ERR_PARAM;
    int ret = KOR_DSP_CALL(fn, dsp, otn_auto_bdi_get_b, dsp, target, ch, level, record);
    if (ret != KOR_OK)
        return ret;
    ret = KOR_DSP_CALL(fn, dsp, otn_auto_bdi_get_a, dsp, target, ch, level, on);
    /* on first receives the raw control and is then reduced to a flag: 3 becomes 1, while 0, 1 and
       2 become 0. Use it only when the result is KOR_OK. */
    if (ret == KOR_OK)
        *on = (*on == BDI_CTRL_ON) ? 1 : 0;
    return ret;
}
