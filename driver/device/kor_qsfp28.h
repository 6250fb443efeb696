/* QSFP28 client module driver (unit "qsfp28"): a locked register
 * pass-through over a register I/O device, normally one of the board's
 * windows at 0x60000000 and 0x60010000. The device below is not owned. */
#ifndef KOR_QSFP28_H
#define KOR_QSFP28_H

#include "device/kor_client.h"
#include "io/kor_io.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* A client device named name (up to 31 characters kept) over io, or NULL:
 * name NULL (3), allocation (101), mutex (103). io is not tested. */
KOR_API kor_client_device *kor_qsfp28_driver_init(const char *name, kor_io_device *io);

/* Installs a new device below; *old (when old is given) gets the previous
 * one. 0; 3 for a NULL or non-QSFP28 client or a NULL io; 103. */
KOR_API int kor_qsfp28_driver_io_chg(kor_client_device *client, kor_io_device *io, kor_io_device **old);

KOR_C_END

#endif /* KOR_QSFP28_H */
