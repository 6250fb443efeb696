/*
 * Polls one register with the reader supplied in kind until the masked value matches, a call fails
 * or the time runs out. The comparison comes before the clock check, so a match read late still
 * counts as success. Neither io nor kind may be NULL.
 */
#include "io/kor_io_poll.h"

#include "sys/kor_sys_lib.h"
#include "sys/kor_sys_log.h"

#define POLL_LV KOR_LV_DEBUG

int kor_io_poll_run(kor_io_device *io, const kor_io_poll_kind *kind, u32 interval_ms, u32 timeout_ms, u32 addr,
                    u32 mask, u32 expected, kor_cond_wait_detail *detail)
{
    u32 local_count = 0;
    u32 *count = detail ? &detail->count : &local_count;
    u32 value = 0;
    u64 start = 0, now = 0;
    int ret;

    KOR_LOG(io->name, KOR_LV_INFO, KOR_IO_TRACE_POLL, addr, expected, mask, timeout_ms);
    KOR_LOG(io->name, POLL_LV, "%s_COND_WAIT start", kind->tag);
    ret = kor_sys_get_mtime(&start);
    if (ret != 0)
        goto out;
    if (detail)
        detail->start = detail->last = start;
    for (;;) {
        (*count)++;
        /* Keeps a zero-interval poll from spinning without pause. The count carries over in a
           reused record: starting at 7, the third read (count 10) is the first to sleep. */
        if (interval_ms == 0 && *count % 5 == 0)
            kor_sys_wait(1);
        ret = kind->read(io, addr, &value);
        if (ret != 0) {
            KOR_LOG(io->name, KOR_LV_ERR, "%s_COND_WAIT end read error (ERR_CODE:%d)", kind->tag, ret);
            goto out;
        }
        KOR_LOG(io->name, POLL_LV, kind->value_format, addr, value);
        if (detail)
            detail->value = value;
        if ((value & mask) == expected) {
            KOR_LOG(io->name, POLL_LV, "%s_COND_WAIT end expected", kind->tag);
            goto out;
        }
        ret = kor_sys_get_mtime(&now);
        if (ret != 0)
            goto out;
        if (detail)
            detail->last = now;
        if (kor_sys_diff_time(start, now) > timeout_ms) {
            KOR_LOG(io->name, POLL_LV, "%s", kor_err_msg_text(kind->timeout_msg));
            ret = KOR_ERR_TIMEOUT;
            goto out;
        }
        if (interval_ms != 0)
            kor_sys_wait(interval_ms);
    }
out:
    /* Shows value 0 when the clock fails before the first read. */
    KOR_LOG(io->name, KOR_LV_INFO, KOR_IO_TRACE_POLL_END, addr, value);
    return ret;
}
