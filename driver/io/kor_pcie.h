/* Register I/O over the PCIe register character device (unit "pcie").
 *
 * One read ioctl and one write ioctl per 32-bit register (sys/kor_sys_pcie.h).
 * The device keeps its path, so suspend can release the handle and resume
 * open the same path again. Reads and writes are traced at level 6 under the
 * device's name, failures included; polls write "P..." at their start and
 * "... : Last data" at their end.
 *
 * Slots: close, read, continuous_read (step 4 only), write, continuous_write
 * (step 4 only), cond_wait, cond_wait_detail, suspend, resume. The lock slots
 * are empty, so the class's default device lock serves register sequences.
 *
 * Suspend and resume take that device lock: call them without holding it.
 * An access made inside a kor_io_get_lock / kor_io_release_lock bracket is
 * therefore never left with a handle closed under it. While suspended, reads
 * and writes answer 3 (no handle). */
#ifndef KOR_PCIE_H
#define KOR_PCIE_H

#include "io/kor_io.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

#define KOR_PCIE_PATH_SIZE 4096

/* A PCIe register device named name (up to 31 characters kept) over the
 * character device at path. NULL when name or path is NULL (3), the
 * allocation fails (101), the device cannot be opened, or the device lock
 * cannot be initialised (103). */
KOR_API kor_io_device *kor_pcie_driver_init(const char *name, const char *path);

KOR_C_END

#endif /* KOR_PCIE_H */
