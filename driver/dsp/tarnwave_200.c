/* The tarnwave-200 chip driver: object, parameter record and line modes,
 * register access, firmware and macro boot, bring-up, ADC calibration and
 * traffic acquisition. The operation table is at the bottom of this file. */
#include "dsp/tarnwave_200.h"

#include <string.h>

#include "dsp/dsp_200_utility.h"
#include "dsp/tarnwave_200_meas_priv.h"
#include "dsp/tarnwave_200_priv.h"
#include "dsp/tarnwave_200_setting.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_thread.h"

/* Drives one chip through a private record that holds two io devices, a mutex, the stored
   parameter record and three values derived from it: line mode, register variant and client clock.
   kor_tarnwave_200_param_set fills these, and the boot, bring-up and traffic sequences read them
   to choose which registers to write. Where both locks are held, the driver mutex is taken before
   the device lock and released after it. The two traffic sequences copy the state under the mutex
   and then run under the device lock alone. Bring-up refuses to run until a record has given a
   line mode from 1 to 32. */
static const kor_dsp_ops tarnwave_200_ops;

/* ---- line modes ----------------------------------------------------------
 * A line mode is fixed by bytes 1-4 (modulation, sd_fec_type, diff_encoding,
 * mld), which pick a row, and bytes 5-6 (line_opt_a, line_opt_b), which pick
 * a column in the order (0,1), (0,0), (1,1), (1,0). In the rows without
 * soft-decision FEC the last two columns are not ascending. */
typedef struct line_mode_row {
    /* These four bytes are compared together with the parameter record. A row matches when all
       four are equal, so one differing byte, such as mld, sends the search on to the next row. */
    u8 modulation, sd_fec_type, diff_encoding, mld;
    u8 mode[4]; /* columns (0,1), (0,0), (1,1), (1,0) */
} line_mode_row;

/* No two rows share the same four key bytes, so the first match is the sole match, and each mode
   from 1 to 32 appears once. The swapped columns matter: for the key 0,0,1,0 the options (1,1)
   give 12 and (1,0) give 11. */
static const line_mode_row line_mode_table[] = {
    {0, 1, 0, 0, {1, 2, 3, 4}},     {0, 1, 1, 0, {5, 6, 7, 8}},     {0, 0, 1, 0, {9, 10, 12, 11}},
    {1, 1, 0, 0, {13, 14, 15, 16}}, {1, 0, 1, 0, {17, 18, 20, 19}}, {2, 1, 1, 0, {21, 22, 23, 24}},
    {2, 0, 1, 0, {25, 26, 28, 27}}, {3, 0, 1, 1, {29, 30, 32, 31}},
};
/* Eight rows of four columns make 32 modes. relock_table, the limit in sdk_relock_param_get and
   the range test in kor_tarnwave_200_bringup all count on that 32, so a new row means changing
   them together. */
KOR_STATIC_ASSERT(sizeof(line_mode_table) / sizeof(line_mode_table[0]) == 8, "eight line-mode rows");

/* Turns the record into a line mode: the two line options pick the column first, then the four key
   bytes pick the row. For example, modulation 1, sd_fec_type 0, diff_encoding 1, mld 0 with
   options (1,0) takes column 3 of the row {17, 18, 20, 19} and gives 19. A result of 0 means that
   the combination has no mode. */
u8 dsp_line_param_mode(const kor_tarnwave_200_param *param)
{
    int column;
    if (param->line_opt_a == 0 && param->line_opt_b == 1)
        column = 0;
    else if (param->line_opt_a == 0 && param->line_opt_b == 0)
        column = 1;
    else if (param->line_opt_a == 1 && param->line_opt_b == 1)
        column = 2;
    else if (param->line_opt_a == 1 && param->line_opt_b == 0)
        column = 3;
    else
        return 0;
    /* The search starts after the options have proved to be 0 or 1. An option value of 2, for
       instance, has already returned 0 above, so column holds a value from 0 to 3 here. */
    for (size_t i = 0; i < sizeof(line_mode_table) / sizeof(line_mode_table[0]); ++i) {
        const line_mode_row *r = &line_mode_table[i];
        if (r->modulation == param->modulation && r->sd_fec_type == param->sd_fec_type &&
            r->diff_encoding == param->diff_encoding && r->mld == param->mld)
            return r->mode[column];
    }
    /* 0 can stand for "no mode" because the table holds no 0. param_set turns it into
       KOR_ERR_LINE_MODE. */
    return 0;
}

/* Relock bytes by line mode, 0 to 32. Mode 0 (no record accepted yet) is all
 * zero; modes 31 and 32 belong to the family of 29 and 30 and take its
 * bytes. */
static const u8 relock_table[33][4] = {
    {0, 0, 0, 0},                                                             /* 0 */
    {0, 2, 0, 2}, {0, 2, 0, 2}, {0, 2, 0, 2}, {0, 2, 0, 2},                   /* 1-4 */
    {0, 1, 0, 2}, {0, 1, 0, 2}, {0, 1, 0, 2}, {0, 1, 0, 2},                   /* 5-8 */
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},                   /* 9-12 */
    {1, 2, 0, 2}, {1, 2, 0, 2}, {1, 2, 0, 2}, {1, 2, 0, 2},                   /* 13-16 */
    {1, 0, 0, 0}, {1, 0, 0, 0},                                               /* 17-18 */
    {0, 0, 0, 0}, {0, 0, 0, 0},                                               /* 19-20 */
    {0, 1, 0, 2}, {0, 1, 0, 2}, {0, 1, 0, 2}, {0, 1, 0, 2},                   /* 21-24 */
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},                   /* 25-28 */
    {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1},                   /* 29-32 */
};

/* Hands out the four relock bytes of a line mode. Macro boot uses r0 in both the AVS and client
   setup words and in its status mask, and r1 in the line setup word. Manual acquisition uses r3 to
   choose its alarm and PRBS checks. */
void sdk_relock_param_get(u8 ln_mode, u8 *r0, u8 *r1, u8 *r2, u8 *r3)
{
    /* A mode above 32 falls back to row 0, so the index stays inside the table and the caller gets
       four zero bytes instead of an error. */
    const u8 *row = relock_table[ln_mode <= 32 ? ln_mode : 0];
    *r0 = row[0];
    *r1 = row[1];
    *r2 = row[2];
    *r3 = row[3];
}

/* Limits the selector to the variants 0 to 3: 2 stays 2, while 3 and 200 both become 3. The raw
   selector stays in the parameter record, and bring-up and automatic acquisition test that raw
   value. */
static u8 reg_variant_of(u8 reg_variant_sel) { return reg_variant_sel >= 3 ? 3 : reg_variant_sel; }

/* The client-clock flag of a parameter record: otuc2 non-zero, else
 * channel A's client type, else channel B's (for every modulation). The
 * client script makes its own, slightly different test. */
static u8 client_clock_of(const kor_tarnwave_200_param *p)
{
    /* Any non-zero otuc2 settles the flag, whereas a client type counts when it is exactly 1. The
       result is 0 or 1 in each case. */
    if (p->otuc2 != 0)
        return 1;
    if (p->client[0].client_type == 1)
        return 1;
    return p->client[1].client_type == 1;
}

/* ---- object ------------------------------------------------------------- */

