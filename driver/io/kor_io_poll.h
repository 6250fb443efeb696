/* Register poll loop shared by the drivers that poll by reading themselves
 * (PCIe device, serial board monitor). Internal to the driver library.
 *
 * The loop: trace "P<addr> <expected> <mask> <timeout>;" at level 6 and
 * "<TAG>_COND_WAIT start"; then read, compare, check the time-out, sleep the
 * interval, until (value & mask) == expected (0), a read fails (its code,
 * "<TAG>_COND_WAIT end read error" at level 3) or more than timeout_ms have
 * passed (1005, "<TAG>_COND_WAIT end timeout" at level 7). With interval 0
 * every fifth read is preceded by a 1 ms sleep. Whatever ends the poll, its
 * last line is the trace "R<addr>; // value=<last> : Last data" at level 6. */
#ifndef KOR_IO_POLL_H
#define KOR_IO_POLL_H

#include "io/kor_io.h"
#include "sys/kor_err.h"

KOR_C_BEGIN

typedef struct kor_io_poll_kind {
    const char *tag; /* "PCIE", "SERIAL": prefix of the poll's own messages */
    /* One register read of the driver, without trace line. */
    int (*read)(kor_io_device *io, u32 addr, u32 *value);
    /* Format of the level-7 line after each read (address, value). */
    const char *value_format;
    enum kor_err_msg timeout_msg;
} kor_io_poll_kind;

/* detail NULL: the plain poll. Otherwise the record's counter counts the
 * reads (never reset here), and the start time, the latest check time and
 * the raw value read are stored in it. */
int kor_io_poll_run(kor_io_device *io, const kor_io_poll_kind *kind, u32 interval_ms, u32 timeout_ms, u32 addr,
                    u32 mask, u32 expected, kor_cond_wait_detail *detail);

KOR_C_END

#endif /* KOR_IO_POLL_H */
