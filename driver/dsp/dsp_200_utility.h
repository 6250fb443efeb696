/* Register steps, lock frames and the register poll of the tarnwave-200 chip
 * operations (driver library internal).
 *
 * One dialect for every step: each macro takes first the name of the chip
 * operation under which its lines are logged. An operation passes __func__;
 * a helper of an operation takes `const char *func` from its caller and
 * passes that on, so a failure always names the operation, never a helper.
 *
 * Every helper logs under the device's stored name and that function name:
 *   - a failing step once, as "io write error", "io read error",
 *     "io wait error" or "io cond wait error" with its code, which it
 *     returns;
 *   - lock steps at level 7: "MUTEX_LOCK(Get)", "MUTEX_LOCK(Release)",
 *     "IO_LOCK_BREAK", "IO_UNLOCK_BREAK", and each successful access
 *     "IO_READ_BREAK", "IO_WRITE_BREAK", "IO_WAIT_BREAK".
 *
 * Typical operation (driver mutex, then the device lock):
 *
 *   int ret = TW200_MUTEX_LOCK(__func__, dsp);
 *   if (ret != 0)
 *       return ret;
 *   ret = TW200_IO_LOCK(__func__, dsp, io);
 *   if (ret == 0) {
 *       ret = TW200_WRITE(__func__, dsp, io, 0x300, 1, "");
 *       ...
 *       ret = TW200_IO_UNLOCK(__func__, dsp, io, ret);
 *   }
 *   return TW200_MUTEX_UNLOCK(__func__, dsp, ret);
 */
#ifndef KOR_DSP_200_UTILITY_H
#define KOR_DSP_200_UTILITY_H

#include <stddef.h>

#include "dsp/dsp.h"
#include "dsp/tarnwave_200_priv.h"
#include "io/kor_io.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_def.h"
#include "sys/kor_sys_log.h"

KOR_C_BEGIN

/* Logs under an explicit function name. */
#define TW200_LOG_AT(func, name, level, ...)                                  \
    do {                                                                      \
        if (kor_log_on(level))                                                \
            kor_sys_log_output((name), (u32)(level), (func), __VA_ARGS__);    \
    } while (0)
#define TW200_LOG_ERR_AT(func, name, msg, code) \
    TW200_LOG_AT((func), (name), KOR_LV_ERR, "%s (ERR_CODE:%d)", (msg), (int)(code))

/* Failures and argument checks under the device's name and func: a free
 * text with its code, a message of the result-code table (its own code, or
 * the lower code for the messages that carry one), "Invalid parameter". */
#define TW200_ERR_TEXT(func, dsp, msg, code) TW200_LOG_ERR_AT((func), tarnwave_200_name_of(dsp), (msg), (code))
#define TW200_ERR(func, dsp, id) kor_err_report(tarnwave_200_name_of(dsp), (func), (id), 0)
#define TW200_ERR_PASS(func, dsp, id, code) kor_err_report(tarnwave_200_name_of(dsp), (func), (id), (code))
#define TW200_INVALID_PARAM(func, dsp, param) \
    TW200_LOG_AT((func), tarnwave_200_name_of(dsp), KOR_LV_ERR, "Invalid parameter '%s'", (param))

/* One register access; the caller holds io's lock. */
int tarnwave_200_write_at(kor_dsp_device *dsp, kor_io_device *io, u32 addr, u32 value, const char *desc,
                          const char *func);
int tarnwave_200_read_at(kor_dsp_device *dsp, kor_io_device *io, u32 addr, u32 *value, const char *desc,
                         const char *func);
int tarnwave_200_wait_at(kor_dsp_device *dsp, kor_io_device *io, u32 ms, const char *func);
/* Register poll (kor_io_cond_wait) until (value & mask) == expected; the
 * caller holds io's lock. */
int tarnwave_200_cond_wait_at(kor_dsp_device *dsp, kor_io_device *io, u32 interval_ms, u32 timeout_ms, u32 addr,
                              u32 mask, u32 expected, const char *func);
#define TW200_WRITE(func, dsp, io, addr, value, desc) tarnwave_200_write_at((dsp), (io), (addr), (value), (desc), (func))
#define TW200_READ(func, dsp, io, addr, value, desc) tarnwave_200_read_at((dsp), (io), (addr), (value), (desc), (func))
#define TW200_WAIT(func, dsp, io, ms) tarnwave_200_wait_at((dsp), (io), (ms), (func))
#define TW200_COND_WAIT(func, dsp, io, interval_ms, timeout_ms, addr, mask, expected) \
    tarnwave_200_cond_wait_at((dsp), (io), (interval_ms), (timeout_ms), (addr), (mask), (expected), (func))

/* A fixed register sequence as data: writes, reads (value only traced;
 * `value` is the number of reads) and waits (`value` ms). */
enum tarnwave_200_step_op { TW200_OP_WRITE = 1, TW200_OP_READ = 2, TW200_OP_WAIT = 3 };
typedef struct tarnwave_200_step {
    u8 op;
    u32 addr;
    u32 value;
    const char *desc;
} tarnwave_200_step;
#define TW200_STEP_W(addr, value, desc) {TW200_OP_WRITE, (addr), (value), (desc)}
#define TW200_STEP_R(addr, times, desc) {TW200_OP_READ, (addr), (times), (desc)}
#define TW200_STEP_T(ms) {TW200_OP_WAIT, 0, (ms), ""}
/* Runs the steps in order; the first failure ends the run and is returned.
 * The caller holds io's lock. */
int tarnwave_200_run_steps_at(kor_dsp_device *dsp, kor_io_device *io, const tarnwave_200_step *steps,
                              size_t count, const char *func);
#define TW200_RUN_STEPS(func, dsp, io, steps) \
    tarnwave_200_run_steps_at((dsp), (io), (steps), sizeof(steps) / sizeof((steps)[0]), (func))

/* Lock frames. The lock helpers return 0 or the failure (103 for the mutex,
 * the device's code for its lock), logged as "mutex lock error" or
 * "io get lock error". The unlock helpers take the steps' result and return
 * it when non-zero, else the release's result: a failing release is logged
 * ("mutex unlock error" and 103; "io get lock error" with its code). */
int tarnwave_200_mutex_lock_at(kor_dsp_device *dsp, const char *func);
int tarnwave_200_mutex_unlock_at(kor_dsp_device *dsp, int ret, const char *func);
int tarnwave_200_io_lock_at(kor_dsp_device *dsp, kor_io_device *io, const char *func);
int tarnwave_200_io_unlock_at(kor_dsp_device *dsp, kor_io_device *io, int ret, const char *func);
#define TW200_MUTEX_LOCK(func, dsp) tarnwave_200_mutex_lock_at((dsp), (func))
#define TW200_MUTEX_UNLOCK(func, dsp, ret) tarnwave_200_mutex_unlock_at((dsp), (ret), (func))
#define TW200_IO_LOCK(func, dsp, io) tarnwave_200_io_lock_at((dsp), (io), (func))
#define TW200_IO_UNLOCK(func, dsp, io, ret) tarnwave_200_io_unlock_at((dsp), (io), (ret), (func))

/* Register poll on the main device: up to 100 reads of addr, 10 ms apart,
 * until the value read equals expected: 0, or 2 after the hundredth unequal
 * read. Read failures are not examined (the value starts at 0 and keeps the
 * last successful read). The caller holds the main device's lock. */
int dsp_reg_read_chk(kor_dsp_device *dsp, u32 addr, u32 expected, const char *desc);

KOR_C_END

#endif /* KOR_DSP_200_UTILITY_H */
