/* The driver logger: one process-wide logger, off until enabled.
 *
 * One line per message:
 *   date=YYYY/MM/DD,time=hh:mm:ss.mmm,name=<object>,level=<LEVEL>,func=<function>,text="<message>"
 * to standard output (output 0), standard error (1) or a file rotated by line
 * count (2). A message is written when its level <= the threshold.
 *
 * Use the macros, not kor_sys_log_output directly: they test the threshold
 * before any argument is formatted, so a disabled logger costs one relaxed
 * load and a compare.
 *
 *   KOR_LOG(name, KOR_LV_DEBUG, "driver = %p", io);
 *   KOR_LOG_START(KOR_LV_DEBUG);              // "<func> start."      under "non"
 *   KOR_LOG_END(KOR_LV_DEBUG, ret);           // "<func> end.(RET_value:<ret>)"
 *   KOR_LOG_ERR_CODE(name, "mutex lock error", 103);   // "%s (ERR_CODE:%d)" at 3
 *   KOR_LOG_INVALID_PARAM(name, "value");     // "Invalid parameter 'value'" at 3
 *
 * Levels for dispatchers: KOR_LV_DEBUG (7) for the register I/O class,
 * KOR_LV_INFO (6) for the line, client, DSP and board classes; register
 * trace lines at KOR_LV_INFO; failures at KOR_LV_ERR. Texts that come from
 * callers (descriptions, host texts) are always "%s" arguments, never formats;
 * print a NULL description with KOR_STR(desc). */
#ifndef KOR_SYS_LOG_H
#define KOR_SYS_LOG_H

#include "sys/kor_sys_def.h"

KOR_C_BEGIN

#define KOR_LV_EMERG 0
#define KOR_LV_ALERT 1
#define KOR_LV_CRIT 2
#define KOR_LV_ERR 3
#define KOR_LV_WARNING 4
#define KOR_LV_NOTICE 5
#define KOR_LV_INFO 6
#define KOR_LV_DEBUG 7

#define KOR_LOG_STDOUT 0
#define KOR_LOG_STDERR 1
#define KOR_LOG_FILE 2

/* Flags (kor_sys_log_ch_flag_set). Bit 0: old files keep the extension
 * (drv_1.log instead of drv.log.1) and the time-stamped file change is on.
 * Bit 1: the file change also renames the numbered old files. */
#define KOR_LOG_FLAG_KEEP_EXT 0x1u
#define KOR_LOG_FLAG_CHANGE_OLD 0x2u

/* -1 while the logger is disabled, else the level threshold. Read it only
 * through kor_log_on(). */
KOR_API extern int kor_sys_log_gate;

#define kor_log_on(level) ((int)(level) <= __atomic_load_n(&kor_sys_log_gate, __ATOMIC_RELAXED))

/* A NULL text printed as empty text. */
#define KOR_STR(s) ((s) ? (s) : "")

KOR_API int kor_sys_log_enable(u32 output, const char *file, u32 level, u32 lines, u32 generations);
KOR_API void kor_sys_log_disable(void);
KOR_API int kor_sys_log_output(const char *name, u32 level, const char *func, const char *format, ...)
    KOR_PRINTF(4, 5);
KOR_API bool kor_sys_log_change_level(u32 level);
KOR_API bool kor_sys_log_ch_flag_set(u32 value, u32 mask);
KOR_API u32 kor_sys_log_ch_flag_get(void);
KOR_API int kor_sys_log_change_file(void);
KOR_API void kor_log_sync(void);
/* Size of a file in bytes, 0 when it cannot be opened. */
KOR_API long kor_sys_log_get_filesize(const char *path);
/* Rotation and time-stamped file change; the caller holds the logger mutex
 * (they are run by kor_sys_log_output and kor_sys_log_change_file). */
KOR_API void kor_sys_log_rotate(void);
KOR_API void kor_change_sys_log_filename(void);

#define KOR_LOG(name, level, ...)                                              \
    do {                                                                       \
        if (kor_log_on(level))                                                 \
            kor_sys_log_output((name), (u32)(level), __func__, __VA_ARGS__);   \
    } while (0)

#define KOR_LOG_START(level) KOR_LOG(KOR_NAME_NONE, (level), "%s start.", __func__)
#define KOR_LOG_END(level, ret) \
    KOR_LOG(KOR_NAME_NONE, (level), "%s end.(RET_value:%d)", __func__, (int)(ret))
/* The value a constructor's end line carries for the object it made: 0 when
 * it made none, never 0 when it made one (the address cut to an int, or 1
 * when that cut leaves 0, as it does for addresses on a 4 GiB boundary). */
static inline int kor_log_obj_result(const void *obj)
{
    const int cut = (int)(intptr_t)obj;
    return obj == NULL ? 0 : (cut != 0 ? cut : 1);
}

#define KOR_LOG_ERR_CODE(name, msg, code) \
    KOR_LOG((name), KOR_LV_ERR, "%s (ERR_CODE:%d)", (msg), (int)(code))
#define KOR_LOG_INVALID_PARAM(name, param) \
    KOR_LOG((name), KOR_LV_ERR, "Invalid parameter '%s'", (param))

KOR_C_END

#endif /* KOR_SYS_LOG_H */
