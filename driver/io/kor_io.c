/*
 * Routes register operations through a device's function table and supplies substitute behaviour
 * where a slot is empty. A dispatcher passes its arguments on unchanged; its fallback either
 * answers not supported or runs one of the defaults further down. Those defaults build on what the
 * device does have: masked writes on its read and write slots, polling on repeated reads, locking
 * on the mutex inside the device, which must be initialised before its first use.
 */
#include "io/kor_io.h"

#include <string.h>

#include "sys/kor_dispatch.h"
#include "sys/kor_sys_lib.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_thread.h"

#define IO_LV KOR_LV_DEBUG

KOR_DRIVER_CLASS_FUNCS(kor_io_device, kor_alloc_io_driver, kor_io_driver_priv)

void kor_io_set_name(kor_io_device *io, const char *name)
{
    if (!io)
        return;
    /* The cap of 31 leaves room for the terminator: a 40-character name gives n = 31 and the zero
       lands in name[31]. A NULL name gives n = 0, so the copy is skipped and the name becomes
       empty. */
    size_t n = name ? strnlen(name, KOR_IO_NAME_SIZE - 1) : 0;
    if (n)
        memcpy(io->name, name, n);
    io->name[n] = '\0';
}

const char *kor_io_name(kor_io_device *io)
{
    /* Callers print the result: a missing device names itself as empty
     * text, as the other classes' name functions do. */
    if (!io)
        return "";
    if (io->ops && io->ops->name)
        return io->ops->name(io);
    return io->name;
}

/* Every dispatcher of the class logs its lines at level 7. */
#define IO_DISPATCH(io, slot, call, fallback) KOR_DISPATCH(IO_LV, io, slot, call, fallback)
#define NOT_SUPPORTED KOR_DISPATCH_NOT_SUPPORTED

int kor_io_close(kor_io_device *io)
{
    /* The slot frees the object, so io must not be used after it has run; with an empty slot
       nothing is freed and the caller still owns the device. */
    IO_DISPATCH(io, close, io->ops->close(io), NOT_SUPPORTED);
}

int kor_io_read(kor_io_device *io, u32 addr, u32 *value, const char *desc)
{
    IO_DISPATCH(io, read, io->ops->read(io, addr, value, desc), NOT_SUPPORTED);
}

int kor_io_continuous_read(kor_io_device *io, u32 addr, u32 *buf, u32 count, u32 step, const char *desc)
{
    /* No fallback splits the block into single reads: a caller that can do without the slot has to
       handle the not-supported answer and loop itself. */
    IO_DISPATCH(io, continuous_read, io->ops->continuous_read(io, addr, buf, count, step, desc), NOT_SUPPORTED);
}

int kor_io_write(kor_io_device *io, u32 addr, u32 value, const char *desc)
{
    IO_DISPATCH(io, write, io->ops->write(io, addr, value, desc), NOT_SUPPORTED);
}

int kor_io_continuous_write(kor_io_device *io, u32 addr, const u32 *buf, u32 count, u32 step, const char *desc)
{
    IO_DISPATCH(io, continuous_write, io->ops->continuous_write(io, addr, buf, count, step, desc), NOT_SUPPORTED);
}

int kor_io_mask_write(kor_io_device *io, u32 addr, u32 data, u32 mask, const char *desc)
{
    IO_DISPATCH(io, mask_write, io->ops->mask_write(io, addr, data, mask, desc),
                ret = kor_io_default_mask_write(io, addr, data, mask, desc));
}

int kor_io_wait(kor_io_device *io, u32 ms)
{
    IO_DISPATCH(io, wait, io->ops->wait(io, ms), ret = kor_io_default_wait(io, ms));
}

int kor_io_cond_wait(kor_io_device *io, u32 interval_ms, u32 timeout_ms, u32 addr, u32 mask, u32 expected)
{
    IO_DISPATCH(io, cond_wait, io->ops->cond_wait(io, interval_ms, timeout_ms, addr, mask, expected),
                ret = kor_io_default_cond_wait(io, interval_ms, timeout_ms, addr, mask, expected));
}

int kor_io_cond_wait_detail(kor_io_device *io, kor_cond_wait_detail *detail)
{
    IO_DISPATCH(io, cond_wait_detail, io->ops->cond_wait_detail(io, detail), NOT_SUPPORTED);
}

int kor_io_get_lock(kor_io_device *io)
{
    /* Get and release fall back separately, so an implementation should fill both slots or
       neither; one alone would pair its own lock with the default mutex. */
    IO_DISPATCH(io, get_lock, io->ops->get_lock(io), ret = kor_io_default_get_lock(io));
}

int kor_io_release_lock(kor_io_device *io)
{
    IO_DISPATCH(io, release_lock, io->ops->release_lock(io), ret = kor_io_default_release_lock(io));
}

int kor_io_suspend(kor_io_device *io)
{
    IO_DISPATCH(io, suspend, io->ops->suspend(io), NOT_SUPPORTED);
}

int kor_io_resume(kor_io_device *io)
{
    IO_DISPATCH(io, resume, io->ops->resume(io), NOT_SUPPORTED);
}

