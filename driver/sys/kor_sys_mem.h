/* Logged allocation and the driver object model.
 *
 * Every allocation of the driver library is logged at level 7 under "non"
 * with the allocating function's name:
 *   "Memory allocate (address=%p, size=%u[byte])", "Memory free (address=%p)",
 *   "Memory allocation failure."
 *
 * Driver object model: a driver object is one zero-filled heap block: first
 * the pointer to its class's operation table, then the class's own fields,
 * then the implementation's private part, whose size the implementation
 * gives. A class declares its structure with the ops pointer as first member
 * and stamps its allocation and private-part accessor out of the macro:
 *
 *   typedef struct kor_dsp_device { const kor_dsp_ops *ops; ... } kor_dsp_device;
 *   KOR_DRIVER_CLASS_FUNCS(kor_dsp_device, kor_alloc_dsp_driver, kor_dsp_driver_priv)
 *
 * which defines
 *   kor_dsp_device *kor_alloc_dsp_driver(int priv_size);   // NULL on failure
 *   void *kor_dsp_driver_priv(kor_dsp_device *obj);       // no checks
 * in the one .c file of the class (declare both in its header with KOR_API).
 * The implementation's close operation frees the block with KOR_FREE. */
#ifndef KOR_SYS_MEM_H
#define KOR_SYS_MEM_H

#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* malloc / calloc / free with the allocation log lines under func. */
KOR_API void *kor_sys_malloc(size_t size, const char *func);
KOR_API void *kor_sys_zalloc(size_t size, const char *func);
KOR_API void kor_sys_free(void *ptr, const char *func);

#define KOR_MALLOC(size) kor_sys_malloc((size), __func__)
#define KOR_ZALLOC(size) kor_sys_zalloc((size), __func__)
#define KOR_FREE(ptr) kor_sys_free((ptr), __func__)

/* A zero-filled block of class_size + priv_size bytes (priv_size < 1: no
 * private part); NULL when the size overflows or the allocation fails. */
KOR_API void *kor_alloc_driver_block(size_t class_size, int priv_size, const char *func);

/* The private part starts just after the class's fields. */
#define KOR_DRIVER_PRIV(obj) ((void *)((char *)(obj) + sizeof(*(obj))))

#define KOR_DRIVER_CLASS_FUNCS(type, alloc_fn, priv_fn)                        \
    type *alloc_fn(int priv_size)                                              \
    {                                                                          \
        return (type *)kor_alloc_driver_block(sizeof(type), priv_size, __func__); \
    }                                                                          \
    void *priv_fn(type *obj) { return KOR_DRIVER_PRIV(obj); }

KOR_C_END

#endif /* KOR_SYS_MEM_H */
