/* Register steps, lock frames and the register poll of the tarnwave-200 chip
 * operations (driver library internal).
 *
 * Every helper logs under the device's stored name and the calling
 * operation's function name (the macros pass __func__):
 *   - a failing step once, as "io write error", "io read error" or
 *     "io wait error" with its code, which it returns;
 *   - lock steps at level 7: "MUTEX_LOCK(Get)", "MUTEX_LOCK(Release)",
 *     "IO_LOCK_BREAK", "IO_UNLOCK_BREAK", and each successful access
 *     "IO_READ_BREAK", "IO_WRITE_BREAK", "IO_WAIT_BREAK".
 *
 * Typical operation (driver mutex, then the device lock):
 *
 *   int ret = TW200_MUTEX_LOCK(dsp);
 *   if (ret != 0)
 *       return ret;
 *   ret = TW200_IO_LOCK(dsp, io);
 *   if (ret == 0) {
 *       ret = TW200_WRITE(dsp, io, 0x300, 1, "");
 *       ...
 *       ret = TW200_IO_UNLOCK(dsp, io, ret);
 *   }
 *   return TW200_MUTEX_UNLOCK(dsp, ret);
 */
#ifndef KOR_DSP_200_UTILITY_H
#define KOR_DSP_200_UTILITY_H

#include <stddef.h>

#include "dsp/dsp.h"
#include "io/kor_io.h"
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

/* One register access; the caller holds io's lock. */
int tarnwave_200_write_at(kor_dsp_device *dsp, kor_io_device *io, u32 addr, u32 value, const char *desc,
                          const char *func);
int tarnwave_200_read_at(kor_dsp_device *dsp, kor_io_device *io, u32 addr, u32 *value, const char *desc,
                         const char *func);
int tarnwave_200_wait_at(kor_dsp_device *dsp, kor_io_device *io, u32 ms, const char *func);
#define TW200_WRITE(dsp, io, addr, value, desc) tarnwave_200_write_at((dsp), (io), (addr), (value), (desc), __func__)
#define TW200_READ(dsp, io, addr, value, desc) tarnwave_200_read_at((dsp), (io), (addr), (value), (desc), __func__)
#define TW200_WAIT(dsp, io, ms) tarnwave_200_wait_at((dsp), (io), (ms), __func__)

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
#define TW200_RUN_STEPS(dsp, io, steps) \
    tarnwave_200_run_steps_at((dsp), (io), (steps), sizeof(steps) / sizeof((steps)[0]), __func__)

/* Lock frames. The lock helpers return 0 or the failure (103 for the mutex,
 * the device's code for its lock), logged as "mutex lock error" or
 * "io get lock error". The unlock helpers take the steps' result and return
 * it when non-zero, else the release's result: a failing release is logged
 * ("mutex unlock error" and 103; "io get lock error" with its code). */
int tarnwave_200_mutex_lock_at(kor_dsp_device *dsp, const char *func);
int tarnwave_200_mutex_unlock_at(kor_dsp_device *dsp, int ret, const char *func);
int tarnwave_200_io_lock_at(kor_dsp_device *dsp, kor_io_device *io, const char *func);
int tarnwave_200_io_unlock_at(kor_dsp_device *dsp, kor_io_device *io, int ret, const char *func);
#define TW200_MUTEX_LOCK(dsp) tarnwave_200_mutex_lock_at((dsp), __func__)
#define TW200_MUTEX_UNLOCK(dsp, ret) tarnwave_200_mutex_unlock_at((dsp), (ret), __func__)
#define TW200_IO_LOCK(dsp, io) tarnwave_200_io_lock_at((dsp), (io), __func__)
#define TW200_IO_UNLOCK(dsp, io, ret) tarnwave_200_io_unlock_at((dsp), (io), (ret), __func__)

/* Register poll on the main device: up to 100 reads of addr, 10 ms apart,
 * until the value read equals expected: 0, or 2 after the hundredth unequal
 * read. Read failures are not examined (the value starts at 0 and keeps the
 * last successful read). The caller holds the main device's lock. */
int dsp_reg_read_chk(kor_dsp_device *dsp, u32 addr, u32 expected, const char *desc);

KOR_C_END

#endif /* KOR_DSP_200_UTILITY_H */
