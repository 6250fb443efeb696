/*
 * Wraps POSIX sleeping, clocks and sync for the driver. The two clock readers return status codes
 * and write through the caller's pointer only on success; the sleep goes through a file-wide hook
 * pointer whenever one is set.
 */
#include "sys/kor_sys_lib.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

static kor_sys_sleep_fn sleep_hook;

void kor_sys_set_sleep_hook(kor_sys_sleep_fn fn)
{
    sleep_hook = fn;
}

int kor_sys_wait(u32 ms)
{
    if (sleep_hook) {
        sleep_hook(ms);
        return 0;
    }
    /* 2500 ms becomes 2 s and 500000000 ns, keeping tv_nsec below one second as nanosleep
       requires. */
    struct timespec req = {.tv_sec = ms / 1000, .tv_nsec = (long)(ms % 1000) * 1000000L};
    struct timespec rem;
    /* A signal interrupts nanosleep; go on with the time it reports left. */
    while (nanosleep(&req, &rem) == -1) {
        if (errno != EINTR || (rem.tv_sec == 0 && rem.tv_nsec == 0))
            break;
        req = rem;
    }
    return 0;
}

int kor_sys_get_mtime(u64 *ms)
{
    if (!ms)
        return 3;
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) != 0)
        return 2;
    *ms = (u64)ts.tv_sec * 1000u + (u64)ts.tv_nsec / 1000000u;
    return 0;
}

int kor_sys_get_realtime(u16 time[KOR_TIME_FIELDS])
{
    if (!time)
        return 3;
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return 2;
    struct tm tm;
    if (!localtime_r(&ts.tv_sec, &tm))
        return 2;
    /* tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1. */
    time[KOR_TIME_YEAR] = (u16)(tm.tm_year + 1900);
    time[KOR_TIME_MONTH] = (u16)(tm.tm_mon + 1);
    time[KOR_TIME_DAY] = (u16)tm.tm_mday;
    time[KOR_TIME_HOUR] = (u16)tm.tm_hour;
    time[KOR_TIME_MINUTE] = (u16)tm.tm_min;
    time[KOR_TIME_SECOND] = (u16)tm.tm_sec;
    time[KOR_TIME_MSEC] = (u16)(ts.tv_nsec / 1000000L);
    return 0;
}

u64 kor_sys_diff_time(u64 start, u64 end)
{
    return end - start;
}

void kor_sys_sync(void)
{
    sync();
}