kor_dsp_device *kor_tarnwave_200_driver_init(const char *name, kor_io_device *io, kor_io_device *fw_io)
{
    KOR_LOG_START(KOR_LV_DEBUG);
    kor_dsp_device *dsp = NULL;
    if (name == NULL) {
        KOR_LOG_ERR_CODE(KOR_NAME_NONE, "name pointer error", KOR_ERR_PARAM);
        goto out;
    }
    dsp = kor_alloc_dsp_driver((int)sizeof(kor_tarnwave_200_priv));
    if (dsp == NULL) {
        KOR_LOG_ERR_CODE(KOR_NAME_NONE, "memory alloc error", KOR_ERR_MEMORY);
        goto out;
    }
    dsp->ops = &tarnwave_200_ops;
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    p->io = io;
    p->fw_io = fw_io != NULL ? fw_io : io;
    tarnwave_200_cl_script_reset(dsp);
    /* Keep 32 characters; the stored field is always terminated. */
    strncpy(p->name, name, KOR_TARNWAVE_200_NAME_LEN);
    p->name[KOR_TARNWAVE_200_NAME_LEN] = '\0';
    if (kor_sys_pthread_mutex_init(&p->mutex, NULL) != 0) {
        KOR_LOG_ERR_CODE(KOR_NAME_NONE, "mutex init error", KOR_ERR_MUTEX);
        KOR_FREE(dsp);
        dsp = NULL;
        goto out;
    }
    KOR_LOG(p->name, KOR_LV_DEBUG, "driver = %p", (void *)dsp);
out:
    KOR_LOG_END(KOR_LV_DEBUG, kor_log_obj_result(dsp));
    return dsp;
}

/* Destroys the mutex first and frees the object when that has worked. After a result of 0 the dsp
   pointer must not be used again. After KOR_ERR_MUTEX the object is still allocated and still
   belongs to the caller. The io devices given to the init function are not closed here. */
int kor_tarnwave_200_close(kor_dsp_device *dsp)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    if (kor_sys_pthread_mutex_destroy(&p->mutex) != 0) {
        /* The object stays (its mutex may be in use); the caller learns it. */
        KOR_LOG_ERR_CODE(p->name, "mutex destroy error", KOR_ERR_MUTEX);
        return KOR_ERR_MUTEX;
    }
    /* This log line reads p->name, so it has to come before the object is freed. */
    KOR_LOG(p->name, KOR_LV_DEBUG, "driver = %p", (void *)dsp);
    KOR_FREE(dsp);
    return 0;
}

/* The pointer leads to the name kept in the driver's own record, so it must not be used after a
   successful close. */
const char *kor_tarnwave_200_name(kor_dsp_device *dsp) { return tarnwave_200_priv(dsp)->name; }

/* ---- parameter record ------------------------------------------------------ */

int kor_tarnwave_200_param_set(kor_dsp_device *dsp, const kor_tarnwave_200_param *param)
{
    /* dsp is tested before the private record is looked up, because the log line for a NULL param
       already needs p->name. */
    if (dsp == NULL)
        return KOR_ERR_PARAM;
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    if (param == NULL) {
        KOR_LOG_INVALID_PARAM(p->name, "param");
        return KOR_ERR_PARAM;
    }
    /* The mutex is held from here through the derivation of the line mode, so a state copy or a
       bring-up that also takes it cannot run in the middle of the update. */
    int ret = TW200_MUTEX_LOCK(__func__, dsp);
    if (ret != 0)
        return ret;
    memcpy(&p->param, param, sizeof(p->param));
    const u8 mode = dsp_line_param_mode(&p->param);
    if (mode == 0) {
        TW200_LOG_ERR_AT("dsp_line_param_mode", p->name, "Line mode chk error", KOR_ERR_LINE_MODE);
        KOR_LOG_ERR_CODE(p->name, "line param mode error", KOR_ERR_LINE_MODE);
        ret = KOR_ERR_LINE_MODE;
    } else {
        /* An accepted record sets all three derived values within one hold of the mutex, so a
           reader that takes the mutex cannot find some of them old and some new. A later change to
           how one is derived belongs here, since the sequences read the stored values and do not
           derive them again. */
        p->ln_mode = mode;
        p->reg_variant = reg_variant_of(p->param.reg_variant_sel);
        p->client_clock = client_clock_of(&p->param);
    }
    /* The result so far is passed into the unlock macro, whose value is returned. The success and
       error branches therefore share one unlock. */
    return TW200_MUTEX_UNLOCK(__func__, dsp, ret);
}

/* Copies the stored record out under the mutex, so the caller owns its copy and can change it
   without touching the driver. The changes take effect when the copy is given back to
   kor_tarnwave_200_param_set. */
int kor_tarnwave_200_param_get(kor_dsp_device *dsp, kor_tarnwave_200_param *param)
{
    if (dsp == NULL)
        return KOR_ERR_PARAM;
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    if (param == NULL) {
        KOR_LOG_INVALID_PARAM(p->name, "param");
        return KOR_ERR_PARAM;
    }
    int ret = TW200_MUTEX_LOCK(__func__, dsp);
    if (ret != 0)
        return ret;
    memset(param, 0, sizeof(*param));
    memcpy(param, &p->param, sizeof(*param));
    return TW200_MUTEX_UNLOCK(__func__, dsp, 0);
}

/* Copies the record and its derived values in one hold of the mutex and lets go before returning.
   Long register sequences can then work from the copy without blocking users of the mutex, but
   they do not see a param_set made after the copy. func is the name of the calling operation,
   passed on to the lock macros. If the lock fails, state is not written, so the caller must test
   the result first. */
int tarnwave_200_state_get(kor_dsp_device *dsp, kor_tarnwave_200_state *state, const char *func)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    int ret = TW200_MUTEX_LOCK(func, dsp);
    if (ret != 0)
        return ret;
    state->param = p->param;
    state->ln_mode = p->ln_mode;
    state->reg_variant = p->reg_variant;
    state->client_clock = p->client_clock;
    return TW200_MUTEX_UNLOCK(func, dsp, 0);
}

/* Gives the line mode kept by the last accepted record, a value from 1 to 32 once there has been
   one. It is read under the mutex because param_set can replace it at any time. */
int kor_tarnwave_200_ln_mode_get(kor_dsp_device *dsp, u8 *ln_mode)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    if (ln_mode == NULL) {
        KOR_LOG_INVALID_PARAM(p->name, "ln_mode");
        return KOR_ERR_PARAM;
    }
    int ret = TW200_MUTEX_LOCK(__func__, dsp);
    if (ret != 0)
        return ret;
    *ln_mode = p->ln_mode;
    return TW200_MUTEX_UNLOCK(__func__, dsp, 0);
}

/* Works from a state copy, so the mutex is already released when num is written. The count follows
   modulation: 0 gives one client channel and 1 gives two. A NULL num answers KOR_ERR_RANGE here,
   whereas the neighbouring getters use KOR_ERR_PARAM. */
int kor_tarnwave_200_cl_ch_num_get(kor_dsp_device *dsp, u8 *num)
{
    if (dsp == NULL)
        return KOR_ERR_PARAM;
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    if (num == NULL) {
        KOR_LOG_ERR_CODE(p->name, "num patameter error", KOR_ERR_RANGE);
        return KOR_ERR_RANGE;
    }
    kor_tarnwave_200_state st;
    int ret = tarnwave_200_state_get(dsp, &st, __func__);
    if (ret != 0)
        return ret;
    if (st.param.modulation == 0)
        *num = 1;
    else if (st.param.modulation == 1)
        *num = 2;
    return 0;
}

/* Reports how the line table walk of the last bring-up ended. Bring-up drops the return value of
   reg_setting_for_LN, so its own result does not tell whether the walk failed, and these three
   fields are where to look. They read 0, -1 and 0 after a bring-up that stopped before the walk. */
