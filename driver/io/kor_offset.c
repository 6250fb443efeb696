/*
 * Shifts register addresses by a fixed base and hands each operation to the device below.
 * kor_offset_driver_init stores the lower device and the base in the private part and installs
 * offset_ops; the slots fetch them from there through priv_of. Nothing here changes either one
 * after init. Single accesses and plain waits send a failure from below through KOR_ERR_PASS_ON
 * under the window's own name, while block, conditional and lock calls return the lower result as
 * it is.
 */
#include "io/kor_offset.h"

#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"

#define OFFSET_LV KOR_LV_DEBUG

typedef struct offset_priv {
    kor_io_device *lower;
    u32 base;
} offset_priv;

static offset_priv *priv_of(kor_io_device *io)
{
    return (offset_priv *)kor_io_driver_priv(io);
}

/* The lower device, or NULL after logging "internal parameter error". */
static kor_io_device *lower_or_report(kor_io_device *io)
{
    /* The report's own result is dropped here; the callers turn the NULL into KOR_ERR_NO_LOWER. */
    kor_io_device *lower = priv_of(io)->lower;
    if (!lower)
        KOR_ERR_REPORT(io->name, KOR_MSG_INTERNAL_PARAM);
    return lower;
}

static int kor_offset_close(kor_io_device *io)
{
    KOR_LOG(io->name, OFFSET_LV, "driver = %p", (void *)io);
    /* Only the window's memory goes. The lower device stays open for its owner and for other
       windows over it. */
    KOR_FREE(io);
    return 0;
}

static int kor_offset_read(kor_io_device *io, u32 addr, u32 *value, const char *desc)
{
    kor_io_device *lower = lower_or_report(io);
    if (!lower)
        return KOR_ERR_NO_LOWER;
    /* With base 0x60010000, addr 0x10 reaches the lower device as 0x60010010. The sum wraps at 32
       bits: base 0xD0000000 plus 0x30000004 gives 0x4. */
    int ret = kor_io_read(lower, priv_of(io)->base + addr, value, desc);
    if (ret != 0)
        return KOR_ERR_PASS_ON(io->name, KOR_MSG_IO_READ, ret);
    KOR_LOG(io->name, OFFSET_LV, "IO_READ_BREAK");
    return 0;
}

static int kor_offset_continuous_read(kor_io_device *io, u32 addr, u32 *buf, u32 count, u32 step,
                                      const char *desc)
{
    kor_io_device *lower = lower_or_report(io);
    if (!lower)
        return KOR_ERR_NO_LOWER;
    /* Only the start address moves, because the lower device steps on from it. buf, count and step
       are not checked here, so their limits are those of the device below. */
    return kor_io_continuous_read(lower, priv_of(io)->base + addr, buf, count, step, desc);
}

static int kor_offset_write(kor_io_device *io, u32 addr, u32 value, const char *desc)
{
    kor_io_device *lower = lower_or_report(io);
    if (!lower)
        return KOR_ERR_NO_LOWER;
    int ret = kor_io_write(lower, priv_of(io)->base + addr, value, desc);
    if (ret != 0)
        return KOR_ERR_PASS_ON(io->name, KOR_MSG_IO_WRITE, ret);
    KOR_LOG(io->name, OFFSET_LV, "IO_WRITE_BREAK");
    return 0;
}

static int kor_offset_continuous_write(kor_io_device *io, u32 addr, const u32 *buf, u32 count, u32 step,
                                       const char *desc)
{
    kor_io_device *lower = lower_or_report(io);
    if (!lower)
        return KOR_ERR_NO_LOWER;
    return kor_io_continuous_write(lower, priv_of(io)->base + addr, buf, count, step, desc);
}

static int kor_offset_mask_write(kor_io_device *io, u32 addr, u32 data, u32 mask, const char *desc)
{
    kor_io_device *lower = lower_or_report(io);
    if (!lower)
        return KOR_ERR_NO_LOWER;
    /* The masked write goes down as one call and is not split into a read and a write here, so how
       the bits are merged is up to the lower device. */
    int ret = kor_io_mask_write(lower, priv_of(io)->base + addr, data, mask, desc);
    if (ret != 0)
        return KOR_ERR_PASS_ON(io->name, KOR_MSG_IO_MASK_WRITE, ret);
    KOR_LOG(io->name, OFFSET_LV, "IO_MASK_WRITE_BREAK");
    return 0;
}

