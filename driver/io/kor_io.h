/* The register I/O device class.
 *
 * Every register the driver library touches is reached through a
 * kor_io_device whose kor_io_ops table one implementation fills. Upper
 * drivers call only the kor_io_* dispatchers below; each logs
 * "<dispatcher> start." and "<dispatcher> end.(RET_value:%d)" at level 7
 * under "non", answers 3 ("NULL pointer error") for a NULL device or table,
 * calls the slot, and for an empty slot runs the default where one exists
 * (mask_write, wait, cond_wait, get_lock, release_lock, name) or answers 6
 * ("Not supported API").
 *
 * An implementation's constructor:
 *   kor_io_device *io = kor_alloc_io_driver(sizeof(struct my_priv));
 *   io->ops = &my_ops;  kor_io_set_name(io, name);
 *   kor_sys_pthread_mutex_init(&io->lock, NULL);   // when it keeps the default lock
 *   struct my_priv *p = kor_io_driver_priv(io);
 * and its close slot frees the object with KOR_FREE(io).
 *
 * Register trace: implementations log each access at level 6 under the
 * device's name with the KOR_IO_TRACE_* formats; the lines form a register
 * script (W address value, R address, P address expected mask time-out,
 * T milliseconds; each command ends at ';'). Print descriptions with
 * KOR_STR(desc): they may be NULL. */
#ifndef KOR_IO_H
#define KOR_IO_H

#include <pthread.h>

#include "sys/kor_err.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

#define KOR_IO_NAME_SIZE 32 /* up to 31 characters and a terminating zero */
#define KOR_IO_OPS_SLOTS 24

typedef struct kor_io_ops kor_io_ops;

typedef struct kor_io_device {
    const kor_io_ops *ops;
    /* Default device lock (get/release-lock defaults); initialised by the
     * implementations that rely on it. Plain, non-recursive. */
    pthread_mutex_t lock;
    char name[KOR_IO_NAME_SIZE];
    /* the implementation's private part follows */
} kor_io_device;

/* Poll record of cond_wait_detail. The caller fills the first five fields;
 * the poll fills the rest. count is incremented by each read and never reset
 * by the poll, so it accumulates when the record is reused. */
typedef struct kor_cond_wait_detail {
    u32 interval_ms;
    u32 timeout_ms;
    u32 addr;
    u32 mask;
    u32 expected;
    u32 value; /* last value read, raw (before masking) */
    u32 count; /* reads made */
    u64 start; /* monotonic ms when the poll began */
    u64 last;  /* monotonic ms of the latest check */
} kor_cond_wait_detail;

typedef const char *(*kor_io_name_fn)(kor_io_device *io);
typedef int (*kor_io_close_fn)(kor_io_device *io);
typedef int (*kor_io_read_fn)(kor_io_device *io, u32 addr, u32 *value, const char *desc);
typedef int (*kor_io_continuous_read_fn)(kor_io_device *io, u32 addr, u32 *buf, u32 count, u32 step,
                                         const char *desc);
typedef int (*kor_io_write_fn)(kor_io_device *io, u32 addr, u32 value, const char *desc);
typedef int (*kor_io_continuous_write_fn)(kor_io_device *io, u32 addr, const u32 *buf, u32 count,
                                          u32 step, const char *desc);
typedef int (*kor_io_mask_write_fn)(kor_io_device *io, u32 addr, u32 data, u32 mask, const char *desc);
typedef int (*kor_io_wait_fn)(kor_io_device *io, u32 ms);
typedef int (*kor_io_cond_wait_fn)(kor_io_device *io, u32 interval_ms, u32 timeout_ms, u32 addr, u32 mask,
                                   u32 expected);
typedef int (*kor_io_cond_wait_detail_fn)(kor_io_device *io, kor_cond_wait_detail *detail);
typedef int (*kor_io_simple_fn)(kor_io_device *io);

/* 24 slots; 14-23 are reserved and always empty. step is the address
 * increment in bytes; only the bits set in mask change in mask_write; a
 * poll runs until (value & mask) == expected. */
