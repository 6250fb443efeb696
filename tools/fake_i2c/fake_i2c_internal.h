/* Between the interposed libc functions (C) and the bridge model (C++). */
#ifndef FAKE_I2C_INTERNAL_H
#define FAKE_I2C_INTERNAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when path begins "/dev/i2c-". */
int fake_i2c_captures(const char *path);
/* A descriptor for a captured path, or -1 with errno set. */
int fake_i2c_model_open(const char *path);
/* 1 when fd is one of ours. Cheap when no fake descriptor is open. */
int fake_i2c_model_owns(int fd);
int fake_i2c_model_close(int fd);
/* The ioctl on one of our descriptors: its result, -1 with errno set. */
int fake_i2c_model_ioctl(int fd, unsigned long request, void *arg);
/* 1 when fast sleep is on (the sleep is then recorded, not slept). */
int fake_i2c_model_sleep(uint64_t us);

#ifdef __cplusplus
}
#endif

#endif
