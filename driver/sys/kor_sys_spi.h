/* Placeholder SPI handle: records a path; nothing is opened and no transfer
 * is made. */
#ifndef KOR_SYS_SPI_H
#define KOR_SYS_SPI_H

#include "sys/kor_sys_i2c.h"

KOR_C_BEGIN

typedef struct kor_sys_spi_handle {
    u32 handle; /* always 0 */
    char path[KOR_SYS_PATH_MAX]; /* always terminated */
} kor_sys_spi_handle;

KOR_API kor_sys_spi_handle *kor_sys_spi_create(const char *path);
KOR_API void kor_sys_spi_destroy(kor_sys_spi_handle *handle);
/* Do nothing; 1. */
KOR_API int kor_sys_spi_write(kor_sys_spi_handle *handle, u32 addr, u32 value);
KOR_API int kor_sys_spi_read(kor_sys_spi_handle *handle, u32 addr, u32 *value);

KOR_C_END

#endif /* KOR_SYS_SPI_H */
