/*
 * Turns register reads, writes, block transfers and polls into calls on a PCIe handle kept in the
 * private part. Init opens the handle, saves the path, sets up the device lock and installs
 * pcie_ops last; suspend destroys the handle and resume opens a new one from the saved path.
 * Suspend and resume change the handle under io->lock, but the access slots use it without
 * locking, so a caller that can overlap with them has to hold the lock around its accesses. Both
 * conditional waits share one poll loop, which reads through pcie_poll_read.
 */
#include "io/kor_pcie.h"

#include <string.h>

#include "io/kor_io_poll.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_lib.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_pcie.h"
#include "sys/kor_sys_thread.h"

#define PCIE_LV KOR_LV_DEBUG

typedef struct pcie_priv {
    /* Kept as a copy, so resume does not depend on the caller's string outliving init. */
    char path[KOR_PCIE_PATH_SIZE];
    kor_sys_pcie_handle *handle; /* NULL while suspended */
} pcie_priv;

static pcie_priv *priv_of(kor_io_device *io)
{
    return (pcie_priv *)kor_io_driver_priv(io);
}

/* Copies at most size - 1 characters and terminates. */
static void copy_path(char *dst, size_t size, const char *src)
{
    /* Stopping at size - 1 leaves room for the closing zero: with the 4096-byte path field n is at
       most 4095, and dst[n] is still inside it. */
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

/* The device lock is destroyed first: when that fails (the lock is held)
 * the device stays whole, handle open, and 103 is returned. */
static int kor_pcie_close(kor_io_device *io)
{
    pcie_priv *p = priv_of(io);
    if (kor_sys_pthread_mutex_destroy(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_DESTROY);
    /* The handle is already NULL when the device is closed while suspended. */
    if (p->handle)
        kor_sys_pcie_destroy(p->handle);
    p->handle = NULL;
    KOR_FREE(io);
    return 0;
}

static int kor_pcie_read(kor_io_device *io, u32 addr, u32 *value, const char *desc)
{
    if (!value) {
        KOR_LOG_INVALID_PARAM(io->name, "data");
        return KOR_ERR_PARAM;
    }
    /* Reading into a local leaves the caller's *value untouched on failure and gives the trace a
       defined number to print. */
    u32 v = 0;
    int ret = kor_sys_pcie_read(priv_of(io)->handle, addr, &v);
    if (ret == 0)
        *value = v;
    KOR_LOG(io->name, KOR_LV_INFO, KOR_IO_TRACE_READ, addr, v, KOR_STR(desc));
    return ret;
}

static int kor_pcie_write(kor_io_device *io, u32 addr, u32 value, const char *desc)
{
    int ret = kor_sys_pcie_write(priv_of(io)->handle, addr, value);
    KOR_LOG(io->name, KOR_LV_INFO, KOR_IO_TRACE_WRITE, addr, value, KOR_STR(desc));
    return ret;
}

/* Words at addr, addr + 4, ...; the device knows no other stride. */
static int kor_pcie_continuous_read(kor_io_device *io, u32 addr, u32 *buf, u32 count, u32 step, const char *desc)
{
    (void)desc;
    /* The step is checked even when count is 0 or 1, where no stride would be used. */
    if (!buf || step != 4)
        return KOR_ERR_PARAM;
    return kor_sys_pcie_buf_read(priv_of(io)->handle, buf, addr, count);
}

static int kor_pcie_continuous_write(kor_io_device *io, u32 addr, const u32 *buf, u32 count, u32 step,
                                     const char *desc)
{
    (void)desc;
    if (!buf || step != 4)
        return KOR_ERR_PARAM;
    /* One register write per word: addr 0x100 with count 3 writes 0x100, 0x104 and 0x108. The
       first failure ends the loop, and the words before it stay written. A count of 0 returns 0
       without touching the device. */
    for (u32 i = 0; i < count; i++) {
        int ret = kor_sys_pcie_write(priv_of(io)->handle, addr + 4u * i, buf[i]);
        if (ret != 0)
            return ret;
    }
    return 0;
}

/* The poll loop's reader. It skips kor_pcie_read, so a long poll does not leave a trace line from
   that slot for each try. */
static int pcie_poll_read(kor_io_device *io, u32 addr, u32 *value)
{
    return kor_sys_pcie_read(priv_of(io)->handle, addr, value);
}

static const kor_io_poll_kind pcie_poll = {
    .tag = "PCIE",
    .read = pcie_poll_read,
    .value_format = "R%08X;           // value=%08X",
    .timeout_msg = KOR_MSG_PCIE_COND_WAIT_TIMEOUT,
};

static int kor_pcie_cond_wait(kor_io_device *io, u32 interval_ms, u32 timeout_ms, u32 addr, u32 mask,
                              u32 expected)
{
    /* The NULL stands for the detail record, since this form hands back only the result code. */
    return kor_io_poll_run(io, &pcie_poll, interval_ms, timeout_ms, addr, mask, expected, NULL);
}

static int kor_pcie_cond_wait_detail(kor_io_device *io, kor_cond_wait_detail *detail)
{
    if (!detail)
        return KOR_ERR_REPORT(io->name, KOR_MSG_PCIE_COND_WAIT_NULL);
    /* The same record supplies the poll's settings and is passed as its last argument to take the
       results. */
    return kor_io_poll_run(io, &pcie_poll, detail->interval_ms, detail->timeout_ms, detail->addr, detail->mask,
                           detail->expected, detail);
}

/* Suspend and resume run under the device lock: a register sequence that
 * holds it finishes before the handle goes. */
static int kor_pcie_suspend(kor_io_device *io)
{
    pcie_priv *p = priv_of(io);
    int ret;
    if (kor_sys_pthread_mutex_lock(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_LOCK);
    /* A second suspend is reported as an error, and the lock is still released below. */
    if (!p->handle) {
        ret = KOR_ERR_REPORT(io->name, KOR_MSG_PCIE_SUSPENDED);
    } else {
        kor_sys_pcie_destroy(p->handle);
        /* Clearing the pointer marks the device as suspended; resume and close both test it. */
        p->handle = NULL;
        KOR_LOG(io->name, PCIE_LV, "PCIE_SUSPEND success");
        ret = 0;
    }
    /* A failing unlock replaces ret, although the handle may already have been destroyed by then. */
    if (kor_sys_pthread_mutex_unlock(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_UNLOCK);
    return ret;
}

static int kor_pcie_resume(kor_io_device *io)
{
    pcie_priv *p = priv_of(io);
    int ret;
    if (kor_sys_pthread_mutex_lock(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_LOCK);
    /* When opening fails, the assignment in the next condition leaves the handle NULL, so the
       device stays suspended and resume can be called again. */
    if (p->handle) {
        ret = KOR_ERR_REPORT(io->name, KOR_MSG_PCIE_RESUMED);
    } else if (!(p->handle = kor_sys_pcie_create(p->path))) {
        ret = KOR_ERR_REPORT(io->name, KOR_MSG_PCIE_RESUME_CREATE);
    } else {
        KOR_LOG(io->name, PCIE_LV, "PCIE_RESUME success");
        ret = 0;
    }
    if (kor_sys_pthread_mutex_unlock(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_UNLOCK);
    return ret;
}

/* mask_write, wait and the two lock slots are not named here, so they are NULL. */
static const kor_io_ops pcie_ops = {
    .close = kor_pcie_close,
    .read = kor_pcie_read,
    .continuous_read = kor_pcie_continuous_read,
    .write = kor_pcie_write,
    .continuous_write = kor_pcie_continuous_write,
    .cond_wait = kor_pcie_cond_wait,
    .cond_wait_detail = kor_pcie_cond_wait_detail,
    .suspend = kor_pcie_suspend,
    .resume = kor_pcie_resume,
};

kor_io_device *kor_pcie_driver_init(const char *name, const char *path)
{
    KOR_LOG_START(PCIE_LV);
    kor_io_device *io = NULL;
    int ret = 0;
    if (!name || !path) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NAME_PATH_POINTER);
        goto out;
    }
    io = kor_alloc_io_driver((int)sizeof(pcie_priv));
    if (!io) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_MEMORY_ALLOC);
        goto out;
    }
    pcie_priv *p = priv_of(io);
    /* The device is opened before the name is set, which is why a failure here is logged under
       KOR_NAME_NONE. */
    p->handle = kor_sys_pcie_create(path);
    if (!p->handle) {
        KOR_LOG(KOR_NAME_NONE, PCIE_LV, "pcie_create_ng");
        KOR_FREE(io);
        io = NULL;
        ret = KOR_ERR_DEVICE;
        goto out;
    }
    kor_io_set_name(io, name);
    copy_path(p->path, sizeof(p->path), path);
    /* From here on a failure has to undo two steps, the handle first and then the memory that
       holds its pointer. kor_pcie_close does not fit, because it starts by destroying a lock that
       was never set up. */
    if (kor_sys_pthread_mutex_init(&io->lock, NULL) != 0) {
        ret = KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_INIT);
        kor_sys_pcie_destroy(p->handle);
        KOR_FREE(io);
        io = NULL;
        goto out;
    }
    /* Installed only once handle, path and lock are ready, so a device that is returned has all
       three. */
    io->ops = &pcie_ops;
    KOR_LOG(io->name, PCIE_LV, "pcie_create_ok");
    KOR_LOG(io->name, PCIE_LV, "pcie_name=%s", io->name);
out:
    KOR_LOG_END(PCIE_LV, ret);
    return io;
}