int kor_tarnwave_200_ln_walk_get(kor_dsp_device *dsp, int *ret, int *row, u32 *addr)
{
    if (dsp == NULL || ret == NULL || row == NULL || addr == NULL)
        return KOR_ERR_PARAM;
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    /* The lock result goes into r because ret is already the name of the caller's output pointer. */
    int r = TW200_MUTEX_LOCK(__func__, dsp);
    if (r != 0)
        return r;
    *ret = p->ln_walk_ret;
    *row = p->ln_walk_row;
    *addr = p->ln_walk_addr;
    return TW200_MUTEX_UNLOCK(__func__, dsp, 0);
}

int kor_tarnwave_200_cl_script_get(kor_dsp_device *dsp, int *ret, int *row, u32 *addr, int *failed, int *steps)
{
    if (dsp == NULL || ret == NULL || row == NULL || addr == NULL || failed == NULL || steps == NULL)
        return KOR_ERR_PARAM;
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    int r = TW200_MUTEX_LOCK(__func__, dsp);
    if (r != 0)
        return r;
    *ret = p->cl_script_ret;
    *row = p->cl_script_row;
    *addr = p->cl_script_addr;
    *failed = p->cl_script_failed;
    *steps = p->cl_script_steps;
    return TW200_MUTEX_UNLOCK(__func__, dsp, 0);
}

/* ---- register access and fixed answers ---------------------------------------- */

int kor_tarnwave_200_dsp_reg_write(kor_dsp_device *dsp, u32 addr, u32 value, const char *desc)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    /* The result is kept and handed to the unlock, so the device lock is released after a failed
       write too. The read below follows the same pattern. */
    ret = TW200_WRITE(__func__, dsp, io, addr, value, desc);
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

int kor_tarnwave_200_dsp_reg_read(kor_dsp_device *dsp, u32 addr, u32 *value, const char *desc)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    /* Testing the pointer before the lock is taken lets this error return directly, with no unlock
       to remember. */
    if (value == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "data pointer");
        return KOR_ERR_PARAM;
    }
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    ret = TW200_READ(__func__, dsp, io, addr, value, desc);
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

/* Passes the polling to the io layer with the caller's interval, timeout, mask and expected value
   unchanged. No TW200_IO_LOCK is taken at this level, unlike in the read and write above. */
int kor_tarnwave_200_dsp_reg_cond_wait(kor_dsp_device *dsp, u32 interval_ms, u32 timeout_ms, u32 addr, u32 mask,
                                       u32 expected)
{
    return kor_io_cond_wait(tarnwave_200_priv(dsp)->io, interval_ms, timeout_ms, addr, mask, expected);
}

/* The tap count is the fixed number 9, so the answer needs neither a register access nor a lock. */
int kor_tarnwave_200_tx_eql_tap_num_get(kor_dsp_device *dsp, u32 *tap_num)
{
    /* The dispatcher passes the caller's pointer untested. */
    if (tap_num == NULL) {
        KOR_LOG_INVALID_PARAM(tarnwave_200_name_of(dsp), "tap_num");
        return KOR_ERR_PARAM;
    }
    *tap_num = 9;
    return 0;
}

/* Fills the slot with an explicit answer instead of leaving it empty. loop is not written, so a
   caller must not read it after this result. The line-side getter below behaves the same way. */
int kor_tarnwave_200_cl_loop_get(kor_dsp_device *dsp, void *loop)
{
    (void)dsp;
    (void)loop;
    return KOR_ERR_NOT_SUPPORTED;
}

int kor_tarnwave_200_ln_loop_get(kor_dsp_device *dsp, void *loop)
{
    (void)dsp;
    (void)loop;
    return KOR_ERR_NOT_SUPPORTED;
}

/* ---- firmware boot ------------------------------------------------------------ */

/* Upper halves of a good firmware boot signature at 0x2300. */
#define TW200_FW_SIGNATURE_A 0x5555u
#define TW200_FW_SIGNATURE_B 0xAAAAu

/* Restarts the firmware and checks that it came up. Each step runs only while ret is 0, so the
   first failed access ends the sequence with its own code. The caller holds the driver mutex and
   the device lock of io throughout. */
static int fw_bootup_steps(kor_dsp_device *dsp, kor_io_device *io, u8 fw_boot_mode, const char *func)
{
    int ret = TW200_WRITE(func, dsp, io, 0x300, 1, "");
    if (ret == 0)
        ret = TW200_WAIT(func, dsp, io, 200);
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, 0x420, 0x800100FF, "");
    if (ret != 0)
        return ret;
    /* Boot modes 1 and 2 are written as they are and followed by a wait of 4000. Any other value,
       for example 3, is written as 0 and goes straight on to the reads. */
    if (fw_boot_mode == 1 || fw_boot_mode == 2) {
        ret = TW200_WRITE(func, dsp, io, 0x2314, fw_boot_mode, "");
        if (ret == 0)
            ret = TW200_WAIT(func, dsp, io, 4000);
    } else {
        ret = TW200_WRITE(func, dsp, io, 0x2314, 0, "");
    }
    if (ret != 0)
        return ret;
    u32 v = 0;
    /* The value read from 0x2308 is not used, because the three reads of 0x2300 overwrite v. The
       signature test below sees the last of those three. */
    ret = TW200_READ(func, dsp, io, 0x2308, &v, "");
    for (int i = 0; i < 3 && ret == 0; ++i)
        ret = TW200_READ(func, dsp, io, 0x2300, &v, "");
    if (ret != 0)
        return ret;
    /* Either signature is accepted, and the lower 16 bits do not matter: 0x55550012 passes, since
       shifting right by 16 leaves 0x5555. A word of 0 fails with KOR_ERR_FW_BOOT. */
    if ((v >> 16) != TW200_FW_SIGNATURE_A && (v >> 16) != TW200_FW_SIGNATURE_B) {
        TW200_ERR_TEXT(func, dsp, "FW bootup check error", KOR_ERR_FW_BOOT);
        return KOR_ERR_FW_BOOT;
    }
    static const tarnwave_200_step versions[] = {
        TW200_STEP_R(0x2304, 1, ""),
        TW200_STEP_R(0x2320, 1, ""),
        TW200_STEP_R(0x2324, 1, ""),
        TW200_STEP_R(0x234C, 1, ""),
    };
    /* The step list hands no values back to this function, so beyond the signature it is the
       return of TW200_RUN_STEPS that decides the result. */
    return TW200_RUN_STEPS(func, dsp, io, versions);
}

/* Holds the mutex for the whole boot so that fw_boot_mode cannot change under it, and takes the
   device lock of fw_io inside that. If the device lock fails, the steps are skipped but the mutex
   is still released. */
int kor_tarnwave_200_fw_bootup(kor_dsp_device *dsp)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    int ret = TW200_MUTEX_LOCK(__func__, dsp);
    if (ret != 0)
        return ret;
    ret = TW200_IO_LOCK(__func__, dsp, p->fw_io);
    if (ret == 0) {
        ret = fw_bootup_steps(dsp, p->fw_io, p->param.fw_boot_mode, __func__);
        ret = TW200_IO_UNLOCK(__func__, dsp, p->fw_io, ret);
    }
    return TW200_MUTEX_UNLOCK(__func__, dsp, ret);
}

/* ---- macro boot ------------------------------------------------------------------ */

/* Register words of macro boot, from the stored record and the relock bytes
 * r0 and r1 of its line mode. */
static u32 macro_avs_word(const kor_tarnwave_200_param *p, u8 r0)
{
    /* Each condition adds its own bit, and values other than 1 leave the bit clear. With avs_on 1,
       reset_scheme 0, sd_fec_type 1 and line mode 13, whose r0 is 1, the word is 0x1 + 0x10 +
       0x100 = 0x111. */
    u32 w = 0;
    if (p->avs_on == 1)
        w |= 0x1;
    if (r0 == 1)
        w |= 0x10;
    if (p->reset_scheme == 1)
        w |= 0x20;
    if (p->sd_fec_type == 1)
        w |= 0x100;
    return w;
}