struct kor_io_ops {
    kor_io_name_fn name;                         /* 0 */
    kor_io_close_fn close;                       /* 1 frees the object */
    kor_io_read_fn read;                         /* 2 */
    kor_io_continuous_read_fn continuous_read;   /* 3 */
    kor_io_write_fn write;                       /* 4 */
    kor_io_continuous_write_fn continuous_write; /* 5 */
    kor_io_mask_write_fn mask_write;             /* 6 */
    kor_io_wait_fn wait;                         /* 7 */
    kor_io_cond_wait_fn cond_wait;               /* 8 */
    kor_io_cond_wait_detail_fn cond_wait_detail; /* 9 */
    kor_io_simple_fn get_lock;                   /* 10 */
    kor_io_simple_fn release_lock;               /* 11 */
    kor_io_simple_fn suspend;                    /* 12 releases the device handle */
    kor_io_simple_fn resume;                     /* 13 re-opens it */
    void (*reserved[10])(void);                  /* 14-23 */
};

KOR_STATIC_ASSERT(sizeof(kor_io_ops) == KOR_IO_OPS_SLOTS * sizeof(void (*)(void)), "kor_io_ops has 24 slots");
KOR_STATIC_ASSERT(offsetof(kor_io_ops, resume) == 13 * sizeof(void (*)(void)), "resume is slot 13");
KOR_STATIC_ASSERT(offsetof(kor_io_device, ops) == 0, "the ops table is the object's first word");

/* Register trace formats (level 6, under the device's name). */
#define KOR_IO_TRACE_WRITE "W%08X %08X;  // : %s"                         /* addr, value, desc */
#define KOR_IO_TRACE_READ "R%08X;           // value=%08X : %s"           /* addr, value, desc */
#define KOR_IO_TRACE_CONT_READ "R%08X;           // continuous read : r_count=%d : %s" /* addr, count, desc */
#define KOR_IO_TRACE_POLL "P%08X %08X %08X %08X;"                          /* addr, expected, mask, timeout ms */
#define KOR_IO_TRACE_POLL_END "R%08X;           // value=%08X : Last data" /* addr, last value */
#define KOR_IO_TRACE_WAIT "T%08X;"                                         /* ms */
#define KOR_IO_TRACE_CB_WRITE "W%08X %08X;"                                /* addr, value */
#define KOR_IO_TRACE_CB_READ "R%08X %08X;"                                 /* addr, value */

/* Object model of the class. */
KOR_API kor_io_device *kor_alloc_io_driver(int priv_size);
KOR_API void *kor_io_driver_priv(kor_io_device *io);
/* Copies up to 31 characters of name (NULL: empty) and terminates. */
KOR_API void kor_io_set_name(kor_io_device *io, const char *name);

/* Slot 0's result, or the stored name when slot 0 is empty; "" for NULL. */
KOR_API const char *kor_io_name(kor_io_device *io);

/* Dispatchers, one per slot 1-13. */
KOR_API int kor_io_close(kor_io_device *io);
KOR_API int kor_io_read(kor_io_device *io, u32 addr, u32 *value, const char *desc);
KOR_API int kor_io_continuous_read(kor_io_device *io, u32 addr, u32 *buf, u32 count, u32 step, const char *desc);
KOR_API int kor_io_write(kor_io_device *io, u32 addr, u32 value, const char *desc);
KOR_API int kor_io_continuous_write(kor_io_device *io, u32 addr, const u32 *buf, u32 count, u32 step,
                                    const char *desc);
KOR_API int kor_io_mask_write(kor_io_device *io, u32 addr, u32 data, u32 mask, const char *desc);
KOR_API int kor_io_wait(kor_io_device *io, u32 ms);
KOR_API int kor_io_cond_wait(kor_io_device *io, u32 interval_ms, u32 timeout_ms, u32 addr, u32 mask,
                             u32 expected);
KOR_API int kor_io_cond_wait_detail(kor_io_device *io, kor_cond_wait_detail *detail);
KOR_API int kor_io_get_lock(kor_io_device *io);
KOR_API int kor_io_release_lock(kor_io_device *io);
KOR_API int kor_io_suspend(kor_io_device *io);
KOR_API int kor_io_resume(kor_io_device *io);

/* Defaults for empty slots, run by the dispatchers (a NULL io answers 3). */
KOR_API int kor_io_default_mask_write(kor_io_device *io, u32 addr, u32 data, u32 mask, const char *desc);
KOR_API int kor_io_default_wait(kor_io_device *io, u32 ms);
KOR_API int kor_io_default_cond_wait(kor_io_device *io, u32 interval_ms, u32 timeout_ms, u32 addr, u32 mask,
                                     u32 expected);
KOR_API int kor_io_default_get_lock(kor_io_device *io);
KOR_API int kor_io_default_release_lock(kor_io_device *io);

KOR_C_END

#endif /* KOR_IO_H */
