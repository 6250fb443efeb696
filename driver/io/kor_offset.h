/* Address window over another register I/O device (unit "offset").
 *
 * Adds a fixed base to every register address (unsigned 32-bit, wrapping)
 * and forwards the operation to the device below. The window never owns
 * that device: close the window first, the device below after it. The lock
 * slots forward too, so every window on one device shares its lock. */
#ifndef KOR_OFFSET_H
#define KOR_OFFSET_H

#include "io/kor_io.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

/* Windows the system uses. */
#define KOR_OFFSET_CFP2ACO_BASE 0x40000000u
#define KOR_OFFSET_QSFP28_0_BASE 0x60000000u
#define KOR_OFFSET_QSFP28_1_BASE 0x60010000u
#define KOR_OFFSET_DSP_PCIE_BASE 0xD0000000u

/* A window named name (up to 31 characters kept) at base over lower. NULL
 * when name is NULL (3) or the allocation fails (101). lower is not tested:
 * a window without one answers 1003. */
KOR_API kor_io_device *kor_offset_driver_init(const char *name, kor_io_device *lower, u32 base);

KOR_C_END

#endif /* KOR_OFFSET_H */
