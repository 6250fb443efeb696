/* Thread and mutex wrappers of the driver library; each returns the POSIX
 * result unchanged. The library starts no thread of its own. */
#ifndef KOR_SYS_THREAD_H
#define KOR_SYS_THREAD_H

#include <pthread.h>

#include "sys/kor_sys_def.h"

KOR_C_BEGIN

KOR_API int kor_sys_pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                   void *(*start)(void *), void *arg);
KOR_API void kor_sys_pthread_exit(void *retval);
KOR_API int kor_sys_pthread_join(pthread_t thread, void **retval);
/* attr may be NULL. */
KOR_API int kor_sys_pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr);
KOR_API int kor_sys_pthread_mutex_destroy(pthread_mutex_t *mutex);
KOR_API int kor_sys_pthread_mutex_lock(pthread_mutex_t *mutex);
KOR_API int kor_sys_pthread_mutex_unlock(pthread_mutex_t *mutex);
/* 1 when the thread id is non-zero, else 0. */
KOR_API int kor_sys_pthread_is_alive(pthread_t thread);
/* Sets the id to 0; 0. */
KOR_API int kor_sys_pthread_clear(pthread_t *thread);

KOR_C_END

#endif /* KOR_SYS_THREAD_H */