/* Builds the client setup word on a base of 0x400D that is present for every record. Channel B's
   bit sits one place above channel A's for cl_opt3 and cl_opt10, and four places above for
   cl_opt13, cl_opt14 and client_type. With reset_scheme 1 and both client types 1, the other
   options 0, the word is 0x400D + 0x8000 + 0x40000 + 0x400000 = 0x44C00D. */
static u32 macro_cl_setup_word(const kor_tarnwave_200_param *p, u8 r0)
{
    const kor_tarnwave_200_client_param *a = &p->client[0], *b = &p->client[1];
    u32 w = 0xD | 0x4000;
    if (a->cl_opt3 == 1)
        w |= 0x400;
    if (a->cl_opt10 == 1)
        w |= 0x100;
    if (b->cl_opt3 == 1)
        w |= 0x800;
    if (b->cl_opt10 == 1)
        w |= 0x200;
    /* This bit has two independent causes: reset scheme 1, or a line mode whose r0 is 1, which
       means modes 13 to 18. Clearing reset_scheme alone does not clear it in those modes. */
    if (p->reset_scheme == 1 || r0 == 1)
        w |= 0x8000;
    if (a->cl_opt13 == 1)
        w |= 0x10000;
    if (a->cl_opt14 == 1)
        w |= 0x20000;
    if (a->client_type == 1)
        w |= 0x40000;
    if (b->cl_opt13 == 1)
        w |= 0x100000;
    if (b->cl_opt14 == 1)
        w |= 0x200000;
    if (b->client_type == 1)
        w |= 0x400000;
    return w;
}

/* Builds the line setup word on bit 0, which is set for every record. Line mode 7 has r1 equal to
   1 and line_opt_a equal to 1, so with ln_setup_opt 1 the word is 0x1 + 0x4 + 0x10 + 0x20 = 0x35. */
static u32 macro_ln_setup_word(const kor_tarnwave_200_param *p, u8 r1)
{
    u32 w = 0x1;
    /* r1 has three values, not two. 1 sets 0x4, 0 sets 0x8, and 2, found in modes 1 to 4 and 13 to
       16, sets neither, so the second test must not become a plain else. */
    if (r1 == 1)
        w |= 0x4;
    else if (r1 == 0)
        w |= 0x8;
    if (p->ln_setup_opt == 1)
        w |= 0x10;
    if (p->line_opt_a == 1)
        w |= 0x20;
    return w;
}

/* Writes the AVS word, then the client setup and then the line setup, waiting 3000 and 2000 after
   the two setups before the logs and the status are read. It reads the stored record directly and
   not a copy, so the caller must hold the mutex as well as the device lock. */
static int macro_bootup_steps(kor_dsp_device *dsp, kor_io_device *io, const char *func)
{
    const kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    const kor_tarnwave_200_param *prm = &p->param;
    u8 r0, r1, r2, r3;
    sdk_relock_param_get(p->ln_mode, &r0, &r1, &r2, &r3);

    /* avs_on changes both the register word and the log text here. The write itself takes place in
       either case, since the word also carries the reset, FEC and relock bits. */
    int ret = TW200_WRITE(func, dsp, io, 0x2350, macro_avs_word(prm, r0), prm->avs_on == 1 ? "AVS ON" : "AVS OFF");
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, 0x2318, macro_cl_setup_word(prm, r0), "CL Setup");
    if (ret == 0)
        ret = TW200_WAIT(func, dsp, io, 3000);
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, 0x231C, macro_ln_setup_word(prm, r1), "LN Setup");
    if (ret == 0)
        ret = TW200_WAIT(func, dsp, io, 2000);
    if (ret != 0)
        return ret;
    static const tarnwave_200_step reads[] = {
        TW200_STEP_R(0x2300, 1, ""),
        TW200_STEP_R(0x2330, 1, "CL MGT Firmware ver"),
        TW200_STEP_R(0x2334, 1, "SERDES Firmware ver"),
        TW200_STEP_R(0x2338, 1, "LN MGT Firmware ver"),
        TW200_STEP_R(0x2C08, 1, "M7 Firmware ver"),
        TW200_STEP_R(0x2328, 1, "CL Setup log"),
        TW200_STEP_R(0x232C, 1, "LN Setup log"),
        TW200_STEP_R(0xD50, 1, ""),
    };
    ret = TW200_RUN_STEPS(func, dsp, io, reads);
    if (ret != 0)
        return ret;
    u32 status = 0;
    /* The list above already reads 0xD50 but returns no value, so the register is read once more
       to get the status into a variable. */
    ret = TW200_READ(func, dsp, io, 0xD50, &status, "");
    if (ret != 0)
        return ret;
    /* Macro status: bit 0 (and bit 1 for the modes that relock) set means a
     * macro did not come up. */
    const u32 bad = r0 != 0 ? 0x3u : 0x1u;
    /* The same status can pass in one mode and fail in another. A status of 0x2 is an error in
       mode 13, where r0 is 1 and the mask is 0x3, but passes in mode 1, where r0 is 0 and the mask
       is 0x1. */
    return (status & bad) != 0 ? KOR_ERR_DEVICE : 0;
}

/* Uses fw_io like firmware boot, with the same nesting of mutex and device lock. The mutex also
   keeps ln_mode and the record from changing between the setup words and the status test. */
int kor_tarnwave_200_macro_bootup(kor_dsp_device *dsp)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    int ret = TW200_MUTEX_LOCK(__func__, dsp);
    if (ret != 0)
        return ret;
    ret = TW200_IO_LOCK(__func__, dsp, p->fw_io);
    if (ret == 0) {
        ret = macro_bootup_steps(dsp, p->fw_io, __func__);
        ret = TW200_IO_UNLOCK(__func__, dsp, p->fw_io, ret);
    }
    return TW200_MUTEX_UNLOCK(__func__, dsp, ret);
}

/* ---- bring-up ------------------------------------------------------------------- */

/* Register-protection unlock value of 0x5044, fixed by the chip. */
#define TW200_REG_UNLOCK 0xA5u

/* One reset request: the code goes to 0x2360 and desc goes with that write. An entry with
   only_200g set is skipped unless modulation is 1. */
typedef struct reset_step {
    u32 code;
    const char *desc;
    bool only_200g;
} reset_step;

/* Scheme 1 uses one code for each of the four blocks. The array order is the order of the resets,
   since bringup_resets walks it from the front. */
static const reset_step resets_scheme1[] = {
    {9, "TXI reset", false}, {1, "TXO reset", false}, {2, "RXI reset", false}, {6, "RXO reset", false}};
/* Scheme 0 splits the TXI and RXO resets by client channel, with the channel B entries marked for
   200G. With modulation 1 the codes are 7, 8, 1, 2, 4, 5, and with any other modulation 7, 1, 2,
   4. */
static const reset_step resets_scheme0[] = {
    {7, "TXI(CH.A) reset", false}, {8, "TXI(CH.B) reset in case 200G", true},
    {1, "TXO reset", false},       {2, "RXI reset", false},
    {4, "RXO(CH.A) reset", false}, {5, "RXO(CH.B) reset in case 200G", true}};

/* Picks the reset list by reset_scheme and issues its codes one at a time. Each code is followed
   by a wait of 1000 and a read of 0x2360 and 0x2364 before the next is written. A failed access
   ends the list at once, leaving the later resets undone. */
