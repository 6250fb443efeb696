/* Time services of the driver library: millisecond sleeps, the monotonic
 * millisecond clock and local time. */
#ifndef KOR_SYS_LIB_H
#define KOR_SYS_LIB_H

#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* Indexes of the local-time record u16 time[KOR_TIME_FIELDS]. */
enum kor_time_field {
    KOR_TIME_YEAR,   /* four digits */
    KOR_TIME_MONTH,  /* 1-12 */
    KOR_TIME_DAY,    /* day of month */
    KOR_TIME_HOUR,
    KOR_TIME_MINUTE,
    KOR_TIME_SECOND,
    KOR_TIME_MSEC,
    KOR_TIME_FIELDS
};

/* Sleeps ms milliseconds; a signal does not shorten the sleep. Always 0. */
KOR_API int kor_sys_wait(u32 ms);
/* CLOCK_MONOTONIC_RAW in whole milliseconds; 0, or 2 when the clock fails
 * (*ms then untouched). NULL ms -> 3. */
KOR_API int kor_sys_get_mtime(u64 *ms);
/* Local time of CLOCK_REALTIME; 0, or 2 when the clock or the conversion
 * fails. NULL time -> 3. */
KOR_API int kor_sys_get_realtime(u16 time[KOR_TIME_FIELDS]);
/* end - start, unsigned (wraps around). */
KOR_API u64 kor_sys_diff_time(u64 start, u64 end);
/* Flushes the file systems. */
KOR_API void kor_sys_sync(void);

/* Test seam: replaces the sleep behind kor_sys_wait (NULL restores the real
 * one), so unit tests record waits instead of sleeping. Not thread-safe;
 * set it before any driver runs. Not exported from libkor-dsp. */
typedef void (*kor_sys_sleep_fn)(u32 ms);
void kor_sys_set_sleep_hook(kor_sys_sleep_fn fn);

KOR_C_END

#endif /* KOR_SYS_LIB_H */
