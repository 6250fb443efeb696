#include "io/kor_generic.h"

#include <string.h>

#include "sys/kor_sys_lib.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_thread.h"

#define GENERIC_LV KOR_LV_DEBUG

typedef struct generic_priv {
    u64 handle;
    kor_generic_io_callbacks cb;
} generic_priv;

/* The device lock is free here (the lock slots are no-ops), so it guards
 * the copy of handle and callbacks: a replacement by kor_generic_io_ops_set
 * is never seen half done. Callbacks run without it. */

static const kor_io_ops generic_ops;

static generic_priv *priv_of(kor_io_device *io)
{
    return (generic_priv *)kor_io_driver_priv(io);
}

/* Snapshot of the handle and callbacks for one operation. */
static void snapshot(kor_io_device *io, u64 *handle, kor_generic_io_callbacks *cb)
{
    generic_priv *p = priv_of(io);
    kor_sys_pthread_mutex_lock(&io->lock);
    *handle = p->handle;
    *cb = p->cb;
    kor_sys_pthread_mutex_unlock(&io->lock);
}

static const char *kor_generic_name(kor_io_device *io)
{
    return io->name;
}

static int kor_generic_close(kor_io_device *io)
{
    u64 handle;
    kor_generic_io_callbacks cb;
    snapshot(io, &handle, &cb);
    if (cb.close)
        cb.close(handle);
    kor_sys_pthread_mutex_destroy(&io->lock);
    KOR_FREE(io);
    return 0;
}

static int kor_generic_read(kor_io_device *io, u32 addr, u32 *value, const char *desc)
{
    (void)desc;
    if (!value) {
        KOR_LOG_INVALID_PARAM(io->name, "value");
        return KOR_ERR_PARAM;
    }
    u64 handle;
    kor_generic_io_callbacks cb;
    snapshot(io, &handle, &cb);
    if (!cb.read || cb.read(handle, addr, value) < 0)
        return KOR_ERR_DEVICE;
    KOR_LOG(io->name, KOR_LV_INFO, KOR_IO_TRACE_CB_READ, addr, *value);
    return 0;
}

static int kor_generic_write(kor_io_device *io, u32 addr, u32 value, const char *desc)
{
    (void)desc;
    u64 handle;
    kor_generic_io_callbacks cb;
    snapshot(io, &handle, &cb);
    if (!cb.write || cb.write(handle, addr, value) < 0)
        return KOR_ERR_DEVICE;
    KOR_LOG(io->name, KOR_LV_INFO, KOR_IO_TRACE_CB_WRITE, addr, value);
    return 0;
}

static int kor_generic_wait(kor_io_device *io, u32 ms)
{
    u64 handle;
    kor_generic_io_callbacks cb;
    snapshot(io, &handle, &cb);
    if (cb.wait)
        return cb.wait(handle, ms);
    kor_sys_wait(ms);
    return 0;
}

/* Polls through the read callback every interval_ms until
 * (value & mask) == expected. A failing read (negative) ends the poll with 2,
 * like a failing register read; a positive read result ends it with that
 * result. More than timeout_ms after the start: 1005. */
static int generic_poll(kor_io_device *io, u32 interval_ms, u32 timeout_ms, u32 addr, u32 mask, u32 expected)
{
    u64 start = 0, now = 0;
    int ret = kor_sys_get_mtime(&start);
    if (ret != 0)
        return ret;
    for (;;) {
        u64 handle;
        kor_generic_io_callbacks cb;
        snapshot(io, &handle, &cb);
        if (!cb.read)
            return KOR_ERR_DEVICE;
        u32 value = 0;
        ret = cb.read(handle, addr, &value);
        if (ret < 0)
            return KOR_ERR_DEVICE;
        if (ret != 0)
            return ret;
        if ((value & mask) == expected)
            return 0;
        kor_sys_wait(interval_ms);
        ret = kor_sys_get_mtime(&now);
        if (ret != 0)
            return ret;
        if (kor_sys_diff_time(start, now) > timeout_ms)
            return KOR_ERR_TIMEOUT;
    }
}

static int kor_generic_cond_wait(kor_io_device *io, u32 interval_ms, u32 timeout_ms, u32 addr, u32 mask,
                                 u32 expected)
{
    u64 handle;
    kor_generic_io_callbacks cb;
    snapshot(io, &handle, &cb);
    if (cb.cond_wait)
        return cb.cond_wait(handle, interval_ms, timeout_ms, addr, mask, expected) < 0 ? KOR_ERR_DEVICE : 0;
    return generic_poll(io, interval_ms, timeout_ms, addr, mask, expected);
}

static int kor_generic_no_op(kor_io_device *io)
{
    (void)io;
    return 0;
}

static const kor_io_ops generic_ops = {
    .name = kor_generic_name,
    .close = kor_generic_close,
    .read = kor_generic_read,
    .write = kor_generic_write,
    .wait = kor_generic_wait,
    .cond_wait = kor_generic_cond_wait,
    .get_lock = kor_generic_no_op,
    .release_lock = kor_generic_no_op,
};

kor_io_device *kor_generic_driver_init(const char *name, u64 handle, const kor_generic_io_callbacks *callbacks)
{
    KOR_LOG_START(GENERIC_LV);
    kor_io_device *io = NULL;
    int ret = 0;
    if (!name) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NAME_PATH_POINTER);
        goto out;
    }
    io = kor_alloc_io_driver((int)sizeof(generic_priv));
    if (!io) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_MEMORY_ALLOC);
        goto out;
    }
    generic_priv *p = priv_of(io);
    if (kor_sys_pthread_mutex_init(&io->lock, NULL) != 0) {
        /* No log line of its own: the lock failure is reported as NULL. */
        KOR_FREE(io);
        io = NULL;
        ret = KOR_ERR_MUTEX;
        goto out;
    }
    kor_io_set_name(io, name);
    io->ops = &generic_ops;
    p->handle = handle;
    if (callbacks)
        p->cb = *callbacks;
out:
    KOR_LOG_END(GENERIC_LV, ret);
    return io;
}

bool kor_generic_is_generic(const kor_io_device *io)
{
    return io && io->ops == &generic_ops;
}

int kor_generic_io_ops_set(kor_io_device *io, u64 handle, const kor_generic_io_callbacks *callbacks)
{
    if (!io || !callbacks)
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    /* Any other implementation's private part is not ours to overwrite. */
    if (io->ops != &generic_ops) {
        KOR_LOG_INVALID_PARAM(KOR_NAME_NONE, "io");
        return KOR_ERR_PARAM;
    }
    generic_priv *p = priv_of(io);
    kor_sys_pthread_mutex_lock(&io->lock);
    p->handle = handle;
    p->cb = *callbacks;
    kor_sys_pthread_mutex_unlock(&io->lock);
    return 0;
}