static int bringup_resets(kor_dsp_device *dsp, kor_io_device *io, const kor_tarnwave_200_param *prm,
                          const char *func)
{
    const reset_step *steps;
    size_t count;
    if (prm->reset_scheme == 1) {
        steps = resets_scheme1;
        count = sizeof(resets_scheme1) / sizeof(resets_scheme1[0]);
    } else if (prm->reset_scheme == 0) {
        steps = resets_scheme0;
        count = sizeof(resets_scheme0) / sizeof(resets_scheme0[0]);
    } else {
        /* A reset_scheme other than 0 or 1 issues no reset and counts as success, so bring-up
           carries on. */
        return 0;
    }
    for (size_t i = 0; i < count; ++i) {
        if (steps[i].only_200g && prm->modulation != 1)
            continue;
        u32 v = 0;
        int ret = TW200_WRITE(func, dsp, io, 0x2360, steps[i].code, steps[i].desc);
        if (ret == 0)
            ret = TW200_WAIT(func, dsp, io, 1000);
        if (ret == 0)
            ret = TW200_READ(func, dsp, io, 0x2360, &v, "");
        if (ret == 0)
            ret = TW200_READ(func, dsp, io, 0x2364, &v, "");
        if (ret != 0)
            return ret;
    }
    return 0;
}

/* M7 controller coefficients: IEEE-754 doubles, low word at the lower
 * address, the description on the low word. The words are what is written
 * (those of "C=-5521.5" give -5521.0). */
static const tarnwave_200_step m7_coefficients[] = {
    TW200_STEP_W(0x2C30, 0x98DB67A6, "A=0.901660250233580"), TW200_STEP_W(0x2C34, 0x3FECDA66, ""),
    TW200_STEP_W(0x2C38, 0x3924C2CF, "B=0.049169874883210"), TW200_STEP_W(0x2C3C, 0x3FA92CCB, ""),
    TW200_STEP_W(0x2C40, 0x3924C2CF, "C=0.049169874883210"), TW200_STEP_W(0x2C44, 0x3FA92CCB, ""),
    TW200_STEP_W(0x2C48, 0x487FCB92, "G=-0.0288"),           TW200_STEP_W(0x2C4C, 0xBF9D7DBF, ""),
    TW200_STEP_W(0x2C50, 0x00000000, "A=1.0"),               TW200_STEP_W(0x2C54, 0x3FF00000, ""),
    TW200_STEP_W(0x2C58, 0x00000000, "B=5550.0"),            TW200_STEP_W(0x2C5C, 0x40B5AE00, ""),
    TW200_STEP_W(0x2C60, 0x00000000, "C=-5521.5"),           TW200_STEP_W(0x2C64, 0xC0B59100, ""),
    TW200_STEP_W(0x2C68, 0xE2308C3A, "G=0.00008192"),        TW200_STEP_W(0x2C6C, 0x3F15798E, ""),
};

/* Synchronisation constants, between the register-protection unlock and
 * lock. */
static const tarnwave_200_step m7_sync_values[] = {
    TW200_STEP_W(0x5044, TW200_REG_UNLOCK, "Unlock"),
    TW200_STEP_W(0x5494, 0x68AC, "REF-Sync."),
    TW200_STEP_W(0x5498, 0x10F2C7A, ""),
    TW200_STEP_W(0x549C, 0x14EF, ""),
    TW200_STEP_W(0x54A0, 0x4716, ""),
    TW200_STEP_W(0x54CC, 0x12F, ""),
    TW200_STEP_W(0x550C, 0xFFFF, ""),
    TW200_STEP_W(0x5508, 0xFFFF, ""),
    TW200_STEP_W(0x5484, 0x345, "LINE-Sync."),
    TW200_STEP_W(0x5488, 0x56C6, ""),
    TW200_STEP_W(0x548C, 0x345, ""),
    TW200_STEP_W(0x5490, 0x378, ""),
    TW200_STEP_W(0x54C8, 0xF0, ""),
    TW200_STEP_W(0x5044, 0, "Lock"),
};

/* Starts the M7 controller, loads its cycle time and coefficients, switches frame sync to
   asynchronous and ends with the synchronisation constants. Failed writes and failed runs of a
   step list stop it, while the results of the four dsp_reg_read_chk calls are dropped. */
static int bringup_m7(kor_dsp_device *dsp, kor_io_device *io, const char *func)
{
    int ret = TW200_WRITE(func, dsp, io, 0x2348, 1, "M7 Start");
    if (ret != 0)
        return ret;
    /* The M7 polls' results are not examined: bring-up goes on. */
    (void)dsp_reg_read_chk(dsp, 0x2348, 0, "");
    (void)dsp_reg_read_chk(dsp, 0x2C04, 2, "");
    ret = TW200_WRITE(func, dsp, io, 0x2C28, 10, "Cycle=10us");
    if (ret == 0)
        ret = TW200_RUN_STEPS(func, dsp, io, m7_coefficients);
    if (ret != 0)
        return ret;
    /* Clock word bits 17:16 = 2: frame sync asynchronous. */
    u32 clk = 0;
    /* The clock word is read first so that its other bits survive. A value of 0x30001 has bits
       17:16 cleared to give 0x1 and then becomes 0x20001. */
    ret = TW200_READ(func, dsp, io, 0xD0C, &clk, "");
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, 0xD0C, (clk & ~0x30000u) | 0x20000u, "FS Async");
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, 0x2C24, 1, "ASYNC command");
    if (ret != 0)
        return ret;
    (void)dsp_reg_read_chk(dsp, 0x2C24, 0, "wait command");
    (void)dsp_reg_read_chk(dsp, 0x2C20, 1, "status check");
    return TW200_RUN_STEPS(func, dsp, io, m7_sync_values);
}

/* Brings 0x5008 down in stages: 0xFF to 0x3F clears bits 7 and 6, 0x1F clears bit 5, 0x0F clears
   bit 4 and the last write clears the rest. Pauses of 500 follow the first stage, the 0x1F write
   and the 0x0F write. The list runs in array order, so moving an entry changes the sequence on the
   chip. */
static const tarnwave_200_step bringup_5008[] = {
    TW200_STEP_W(0x5008, 0xFF, ""),       TW200_STEP_W(0x420, 0xFFFFFFFF, ""), TW200_STEP_T(500),
    TW200_STEP_W(0x5008, 0x3F, ""),       TW200_STEP_W(0x5008, 0x1F, ""),      TW200_STEP_T(500),
    TW200_STEP_W(0x5008, 0x0F, ""),       TW200_STEP_T(500),                   TW200_STEP_W(0x5008, 0, ""),
};

/* Runs the bring-up in a fixed order: line table, optional PLL and variant writes, client script,
   resets, the 0x5008 stages, then the optional M7 start and automatic mode. It reads the private
   record directly, so the caller must hold the driver mutex and the device lock until it returns. */
static int bringup_steps(kor_dsp_device *dsp, kor_io_device *io, const char *func)
{
    const kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    const kor_tarnwave_200_param *prm = &p->param;

    /* The table walk's and the client script's results are not examined. */
    (void)reg_setting_for_LN(dsp, p->ln_mode, p->reg_variant);
    int ret = 0;
    /* Both registers are written for an external PLL alone. Any ext_pll value other than 1 leaves
       them as the line table walk left them. */
    if (prm->ext_pll == 1) {
        ret = TW200_WRITE(func, dsp, io, 0x54C4, 0x66, "For External PLL(VCSO) Internal clock counter(RXOREF=174MHz)");
        if (ret == 0)
            ret = TW200_WRITE(func, dsp, io, 0xD28, 8, "The divided ratio of RXI clock for RXIDIVCK(RXOREF=174MHz)");
        if (ret != 0)
            return ret;
    }
    /* This tests the raw selector, while the line table walk above received the limited
       reg_variant. For a selector of 1 the two are equal. */
    if (prm->reg_variant_sel == 1) {
        ret = TW200_WRITE(func, dsp, io, 0x3BA4, 0x4000000, "");
        if (ret != 0)
            return ret;
    }
    (void)reg_setting_for_CL(dsp);
    /* From here each result counts again: a failed reset skips the 0x5008 stages, the M7 start and
       the automatic mode switch. */
    ret = bringup_resets(dsp, io, prm, func);
    if (ret == 0)
        ret = TW200_RUN_STEPS(func, dsp, io, bringup_5008);
    if (ret == 0 && prm->m7_start == 1)
        ret = bringup_m7(dsp, io, func);
    /* Automatic mode is switched on last, after all earlier steps have succeeded. Bit 0 is added
       to the value read from 0x308 because that register is shared: auto_traffic_steps sets bit 10
       of it later. */
    if (ret == 0 && prm->auto_mode_ctl == 1) {
        u32 v = 0;
        reg_read_wc(dsp, 0x308, &v, NULL);
        ret = TW200_WRITE(func, dsp, io, 0x308, v | 1, "");
        if (ret == 0)
            ret = TW200_WRITE(func, dsp, io, 0x235C, 1, "");
    }
    return ret;
}

