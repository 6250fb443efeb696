/* Placeholder I2C handle: records a path and two caller values; nothing is
 * opened and no transfer is made. */
#ifndef KOR_SYS_I2C_H
#define KOR_SYS_I2C_H

#include "sys/kor_sys_def.h"

KOR_C_BEGIN

#define KOR_SYS_PATH_MAX 256

typedef struct kor_sys_i2c_handle {
    u32 handle; /* always 0 */
    char path[KOR_SYS_PATH_MAX]; /* always terminated */
    u32 first;
    u32 second;
} kor_sys_i2c_handle;

/* NULL path or allocation failure -> NULL; a longer path is cut at 255. */
KOR_API kor_sys_i2c_handle *kor_sys_i2c_create(const char *path, u32 first, u32 second);
KOR_API void kor_sys_i2c_destroy(kor_sys_i2c_handle *handle);
/* Copies at most size - 1 characters of src and always terminates dst. */
void kor_sys_copy_path(char *dst, size_t size, const char *src);

/* Do nothing; 1. */
KOR_API int kor_sys_i2c_write(kor_sys_i2c_handle *handle, u32 addr, u32 value);
KOR_API int kor_sys_i2c_read(kor_sys_i2c_handle *handle, u32 addr, u32 *value);

KOR_C_END

#endif /* KOR_SYS_I2C_H */
