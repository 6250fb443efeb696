/*
 * Allocates and frees a zeroed record that carries a path; write and read answer 1 whatever they
 * are given, even a null handle.
 */
#include "sys/kor_sys_spi.h"

#include "sys/kor_sys_mem.h"

kor_sys_spi_handle *kor_sys_spi_create(const char *path)
{
    if (!path)
        return NULL;
    kor_sys_spi_handle *h = KOR_ZALLOC(sizeof(*h));
    if (!h)
        return NULL;
    h->handle = 0;
    kor_sys_copy_path(h->path, sizeof(h->path), path);
    return h;
}

void kor_sys_spi_destroy(kor_sys_spi_handle *handle)
{
    KOR_FREE(handle);
}

int kor_sys_spi_write(kor_sys_spi_handle *handle, u32 addr, u32 value)
{
    (void)handle;
    (void)addr;
    (void)value;
    return 1;
}

/* *value is left untouched, so it holds no reading after the call. */
int kor_sys_spi_read(kor_sys_spi_handle *handle, u32 addr, u32 *value)
{
    (void)handle;
    (void)addr;
    (void)value;
    return 1;
}
