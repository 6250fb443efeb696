/* Register I/O over caller callbacks (unit "generic").
 *
 * Five caller-supplied callbacks and an opaque handle become a register I/O
 * device. Each callback gets the handle first; any may be NULL. Negative
 * read, write and cond_wait results are failures and reach driver callers as
 * result code 2; the wait callback's result is returned unchanged.
 *
 * The lock slots do nothing: register sequences on a generic device are not
 * serialised by the driver library, whatever ordering the callbacks need is
 * their own. Callbacks whose natural handle is a pointer are reached through
 * small thunks that convert the handle, never through a cast of the
 * function pointer. */
#ifndef KOR_GENERIC_H
#define KOR_GENERIC_H

#include "io/kor_io.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

typedef struct kor_generic_io_callbacks {
    int (*read)(u64 handle, u32 addr, u32 *value);
    int (*write)(u64 handle, u32 addr, u32 value);
    void (*close)(u64 handle);
    int (*cond_wait)(u64 handle, u32 interval_ms, u32 timeout_ms, u32 addr, u32 mask, u32 expected);
    int (*wait)(u64 handle, u32 ms);
} kor_generic_io_callbacks;

KOR_STATIC_ASSERT(sizeof(kor_generic_io_callbacks) == 5 * sizeof(void (*)(void)),
                  "kor_generic_io_callbacks holds five callbacks");
KOR_STATIC_ASSERT(offsetof(kor_generic_io_callbacks, wait) == 4 * sizeof(void (*)(void)),
                  "wait is the fifth callback");

/* A generic device named name (up to 31 characters kept) over handle and a
 * copy of callbacks (NULL: no callbacks; read and write then answer 2).
 * NULL when name is NULL (3) or the allocation fails (101). */
KOR_API kor_io_device *kor_generic_driver_init(const char *name, u64 handle,
                                               const kor_generic_io_callbacks *callbacks);

/* Replaces the handle and all five callbacks of a generic device: 0, or 3
 * when io or callbacks is NULL or io is not a generic device. A call in
 * flight uses either the old pair or the new one, never a mix. */
KOR_API int kor_generic_io_ops_set(kor_io_device *io, u64 handle, const kor_generic_io_callbacks *callbacks);

/* True when io is a generic device (its table is the callback driver's). */
KOR_API bool kor_generic_is_generic(const kor_io_device *io);

KOR_C_END

#endif /* KOR_GENERIC_H */