int kor_tarnwave_200_bringup(kor_dsp_device *dsp)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    int ret = TW200_MUTEX_LOCK(__func__, dsp);
    if (ret != 0)
        return ret;
    if (p->ln_mode < 1 || p->ln_mode > 32) {
        /* No parameter record accepted yet: no line table to write. */
        KOR_LOG_ERR_CODE(p->name, "Line mode chk error", KOR_ERR_LINE_MODE);
        return TW200_MUTEX_UNLOCK(__func__, dsp, KOR_ERR_LINE_MODE);
    }
    /* A bring-up that stops before the walk leaves no walk failure behind. */
    p->ln_walk_ret = 0;
    p->ln_walk_row = -1;
    p->ln_walk_addr = 0;
    tarnwave_200_cl_script_reset(dsp);
    ret = TW200_IO_LOCK(__func__, dsp, p->io);
    if (ret == 0) {
        ret = bringup_steps(dsp, p->io, __func__);
        ret = TW200_IO_UNLOCK(__func__, dsp, p->io, ret);
    }
    return TW200_MUTEX_UNLOCK(__func__, dsp, ret);
}

/* ---- VCO control, ADC calibration, traffic acquisition --------------------------- */

int kor_tarnwave_200_vco_ctrl_type_set(kor_dsp_device *dsp, u8 type)
{
    kor_tarnwave_200_priv *p = tarnwave_200_priv(dsp);
    /* Only types 0 and 1 exist for this setting. The value is refused before the mutex is taken,
       so no register is touched. */
    if (type > 1) {
        KOR_LOG_INVALID_PARAM(p->name, "sig_type");
        return KOR_ERR_PARAM;
    }
    int ret = TW200_MUTEX_LOCK(__func__, dsp);
    if (ret != 0)
        return ret;
    /* The list is built on each call because it carries the caller's type, unlike the static lists
       elsewhere, whose contents are fixed. */
    const tarnwave_200_step steps[] = {
        TW200_STEP_W(0x555C, type, ""),
        TW200_STEP_R(0x555C, 1, ""),
        TW200_STEP_R(0x5DF0, 3, ""),
        TW200_STEP_T(100),
    };
    ret = TW200_RUN_STEPS(__func__, dsp, p->io, steps);
    return TW200_MUTEX_UNLOCK(__func__, dsp, ret);
}

/* Starts the calibration by writing 1 to 0x2410, waits 2000 and then looks at the outcome. It
   needs nothing from the parameter record, so it takes the device lock alone and not the driver
   mutex. */
int kor_tarnwave_200_adc_cal_set(kor_dsp_device *dsp)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    int ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    ret = TW200_WRITE(__func__, dsp, io, 0x2410, 1, "");
    if (ret == 0)
        ret = TW200_WAIT(__func__, dsp, io, 2000);
    /* Two checks follow: 0x2410 against 0, whose result is dropped, and 0x2414 against 1, whose
       result becomes the result of the calibration. */
    if (ret == 0) {
        (void)dsp_reg_read_chk(dsp, 0x2410, 0, "");
        ret = dsp_reg_read_chk(dsp, 0x2414, 1, "");
    }
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

/* Puts the two AEQ controls low, prepares the dispersion settings when the register variant calls
   for it, and then triggers the hardware controller. The settings go in before the trigger because
   the 1 and 0 written to 0x300 start the controller's state sequence. */
static int auto_traffic_steps(kor_dsp_device *dsp, kor_io_device *io, const kor_tarnwave_200_param *prm,
                              const char *func)
{
    int ret = TW200_WRITE(func, dsp, io, 0x48C, 0, "REFREQ(AEQ) L");
    if (ret == 0)
        ret = TW200_WRITE(func, dsp, io, 0x488, 0, "INITN (AEQ) L");
    if (ret != 0)
        return ret;
    /* Just a raw selector of 0 gets these dispersion settings. Other variants go straight to the
       trigger. */
    if (prm->reg_variant_sel == 0) {
        static const tarnwave_200_step cd[] = {
            TW200_STEP_W(0x3BC, 13, "MAX CD = +-3000ps/nm for CDE"),
            TW200_STEP_W(0x5900, 0, "Use the estimation value from RxCDE"),
            TW200_STEP_W(0x330, 0, "F-offset mode RxAEQ"),
        };
        /* After the list, bit 10 is added to 0x30C and then to 0x308 by read, change and write. If
           bring-up left 0x308 at 0x1, it becomes 0x401, so the automatic mode bit is kept. One
           failed access skips the rest and returns before the controller is triggered. */
        ret = TW200_RUN_STEPS(func, dsp, io, cd);
        u32 v = 0;
        if (ret == 0)
            ret = TW200_READ(func, dsp, io, 0x30C, &v, "");
        if (ret == 0)
            ret = TW200_WRITE(func, dsp, io, 0x30C, v | 0x400, "CD setting seq ON");
        if (ret == 0)
            ret = TW200_READ(func, dsp, io, 0x308, &v, "");
        if (ret == 0)
            ret = TW200_WRITE(func, dsp, io, 0x308, v | 0x400, "CD setting external");
        if (ret != 0)
            return ret;
    }
    static const tarnwave_200_step start[] = {
        TW200_STEP_W(0x300, 1, "Reset trigger for HW controller. Main state is changed to POWER-ON"),
        TW200_STEP_W(0x300, 0, "Start trigger for HW controller. Main state is changed form POWER-ON to OFFLINE"),
        TW200_STEP_T(500),
        TW200_STEP_R(0x4A0, 1, "Check Main state monitor  0:Power-on 1:Offline 2:Initialize 3:Operation 4:Hold over"),
        TW200_STEP_R(0x4B0, 1, "The history of the main state"),
        TW200_STEP_R(0x4A8, 1, "The history of error"),
    };
    /* The list names no expected main state, so a result of 0 says that the steps ran and not that
       the chip has reached Operation. */
    return TW200_RUN_STEPS(func, dsp, io, start);
}

