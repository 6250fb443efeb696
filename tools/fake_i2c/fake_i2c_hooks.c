/* The interposed libc functions of the fake I2C bus. Everything that is not
 * a captured I2C path or descriptor goes to the next definition (libc, or a
 * sanitizer runtime's interceptor) unchanged. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "fake_i2c_internal.h"

/* Decides for each interposed call whether the bridge model answers it or the next definition
   does. The open family decides by path, close and ioctl by descriptor, and the sleeps by the
   fast-sleep setting. The only state kept here is the cached pointer of each next function; buses,
   descriptors and recorded sleeps belong to the model. */
#define EXPORT __attribute__((visibility("default")))

/* The next definition of a symbol, looked up once (any thread may race to
 * look it up; they all store the same pointer). */
#define NEXT(type, name)                                                                \
    static __typeof__(type) next_##name##_slot;                                         \
    __typeof__(type) next_##name = __atomic_load_n(&next_##name##_slot, __ATOMIC_ACQUIRE);\
    if (!next_##name) {                                                                 \
        next_##name = (__typeof__(type))dlsym(RTLD_NEXT, #name);                        \
        __atomic_store_n(&next_##name##_slot, next_##name, __ATOMIC_RELEASE);           \
    }

/* With neither flag's bits set the caller passed no mode, so nothing is read from ap and the 0
   passed on is ignored by the next open. */
static mode_t mode_arg(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

EXPORT int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    /* The caller's flags and mode go no further for a captured path: the model opens its own
       descriptor read-write. */
    if (fake_i2c_captures(path))
        return fake_i2c_model_open(path);
    NEXT(int (*)(const char *, int, ...), open);
    return next_open(path, flags, mode);
}

/* A separate symbol that large-file builds call; without its own hook such a program would get
   past the capture. */
EXPORT int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    if (fake_i2c_captures(path))
        return fake_i2c_model_open(path);
    NEXT(int (*)(const char *, int, ...), open64);
    return next_open64(path, flags, mode);
}

/* glibc's fortified headers call this form when the flags are not a compile-time constant; it has
   no mode argument. */
EXPORT int __open_2(const char *path, int flags)
{
    if (fake_i2c_captures(path))
        return fake_i2c_model_open(path);
    NEXT(int (*)(const char *, int), __open_2);
    return next___open_2(path, flags);
}

EXPORT int __open64_2(const char *path, int flags)
{
    if (fake_i2c_captures(path))
        return fake_i2c_model_open(path);
    NEXT(int (*)(const char *, int), __open64_2);
    return next___open64_2(path, flags);
}

EXPORT int openat(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    /* dirfd plays no part for a captured path, because the prefix makes it absolute. */
    if (fake_i2c_captures(path))
        return fake_i2c_model_open(path);
    NEXT(int (*)(int, const char *, int, ...), openat);
    return next_openat(dirfd, path, flags, mode);
}

EXPORT int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = mode_arg(flags, ap);
    va_end(ap);
    if (fake_i2c_captures(path))
        return fake_i2c_model_open(path);
    NEXT(int (*)(int, const char *, int, ...), openat64);
    return next_openat64(dirfd, path, flags, mode);
}

EXPORT int close(int fd)
{
    /* The ownership test and the close each take the model's lock. If another thread closes fd
       between them, the model answers EBADF. */
    if (fake_i2c_model_owns(fd))
        return fake_i2c_model_close(fd);
    NEXT(int (*)(int), close);
    return next_close(fd);
}

EXPORT int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    /* Taken as a pointer for every request; for I2C_SLAVE the word is the address itself, which
       the model casts back to a number. */
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (fake_i2c_model_owns(fd))
        return fake_i2c_model_ioctl(fd, request, arg);
    NEXT(int (*)(int, unsigned long, ...), ioctl);
    return next_ioctl(fd, request, arg);
}

EXPORT int usleep(useconds_t us)
{
    if (fake_i2c_model_sleep(us))
        return 0;
    NEXT(int (*)(useconds_t), usleep);
    return next_usleep(us);
}

/* Rounds down to whole microseconds: 1 s and 2500 ns give 1000002, and 999 ns alone gives 0. */
static uint64_t to_us(const struct timespec *t)
{
    return (uint64_t)t->tv_sec * 1000000u + (uint64_t)t->tv_nsec / 1000u;
}

EXPORT int nanosleep(const struct timespec *req, struct timespec *rem)
{
    /* rem stays untouched, as after a full sleep. A null req goes on to the next definition, which
       reports the error. */
    if (req && fake_i2c_model_sleep(to_us(req)))
        return 0;
    NEXT(int (*)(const struct timespec *, struct timespec *), nanosleep);
    return next_nanosleep(req, rem);
}

EXPORT int clock_nanosleep(clockid_t clock, int flags, const struct timespec *req, struct timespec *rem)
{
    /* An absolute request names a point in time, not a duration, so it is slept for real and not
       recorded. */
    if (req && !(flags & TIMER_ABSTIME) && fake_i2c_model_sleep(to_us(req)))
        return 0;
    NEXT(int (*)(clockid_t, int, const struct timespec *, struct timespec *), clock_nanosleep);
    return next_clock_nanosleep(clock, flags, req, rem);
}
