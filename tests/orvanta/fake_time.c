/* A virtual clock for the plug-in's tests, preloaded (LD_PRELOAD) in front of
 * the C library: while it is switched on, nanosleep records the request and
 * moves the virtual clock on instead of sleeping, and clock_gettime reads
 * the virtual clock. Switched off (the default) both are the system's own.
 *
 * The plug-in is a shared object of its own with no hook for tests: its
 * sleeps and clock reach these functions only as the C library's, when the
 * test opens it without deep binding. The control functions are found with
 * dlsym (plugin_fixture.hpp). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#define EXPORT __attribute__((visibility("default")))
#define MAX_SLEEPS 64

static int enabled;
static int64_t now_ns;
static uint64_t sleeps[MAX_SLEEPS];
static size_t sleep_count;
static int interrupt_next;

typedef int (*nanosleep_f)(const struct timespec *, struct timespec *);
typedef int (*clock_gettime_f)(clockid_t, struct timespec *);

static int is_on(void) { return __atomic_load_n(&enabled, __ATOMIC_ACQUIRE); }

EXPORT int orvanta_fake_time_loaded(void) { return 1; }

EXPORT void orvanta_fake_time_enable(int on) { __atomic_store_n(&enabled, on, __ATOMIC_RELEASE); }

/* Back to time 0, no sleeps recorded, no interruption pending. */
EXPORT void orvanta_fake_time_reset(void)
{
    now_ns = 0;
    sleep_count = 0;
    interrupt_next = 0;
}

EXPORT int64_t orvanta_fake_time_ms(void) { return now_ns / 1000000; }

EXPORT void orvanta_fake_time_advance_ms(int64_t ms) { now_ns += ms * 1000000; }

/* Every sleep requested, in nanoseconds, an interrupted one included. */
EXPORT size_t orvanta_fake_time_sleep_count(void) { return sleep_count; }

EXPORT uint64_t orvanta_fake_time_sleep_ns(size_t i) { return i < sleep_count ? sleeps[i] : 0; }

/* The next n sleeps are cut short by a signal halfway through. */
EXPORT void orvanta_fake_time_interrupt(int n) { interrupt_next = n; }

EXPORT int nanosleep(const struct timespec *req, struct timespec *rem)
{
    if (!is_on()) {
        static nanosleep_f real;
        if (!real)
            real = (nanosleep_f)dlsym(RTLD_NEXT, "nanosleep");
        return real(req, rem);
    }
    if (req->tv_nsec < 0 || req->tv_nsec >= 1000000000 || req->tv_sec < 0) {
        errno = EINVAL;
        return -1;
    }
    const uint64_t ns = (uint64_t)req->tv_sec * 1000000000u + (uint64_t)req->tv_nsec;
    if (sleep_count < MAX_SLEEPS)
        sleeps[sleep_count++] = ns;
    if (interrupt_next > 0) {
        --interrupt_next;
        const uint64_t slept = ns / 2;
        now_ns += (int64_t)slept;
        if (rem) {
            rem->tv_sec = (time_t)((ns - slept) / 1000000000u);
            rem->tv_nsec = (long)((ns - slept) % 1000000000u);
        }
        errno = EINTR;
        return -1;
    }
    now_ns += (int64_t)ns;
    return 0;
}

EXPORT int clock_gettime(clockid_t clock, struct timespec *ts)
{
    if (!is_on()) {
        static clock_gettime_f real;
        if (!real)
            real = (clock_gettime_f)dlsym(RTLD_NEXT, "clock_gettime");
        return real(clock, ts);
    }
    ts->tv_sec = (time_t)(now_ns / 1000000000);
    ts->tv_nsec = (long)(now_ns % 1000000000);
    return 0;
}
