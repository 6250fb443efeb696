/* Register steps, lock frames and the register poll of the tarnwave-200 chip
 * operations. */
#include "dsp/dsp_200_utility.h"

#include "dsp/tarnwave_200_priv.h"
#include "sys/kor_sys_thread.h"

/* Interval and number of reads of dsp_reg_read_chk. */
#define TW200_CHK_INTERVAL_MS 10
/* At most 100 reads have 99 pauses between them, so a poll that never matches asks for 99 * 10 =
   990 ms of waiting, plus the time of the reads. */
#define TW200_CHK_READS 100

int tarnwave_200_write_at(kor_dsp_device *dsp, kor_io_device *io, u32 addr, u32 value, const char *desc,
                          const char *func)
{
    const int ret = kor_io_write(io, addr, value, desc);
    if (ret != 0) {
        TW200_LOG_ERR_AT(func, tarnwave_200_name_of(dsp), "io write error", ret);
        return ret;
    }
    TW200_LOG_AT(func, tarnwave_200_name_of(dsp), KOR_LV_DEBUG, "IO_WRITE_BREAK");
    return 0;
}

int tarnwave_200_read_at(kor_dsp_device *dsp, kor_io_device *io, u32 addr, u32 *value, const char *desc,
                         const char *func)
{
    const int ret = kor_io_read(io, addr, value, desc);
    if (ret != 0) {
        TW200_LOG_ERR_AT(func, tarnwave_200_name_of(dsp), "io read error", ret);
        return ret;
    }
    TW200_LOG_AT(func, tarnwave_200_name_of(dsp), KOR_LV_DEBUG, "IO_READ_BREAK");
    return 0;
}

int tarnwave_200_wait_at(kor_dsp_device *dsp, kor_io_device *io, u32 ms, const char *func)
{
    const int ret = kor_io_wait(io, ms);
    if (ret != 0) {
        TW200_LOG_ERR_AT(func, tarnwave_200_name_of(dsp), "io wait error", ret);
        return ret;
    }
    TW200_LOG_AT(func, tarnwave_200_name_of(dsp), KOR_LV_DEBUG, "IO_WAIT_BREAK");
    return 0;
}

/* Unlike the single-access helpers, a successful poll leaves no trace line here; only a failure is
   logged. */
int tarnwave_200_cond_wait_at(kor_dsp_device *dsp, kor_io_device *io, u32 interval_ms, u32 timeout_ms, u32 addr,
                              u32 mask, u32 expected, const char *func)
{
    const int ret = kor_io_cond_wait(io, interval_ms, timeout_ms, addr, mask, expected);
    if (ret != 0)
        TW200_LOG_ERR_AT(func, tarnwave_200_name_of(dsp), "io cond wait error", ret);
    return ret;
}

/* Walks the table through the single-access helpers, which log their own failures, so nothing is
   logged a second time here. Steps done before a failure stay in effect, and a count of 0 returns
   0 without touching the device. */
int tarnwave_200_run_steps_at(kor_dsp_device *dsp, kor_io_device *io, const tarnwave_200_step *steps,
                              size_t count, const char *func)
{
    for (size_t i = 0; i < count; ++i) {
        const tarnwave_200_step *s = &steps[i];
        int ret = 0;
        switch (s->op) {
        case TW200_OP_WRITE:
            ret = tarnwave_200_write_at(dsp, io, s->addr, s->value, s->desc, func);
            break;
        case TW200_OP_READ:
            /* The ret == 0 test stops the repeats at the first failure: with value 3 and a failing
               second read, the third is not made and the code leaves through the check below the
               switch. A value of 0 makes the step a successful no-op. */
            for (u32 n = 0; n < s->value && ret == 0; ++n) {
                u32 v = 0;
                ret = tarnwave_200_read_at(dsp, io, s->addr, &v, s->desc, func);
            }
            break;
        case TW200_OP_WAIT:
            ret = tarnwave_200_wait_at(dsp, io, s->value, func);
            break;
        /* Op codes start at 1, so a zeroed step lands here and ends the run instead of passing as
           a write to address 0. */
        default:
            ret = KOR_ERR_PARAM;
            break;
        }
        if (ret != 0)
            return ret;
    }
    return 0;
}

int tarnwave_200_mutex_lock_at(kor_dsp_device *dsp, const char *func)
{
    /* Any failure is reported as KOR_ERR_MUTEX; the lock call's own code is dropped. A caller that
       gets non-zero does not hold the mutex and must not go on to the unlock helper. */
    if (kor_sys_pthread_mutex_lock(&tarnwave_200_priv(dsp)->mutex) != 0) {
        TW200_LOG_ERR_AT(func, tarnwave_200_name_of(dsp), "mutex lock error", KOR_ERR_MUTEX);
        return KOR_ERR_MUTEX;
    }
    TW200_LOG_AT(func, tarnwave_200_name_of(dsp), KOR_LV_DEBUG, "MUTEX_LOCK(Get)");
    return 0;
}

int tarnwave_200_mutex_unlock_at(kor_dsp_device *dsp, int ret, const char *func)
{
    if (kor_sys_pthread_mutex_unlock(&tarnwave_200_priv(dsp)->mutex) != 0) {
        TW200_LOG_ERR_AT(func, tarnwave_200_name_of(dsp), "mutex unlock error", KOR_ERR_MUTEX);
        /* The earlier error wins because it is the cause the caller needs: ret 3 stays 3, while
           ret 0 becomes KOR_ERR_MUTEX. */
        return ret != 0 ? ret : KOR_ERR_MUTEX;
    }
    TW200_LOG_AT(func, tarnwave_200_name_of(dsp), KOR_LV_DEBUG, "MUTEX_LOCK(Release)");
    return ret;
}

int tarnwave_200_io_lock_at(kor_dsp_device *dsp, kor_io_device *io, const char *func)
{
    const int ret = kor_io_get_lock(io);
    if (ret != 0) {
        TW200_LOG_ERR_AT(func, tarnwave_200_name_of(dsp), "io get lock error", ret);
        return ret;
    }
    TW200_LOG_AT(func, tarnwave_200_name_of(dsp), KOR_LV_DEBUG, "IO_LOCK_BREAK");
    return 0;
}

int tarnwave_200_io_unlock_at(kor_dsp_device *dsp, kor_io_device *io, int ret, const char *func)
{
    /* The release does not depend on ret, so a frame whose steps failed still gives the lock back. */
    const int rel = kor_io_release_lock(io);
    if (rel != 0) {
        TW200_LOG_ERR_AT(func, tarnwave_200_name_of(dsp), "io get lock error", rel);
        return ret != 0 ? ret : rel;
    }
    TW200_LOG_AT(func, tarnwave_200_name_of(dsp), KOR_LV_DEBUG, "IO_UNLOCK_BREAK");
    return ret;
}

int dsp_reg_read_chk(kor_dsp_device *dsp, u32 addr, u32 expected, const char *desc)
{
    kor_io_device *io = tarnwave_200_priv(dsp)->io;
    u32 value = 0;
    for (int n = 0; n < TW200_CHK_READS; ++n) {
        /* There is no pause before the first read, so a register that already matches returns at
           once. A failed wait does not end the poll. */
        if (n > 0)
            (void)kor_io_wait(io, TW200_CHK_INTERVAL_MS);
        u32 v = 0;
        /* Reads directly rather than through the tracing helper, which would log a line for each
           of up to 100 reads. The separate v keeps whatever a failed read leaves behind out of
           value. */
        if (kor_io_read(io, addr, &v, desc) == 0)
            value = v;
        if (value == expected)
            return 0;
    }
    return KOR_ERR_DEVICE;
}
