/* Test seam: this test binary's pthread_mutex_init, which fails one chosen
 * call (with EAGAIN) once armed and forwards every other call. The driver
 * constructors initialise their mutexes through it, so a test can fail
 * each constructor of a creation in turn. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include "mutex_fault.h"

static int fail_at;  /* 0: off; n: the n-th call after arming fails */
static int calls;    /* calls since arming */

void mutex_fault_arm(int n)
{
    fail_at = n;
    calls = 0;
}

int mutex_fault_calls(void)
{
    return calls;
}

int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr)
{
    typedef int (*init_fn)(pthread_mutex_t *, const pthread_mutexattr_t *);
    static init_fn real;
    if (!real)
        *(void **)&real = dlsym(RTLD_NEXT, "pthread_mutex_init");
    if (fail_at > 0 && ++calls == fail_at)
        return EAGAIN;
    return real ? real(mutex, attr) : ENOSYS;
}
