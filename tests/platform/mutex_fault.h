/* The pthread_mutex_init seam of mutex_fault.c. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Fails the n-th pthread_mutex_init from now (0: none) and restarts the count. */
void mutex_fault_arm(int n);
/* pthread_mutex_init calls since the last arm (counted only while armed). */
int mutex_fault_calls(void);

#ifdef __cplusplus
}
#endif