int kor_tarnwave_200_auto_traffic_acq(kor_dsp_device *dsp, void *a, void *b, void *c)
{
    (void)a;
    (void)b;
    (void)c;
    /* The three pointer arguments are ignored, so a caller may pass anything for them, NULL
       included. */
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    /* The stored record is read under the driver mutex; the sequence itself
     * holds only the device lock. */
    kor_tarnwave_200_state st;
    int ret = tarnwave_200_state_get(dsp, &st, __func__);
    if (ret != 0)
        return ret;
    ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    /* The sequence gets the local copy of the record. A param_set made while it runs is not
       blocked by the mutex and takes effect with the next acquisition. */
    ret = auto_traffic_steps(dsp, io, &st.param, __func__);
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

/* Line modes whose dispersion estimator is stopped and restarted around
 * the mode setting of manual acquisition. */
static bool man_traffic_cde_mode(u8 ln_mode) { return (ln_mode >= 1 && ln_mode <= 8) || (ln_mode >= 13 && ln_mode <= 16); }

/* Shared by the two reads of 0x5DF0 in the acquisition list, one after the reference sync check
   and one at the end. */
#define TXT_LOOP_FILTER "Check external LOOP Filter(to generate ADC sampling clock)"

/* Drives the acquisition by hand: controller off, estimator mode, AEQ start, then status reads
   chosen by line mode and client type. Every choice comes from the state copy st, so the branches
   agree with each other even if the stored record changes meanwhile. The caller holds the device
   lock. */
static int man_traffic_steps(kor_dsp_device *dsp, kor_io_device *io, const kor_tarnwave_200_state *st,
                             const char *func)
{
    const kor_tarnwave_200_client_param *a = &st->param.client[0], *b = &st->param.client[1];
    const bool cde = man_traffic_cde_mode(st->ln_mode);
    u8 r0, r1, r2, r3;
    /* Of the four bytes, r3 matters here. It is 1 for modes 29 to 32, 2 for modes 1 to 8, 13 to 16
       and 21 to 24, which are the rows with sd_fec_type 1, and 0 for the rest. Step 5 tests it for
       1 and step 7 for 2. */
    sdk_relock_param_get(st->ln_mode, &r0, &r1, &r2, &r3);
    int ret;

    /* 1. Auto mode off (result not examined); the estimator mode. */
    (void)TW200_WRITE(func, dsp, io, 0x300, 1, "Auto mode OFF");
    /* The mode value is written between a stop and a start of the estimator. Line modes outside
       the helper's ranges, such as 9 or 21, skip this and go straight to the reference request. */
    if (cde) {
        static const tarnwave_200_step s[] = {
            TW200_STEP_W(0x1000, 1, "CDE stop"),
            TW200_STEP_W(0x0, 0x51, "mode set"),
            TW200_STEP_W(0x1000, 0, "CDE start"),
        };
        ret = TW200_RUN_STEPS(func, dsp, io, s);
        if (ret != 0)
            return ret;
    }
    /* 2, 3. Reference request, initialisation and the receive checks. */
    static const tarnwave_200_step acq[] = {
        TW200_STEP_W(0x48C, 0, "REFREQ(AEQ) L"),
        TW200_STEP_W(0x488, 0, "INITN (AEQ) L"),
        TW200_STEP_W(0x48C, 1, "REFREQ(AEQ) L->H"),
        TW200_STEP_T(500),
        TW200_STEP_R(0x5B34, 2, "Check Ref. sync"),
        TW200_STEP_R(0x5DF0, 1, TXT_LOOP_FILTER),
        TW200_STEP_W(0x48C, 0, "REFREQ(AEQ) H->L"),
        TW200_STEP_W(0x488, 1, "INITN (AEQ) L->H"),
        TW200_STEP_T(500),
        TW200_STEP_W(0x3190, 1, "Latch trigger for RMS"),
        TW200_STEP_R(0x3170, 1, "Check XI RMS"),
        TW200_STEP_R(0x3174, 1, "Check XQ RMS"),
        TW200_STEP_R(0x3178, 1, "Check YI RMS"),
        TW200_STEP_R(0x317C, 1, "Check YQ RMS"),
        TW200_STEP_R(0x3044, 2, "Check FDE FIFO ERR"),
        TW200_STEP_R(0x5B3C, 1, "Check LINE sync."),
        TW200_STEP_R(0x5BB0, 1, "Check TAP_BALANCE_OK (AEQ complete)"),
        TW200_STEP_R(0x5BCC, 1, "Check mis-capture of AEQ"),
        TW200_STEP_R(0x5E38, 1, "Check PD sensitivity"),
        TW200_STEP_R(0x5DF0, 1, TXT_LOOP_FILTER),
    };
    /* The order inside the list matters. The reference request is raised, given 500 and checked,
       and then lowered again before initialisation is raised. The latch trigger at 0x3190 comes
       before the four RMS reads that depend on it. */
    ret = TW200_RUN_STEPS(func, dsp, io, acq);
    if (ret != 0)
        return ret;
    /* 4. */
    if (cde) {
        static const tarnwave_200_step s[] = {
            TW200_STEP_W(0x1000, 1, "CDE stop"),
            TW200_STEP_W(0x0, 0x155, "mode set"),
        };
        ret = TW200_RUN_STEPS(func, dsp, io, s);
        if (ret != 0)
            return ret;
    }
    /* 5. Line-side framing alarms. */
    if (r3 == 1) {
        /* Modes 29 to 32 read the OTL4.10 pair of alarm registers twice in turn. All other modes
           read the OTL44v set in the branch below. */
        static const tarnwave_200_step s[] = {
            TW200_STEP_R(0xA34, 1, "Check OTL4.10 alarms"), TW200_STEP_R(0xA3C, 1, "Check OTL4.10 alarms"),
            TW200_STEP_R(0xA34, 1, "Check OTL4.10 alarms"), TW200_STEP_R(0xA3C, 1, "Check OTL4.10 alarms"),
        };
        ret = TW200_RUN_STEPS(func, dsp, io, s);
    } else {
        static const tarnwave_200_step s[] = {
            TW200_STEP_R(0x980, 2, "Check OTL44v alarms"),
            TW200_STEP_R(0x988, 1, "MF number"),
            TW200_STEP_R(0x98C, 1, "TS Skew"),
        };
        ret = TW200_RUN_STEPS(func, dsp, io, s);
    }
    if (ret != 0)
        return ret;
    /* 6. Client FIFOs and framer status. */
    if (b->client_type != 1) {
        static const tarnwave_200_step s[] = {
            TW200_STEP_R(0x544, 2, "Check TX FIFO alarms"),
            TW200_STEP_R(0xA44, 2, "Check RX PRBS/FIFO alarms"),
        };
        ret = TW200_RUN_STEPS(func, dsp, io, s);
        if (ret != 0)
            return ret;
    }
    /* Channel A's frm_enable decides whether the framer is read at all. The PCS check inside also
       needs channel B's client_type to be 1, so it is skipped when the framer is off, whatever
       channel B carries. */
    if (a->frm_enable == 1) {
        static const tarnwave_200_step s[] = {
            TW200_STEP_R(0xC640, 2, "FEC status"),         TW200_STEP_R(0xC650, 2, "FEC status"),
            TW200_STEP_R(0x0, 2, "OTU4 status"),           TW200_STEP_R(0xB6C0, 2, "TX FIFO status"),
            TW200_STEP_R(0xBC00, 2, "TX FIFO status(GMP)"), TW200_STEP_R(0xC600, 2, "RX FIFO status"),
            TW200_STEP_R(0xA800, 2, "RX FIFO status(GMP)"),
        };
        ret = TW200_RUN_STEPS(func, dsp, io, s);
        if (ret == 0 && b->client_type == 1) {
            static const tarnwave_200_step pcs[] = {TW200_STEP_R(0x0, 2, "Check PCS alarms")};
            ret = TW200_RUN_STEPS(func, dsp, io, pcs);
        }
        if (ret != 0)
            return ret;
    }
    /* 7. Pre-FEC PRBS. */
    if (r3 == 2) {
        /* The PRBS restart is written before the sync and counter reads. Each counter is spread
           over two registers, which are read as a pair and then as a pair again. */
        static const tarnwave_200_step s[] = {
            TW200_STEP_W(0x740C, 1, "Restart-Framed-PRBS31 (Pre -FEC)"),
            TW200_STEP_R(0x7428, 2, "PRBS Sync.(Pre-LDPC)"),
            TW200_STEP_R(0x7420, 1, "Error bit counter of PRBS (Pre-LDPC)"),
            TW200_STEP_R(0x7424, 1, "Error bit counter of PRBS (Pre-LDPC)"),
            TW200_STEP_R(0x7420, 1, "Error bit counter of PRBS (Pre-LDPC)"),
            TW200_STEP_R(0x7424, 1, "Error bit counter of PRBS (Pre-LDPC)"),
            TW200_STEP_R(0x7204, 1, "Corrected error bit counter of LDPC"),
            TW200_STEP_R(0x7208, 1, "Corrected error bit counter of LDPC"),
            TW200_STEP_R(0x7204, 1, "Corrected error bit counter of LDPC"),
            TW200_STEP_R(0x7208, 1, "Corrected error bit counter of LDPC"),
        };
        ret = TW200_RUN_STEPS(func, dsp, io, s);
        if (ret != 0)
            return ret;
    }
    /* 8. Post-FEC check. */
    if (b->client_type != 1) {
        static const tarnwave_200_step s[] = {
            TW200_STEP_R(0xA44, 2, "PRBS Sync.(Post-LDPC)"),
            TW200_STEP_R(0xA5C, 2, "Check PRBS error pre HD-FEC"),
            TW200_STEP_R(0xA54, 2, "Check PRBS error post HD-FEC"),
        };
        return TW200_RUN_STEPS(func, dsp, io, s);
    }
    /* Reached when channel B's client_type is 1, because the other case has already returned
       above. */
    static const tarnwave_200_step s[] = {
        TW200_STEP_R(0xC6C0, 2, "PRBS Sync.(Post-LDPC)"),
        TW200_STEP_R(0xC6C4, 2, "Check PRBS error post FEC (100GbE with JC)"),
    };
    return TW200_RUN_STEPS(func, dsp, io, s);
}

/* Takes the state copy first and the device lock second, so the mutex is free during the sequence.
   The device lock is held to the end, both waits of 500 included, and other operations that lock
   the same io have to wait that long. */
int kor_tarnwave_200_man_traffic_acq(kor_dsp_device *dsp)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    kor_tarnwave_200_state st;
    int ret = tarnwave_200_state_get(dsp, &st, __func__);
    if (ret != 0)
        return ret;
    ret = TW200_IO_LOCK(__func__, dsp, io);
    if (ret != 0)
        return ret;
    ret = man_traffic_steps(dsp, io, &st, __func__);
    return TW200_IO_UNLOCK(__func__, dsp, io, ret);
}

