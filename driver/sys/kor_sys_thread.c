/*
 * Forwards thread and mutex calls straight to POSIX threads and keeps no state of its own.
 */
#include "sys/kor_sys_thread.h"

int kor_sys_pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    return pthread_create(thread, attr, start, arg);
}

void kor_sys_pthread_exit(void *retval)
{
    pthread_exit(retval);
}

int kor_sys_pthread_join(pthread_t thread, void **retval)
{
    return pthread_join(thread, retval);
}

int kor_sys_pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr)
{
    return pthread_mutex_init(mutex, attr);
}

int kor_sys_pthread_mutex_destroy(pthread_mutex_t *mutex)
{
    return pthread_mutex_destroy(mutex);
}

int kor_sys_pthread_mutex_lock(pthread_mutex_t *mutex)
{
    return pthread_mutex_lock(mutex);
}

int kor_sys_pthread_mutex_unlock(pthread_mutex_t *mutex)
{
    return pthread_mutex_unlock(mutex);
}

/* Tests the id, not the thread: one that has finished or been joined still counts as alive until
   kor_sys_pthread_clear sets its id to 0. */
int kor_sys_pthread_is_alive(pthread_t thread)
{
    return thread != 0 ? 1 : 0;
}

int kor_sys_pthread_clear(pthread_t *thread)
{
    /* A null pointer is ignored and still gives 0. */
    if (thread)
        *thread = 0;
    return 0;
}
