/*
 * Wraps the C allocator so that allocations and frees are logged under the calling function's
 * name. Driver blocks take the same path through kor_sys_zalloc.
 */
#include "sys/kor_sys_mem.h"

#include <stdlib.h>

#include "sys/kor_sys_log.h"

static void *log_alloc(void *ptr, size_t size, const char *func)
{
    if (!ptr) {
        if (kor_log_on(KOR_LV_DEBUG))
            kor_sys_log_output(KOR_NAME_NONE, KOR_LV_DEBUG, func, "Memory allocation failure.");
        return NULL;
    }
    if (kor_log_on(KOR_LV_DEBUG))
        kor_sys_log_output(KOR_NAME_NONE, KOR_LV_DEBUG, func, "Memory allocate (address=%p, size=%u[byte])", ptr,
                           (unsigned)size);
    return ptr;
}

void *kor_sys_malloc(size_t size, const char *func)
{
    /* A zero size still requests one byte, so NULL can only mean failure; the log shows the size
       asked for. */
    return log_alloc(malloc(size ? size : 1), size, func);
}

void *kor_sys_zalloc(size_t size, const char *func)
{
    return log_alloc(calloc(1, size ? size : 1), size, func);
}

void kor_sys_free(void *ptr, const char *func)
{
    if (!ptr)
        return;
    if (kor_log_on(KOR_LV_DEBUG))
        kor_sys_log_output(KOR_NAME_NONE, KOR_LV_DEBUG, func, "Memory free (address=%p)", ptr);
    free(ptr);
}

void *kor_alloc_driver_block(size_t class_size, int priv_size, const char *func)
{
    size_t extra = priv_size < 1 ? 0 : (size_t)priv_size;
    /* Comparing by subtraction avoids the overflow being tested for; passing NULL to log_alloc
       still logs the failure. */
    if (class_size > SIZE_MAX - extra)
        return log_alloc(NULL, 0, func);
    return kor_sys_zalloc(class_size + extra, func);
}