/* ---- operation table ----------------------------------------------------------------
 * Slots not listed stay empty; their dispatchers answer 6. */
static const kor_dsp_ops tarnwave_200_ops = {
    .name = kor_tarnwave_200_name,
    .reg_write = kor_tarnwave_200_dsp_reg_write,
    .reg_read = kor_tarnwave_200_dsp_reg_read,
    .reg_cond_wait = kor_tarnwave_200_dsp_reg_cond_wait,
    .bringup = kor_tarnwave_200_bringup,
    .fw_bootup = kor_tarnwave_200_fw_bootup,
    .macro_bootup = kor_tarnwave_200_macro_bootup,
    .adc_cal = kor_tarnwave_200_adc_cal_set,
    .auto_traffic = kor_tarnwave_200_auto_traffic_acq,
    .man_traffic = kor_tarnwave_200_man_traffic_acq,
    .ln_mode_get = kor_tarnwave_200_ln_mode_get,
    .tx_eql_tap_num_get = kor_tarnwave_200_tx_eql_tap_num_get,
    .vco_ctrl_type_set = kor_tarnwave_200_vco_ctrl_type_set,
    .cl_loop_get = kor_tarnwave_200_cl_loop_get,
    .ln_loop_get = kor_tarnwave_200_ln_loop_get,
    .close = kor_tarnwave_200_close,
    /* tarnwave_200_mon.c */
    .rms_get = kor_tarnwave_200_rms_get,
    .dgd_get = kor_tarnwave_200_dgd_get,
    .cd_get = kor_tarnwave_200_cd_get,
    .lp_sdfec_start = kor_tarnwave_200_lp_sdfec_start,
    .lp_sdfec_get = kor_tarnwave_200_lp_sdfec_get,
    .efec_start = kor_tarnwave_200_efec_start,
    .efec_get = kor_tarnwave_200_efec_get,
    .gfec_start = kor_tarnwave_200_gfec_start,
    .gfec_get = kor_tarnwave_200_gfec_get,
    .cl_bjfec_enable = kor_tarnwave_200_cl_bjfec_enable,
    .cl_bjfec_disable = kor_tarnwave_200_cl_bjfec_disable,
    .cl_bjfec_get = kor_tarnwave_200_cl_bjfec_get,
    .block_ber_start = kor_tarnwave_200_block_ber_start,
    .block_ber_get = kor_tarnwave_200_block_ber_get,
    .txmon1_data_write = kor_tarnwave_200_txmon1_data_write,
    .txmon1_data_off = kor_tarnwave_200_txmon1_data_off,
    .rxmon1_size_get = kor_tarnwave_200_rxmon1_size_get,
    .rxmon1_data_read = kor_tarnwave_200_rxmon1_data_read,
    .rxmon3_size_get = kor_tarnwave_200_rxmon3_size_get,
    .rxmon3_data_read = kor_tarnwave_200_rxmon3_data_read,
    /* tarnwave_200_eql.c */
    .tx_coarse_skew_set = kor_tarnwave_200_tx_coarse_skew_set,
    .tx_coarse_skew_get = kor_tarnwave_200_tx_coarse_skew_get,
    .tx_fine_skew_set = kor_tarnwave_200_tx_fine_skew_set,
    .tx_fine_skew_get = kor_tarnwave_200_tx_fine_skew_get,
    .rx_coarse_skew_set = kor_tarnwave_200_rx_coarse_skew_set,
    .rx_coarse_skew_get = kor_tarnwave_200_rx_coarse_skew_get,
    .rx_fine_skew_set = kor_tarnwave_200_rx_fine_skew_set,
    .rx_fine_skew_get = kor_tarnwave_200_rx_fine_skew_get,
    .tx_eql_amp_set = kor_tarnwave_200_tx_eql_amp_set,
    .tx_eql_amp_get = kor_tarnwave_200_tx_eql_amp_get,
    .tx_eql_tap_set = kor_tarnwave_200_tx_eql_tap_set,
    .tx_eql_tap_get = kor_tarnwave_200_tx_eql_tap_get,
    /* tarnwave_200_frm.c */
    .cl_loop_on = kor_tarnwave_200_cl_loop_on,
    .cl_loop_off = kor_tarnwave_200_cl_loop_off,
    .ln_loop_on = kor_tarnwave_200_ln_loop_on,
    .ln_loop_off = kor_tarnwave_200_ln_loop_off,
    .otu_oh_set = kor_tarnwave_200_otu_oh_set,
    .otu_oh_get = kor_tarnwave_200_otu_oh_get,
    .otu_oh_ctrl_set = kor_tarnwave_200_otu_oh_ctrl_set,
    .otu_oh_ctrl_get = kor_tarnwave_200_otu_oh_ctrl_get,
    .otn_opu4plm_detect_set = kor_tarnwave_200_otn_opu4plm_detect_set,
    .otn_expected_plmpt_get = kor_tarnwave_200_otn_expected_plmpt_get,
    .otn_pt_get = kor_tarnwave_200_otn_pt_get,
    .prbs_set = kor_tarnwave_200_prbs_set,
};
