/*
 * Keeps a path and two numbers in a heap record without touching a bus.
 */
#include "sys/kor_sys_i2c.h"

#include <string.h>

#include "sys/kor_sys_mem.h"

/* Copies at most size - 1 characters and always terminates. */
void kor_sys_copy_path(char *dst, size_t size, const char *src)
{
    /* Stopping at size - 1 leaves room for the terminator: a 300-character path in a 256-byte
       buffer keeps 255. size must be at least 1, as 0 would wrap around. */
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

kor_sys_i2c_handle *kor_sys_i2c_create(const char *path, u32 first, u32 second)
{
    if (!path)
        return NULL;
    kor_sys_i2c_handle *h = KOR_ZALLOC(sizeof(*h));
    if (!h)
        return NULL;
    h->handle = 0;
    kor_sys_copy_path(h->path, sizeof(h->path), path);
    h->first = first;
    h->second = second;
    return h;
}

void kor_sys_i2c_destroy(kor_sys_i2c_handle *handle)
{
    KOR_FREE(handle);
}

int kor_sys_i2c_write(kor_sys_i2c_handle *handle, u32 addr, u32 value)
{
    (void)handle;
    (void)addr;
    (void)value;
    return 1;
}

/* *value is left unchanged, so it carries no result after the call. */
int kor_sys_i2c_read(kor_sys_i2c_handle *handle, u32 addr, u32 *value)
{
    (void)handle;
    (void)addr;
    (void)value;
    return 1;
}