static int kor_offset_wait(kor_io_device *io, u32 ms)
{
    kor_io_device *lower = lower_or_report(io);
    if (!lower)
        return KOR_ERR_NO_LOWER;
    /* A plain wait has no address, so the base plays no part. */
    int ret = kor_io_wait(lower, ms);
    if (ret != 0)
        return KOR_ERR_PASS_ON(io->name, KOR_MSG_IO_WAIT, ret);
    KOR_LOG(io->name, OFFSET_LV, "IO_WAIT_BREAK");
    return 0;
}

static int kor_offset_cond_wait(kor_io_device *io, u32 interval_ms, u32 timeout_ms, u32 addr, u32 mask,
                                u32 expected)
{
    offset_priv *p = priv_of(io);
    /* Unlike lower_or_report, this test returns the code without logging anything. */
    if (!p->lower)
        return KOR_ERR_NO_LOWER;
    return kor_io_cond_wait(p->lower, interval_ms, timeout_ms, p->base + addr, mask, expected);
}

/* The poll runs on a copy whose address is moved into the window, so the
 * caller's record keeps its own address and can be reused; only the fields
 * the poll fills are handed back. */
static int kor_offset_cond_wait_detail(kor_io_device *io, kor_cond_wait_detail *detail)
{
    offset_priv *p = priv_of(io);
    if (!p->lower)
        return KOR_ERR_NO_LOWER;
    /* The lower device is tested first, so a NULL detail on a window without one answers
       KOR_ERR_NO_LOWER, not KOR_ERR_PARAM. */
    if (!detail)
        return KOR_ERR_PARAM;
    kor_cond_wait_detail below = *detail;
    below.addr = p->base + detail->addr;
    int ret = kor_io_cond_wait_detail(p->lower, &below);
    /* Copied back before ret is looked at, so the caller gets these fields after a failed poll
       too. */
    detail->value = below.value;
    detail->count = below.count;
    detail->start = below.start;
    detail->last = below.last;
    return ret;
}

static int kor_offset_get_lock(kor_io_device *io)
{
    offset_priv *p = priv_of(io);
    /* A window over another window passes the call down again, so the lock used is that of the
       device at the bottom of the stack. */
    return p->lower ? kor_io_get_lock(p->lower) : KOR_ERR_NO_LOWER;
}

static int kor_offset_release_lock(kor_io_device *io)
{
    offset_priv *p = priv_of(io);
    return p->lower ? kor_io_release_lock(p->lower) : KOR_ERR_NO_LOWER;
}

/* Slot 0 stays empty: the window's name is the stored one. */
static const kor_io_ops offset_ops = {
    .close = kor_offset_close,
    .read = kor_offset_read,
    .continuous_read = kor_offset_continuous_read,
    .write = kor_offset_write,
    .continuous_write = kor_offset_continuous_write,
    .mask_write = kor_offset_mask_write,
    .wait = kor_offset_wait,
    .cond_wait = kor_offset_cond_wait,
    .cond_wait_detail = kor_offset_cond_wait_detail,
    .get_lock = kor_offset_get_lock,
    .release_lock = kor_offset_release_lock,
};

kor_io_device *kor_offset_driver_init(const char *name, kor_io_device *lower, u32 base)
{
    KOR_LOG_START(OFFSET_LV);
    kor_io_device *io = NULL;
    /* ret only feeds the closing log line. The caller sees a failure as NULL, which io still holds
       on both early exits. */
    int ret = 0;
    if (!name) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NAME_POINTER);
        goto out;
    }
    io = kor_alloc_io_driver((int)sizeof(offset_priv));
    if (!io) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_MEMORY_ALLOC);
        goto out;
    }
    kor_io_set_name(io, name);
    io->ops = &offset_ops;
    priv_of(io)->lower = lower;
    priv_of(io)->base = base;
    KOR_LOG(io->name, OFFSET_LV, "driver = %p", (void *)io);
out:
    KOR_LOG_END(OFFSET_LV, ret);
    return io;
}