/* Read-modify-write through the read and write slots themselves (not their
 * dispatchers): only the bits set in mask change. An empty slot answers 6
 * with the step's own error line; without a write slot nothing is read. */
int kor_io_default_mask_write(kor_io_device *io, u32 addr, u32 data, u32 mask, const char *desc)
{
    (void)desc;
    int ret;
    /* No lock is taken between the read and the write, so callers sharing the register must hold
       the device lock around the call. The merge keeps old bits outside mask: old 0x12345678, data
       0xABCD and mask 0xFF00 write 0x1234AB78. */
    u32 old = 0;
    KOR_LOG_START(IO_LV);
    if (!io || !io->ops) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    } else if (!io->ops->read) {
        ret = KOR_ERR_PASS_ON(io->name, KOR_MSG_DEFAULT_MASKWRITE_READ, KOR_ERR_NOT_SUPPORTED);
    } else if (!io->ops->write) {
        ret = KOR_ERR_PASS_ON(io->name, KOR_MSG_REGISTER_WRITE, KOR_ERR_NOT_SUPPORTED);
    } else if ((ret = io->ops->read(io, addr, &old, NULL)) != 0) {
        KOR_ERR_PASS_ON(io->name, KOR_MSG_DEFAULT_MASKWRITE_READ, ret);
    } else if ((ret = io->ops->write(io, addr, (old & ~mask) | (data & mask), NULL)) != 0) {
        KOR_ERR_PASS_ON(io->name, KOR_MSG_REGISTER_WRITE, ret);
    }
    KOR_LOG_END(IO_LV, ret);
    return ret;
}

int kor_io_default_wait(kor_io_device *io, u32 ms)
{
    if (!io)
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    KOR_LOG(io->name, KOR_LV_INFO, KOR_IO_TRACE_WAIT, ms);
    KOR_LOG(io->name, IO_LV, "DEFAULT_WAIT start");
    kor_sys_wait(ms);
    KOR_LOG(io->name, IO_LV, "DEFAULT_WAIT end");
    return 0;
}

/* Polls addr through the read slot every interval_ms until
 * (value & mask) == expected; 1005 once more than timeout_ms have passed. */
int kor_io_default_cond_wait(kor_io_device *io, u32 interval_ms, u32 timeout_ms, u32 addr, u32 mask, u32 expected)
{
    u64 start = 0;
    u64 now = 0;
    if (!io)
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    KOR_LOG(io->name, IO_LV, "DEFAULT_COND_WAIT start");
    int ret = kor_sys_get_mtime(&start);
    if (ret != 0)
        return KOR_ERR_PASS_ON(io->name, KOR_MSG_DEFAULT_COND_WAIT_READ, ret);
    for (;;) {
        u32 value = 0;
        /* Goes through the dispatcher, so an empty read slot ends the poll with the not-supported
           code on the first pass. This read precedes the time-out check, even with timeout_ms 0. */
        ret = kor_io_read(io, addr, &value, NULL);
        if (ret != 0)
            return KOR_ERR_PASS_ON(io->name, KOR_MSG_DEFAULT_COND_WAIT_READ, ret);
        /* Bits of expected outside mask can never match; such a poll runs into the time-out. */
        if ((value & mask) == expected) {
            KOR_LOG(io->name, IO_LV, "DEFAULT_COND_WAIT end expected");
            return 0;
        }
        kor_sys_wait(interval_ms);
        ret = kor_sys_get_mtime(&now);
        if (ret != 0)
            return KOR_ERR_PASS_ON(io->name, KOR_MSG_DEFAULT_COND_WAIT_READ, ret);
        /* Time is checked after the sleep, without another read. With interval 10, time-out 25 and
           reads that take no time, reads happen at 0, 10 and 20 ms and the check at 30 ms ends the
           poll. */
        if (kor_sys_diff_time(start, now) > timeout_ms) {
            KOR_LOG(io->name, IO_LV, "%s", kor_err_msg_text(KOR_MSG_DEFAULT_COND_WAIT_TIMEOUT));
            return KOR_ERR_TIMEOUT;
        }
    }
}

int kor_io_default_get_lock(kor_io_device *io)
{
    if (!io)
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    if (kor_sys_pthread_mutex_lock(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_LOCK);
    KOR_LOG(io->name, IO_LV, "MUTEX_LOCK(Get)");
    KOR_LOG(io->name, IO_LV, "DEFAULT_GET_LOCK");
    return 0;
}

int kor_io_default_release_lock(kor_io_device *io)
{
    if (!io)
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    if (kor_sys_pthread_mutex_unlock(&io->lock) != 0)
        return KOR_ERR_REPORT(io->name, KOR_MSG_MUTEX_UNLOCK);
    /* Logged after the unlock, so another thread may already own the lock when these lines appear. */
    KOR_LOG(io->name, IO_LV, "MUTEX_LOCK(Release)");
    KOR_LOG(io->name, IO_LV, "DEFAULT_RELEASE_LOCK");
    return 0;
}
