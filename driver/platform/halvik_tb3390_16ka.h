/* The white-box platform halvik_tb3390_16ka: a chassis of up to eight
 * boards, each with a tarnwave-200 DSP, a CFP2-ACO line module and two
 * QSFP28 client modules behind the board's register space.
 *
 * Configuration record (built by the caller; byte positions fixed):
 *   byte 0          board count, 0 to 8
 *   bytes 1-7       not read
 *   8 + 528 * i     board record i, for i = 0 to count - 1:
 *     bytes 6-261     I2C device path, zero-terminated (read within its
 *                     256 bytes); empty: the board's registers are reached
 *                     through callbacks given later with
 *                     halvik_tb3390_16ka_platform_set_io_ops
 *     bytes 262-517   PCIe device path, zero-terminated (likewise); when it
 *                     is not empty and differs from the I2C path, the DSP's
 *                     main accesses go through a PCIe device at 0xD0000000
 *
 * Per board i the platform builds, by name: the base register device
 * "io_serial<i>" (the I2C bridge, or a callback device), "io_pcie<i>" and
 * "io_offset_pcie<i>" (PCIe only), the DSP "dsp<i>" (firmware and macro
 * boot always through the base device), the windows "io_offset_cfp<i>"
 * (0x40000000), "io_offset_qsfp1_<i>" (0x60000000), "io_offset_qsfp2_<i>"
 * (0x60010000) with "cfp2aco<i>", "qsfp28_1_<i>", "qsfp28_2_<i>" on them,
 * the utility "dsp_utility<i>" and the reference board "KOR-PIU<i>".
 *
 * The platform never powers a board up: callers run the board and DSP
 * operations on the objects the getters hand out. Its mutex serialises the
 * getters; slots 6 and 7 (suspend_io, resume_io) are empty. */
#ifndef HALVIK_TB3390_16KA_H
#define HALVIK_TB3390_16KA_H

#include "io/kor_generic.h"
#include "platform/platform.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

#define HALVIK_TB3390_16KA_BOARDS_MAX 8
#define HALVIK_TB3390_16KA_CONFIG_BOARDS 8        /* offset of board record 0 */
#define HALVIK_TB3390_16KA_CONFIG_BOARD_SIZE 528  /* bytes per board record */
#define HALVIK_TB3390_16KA_CONFIG_I2C_PATH 6      /* in the board record */
#define HALVIK_TB3390_16KA_CONFIG_PCIE_PATH 262   /* in the board record */
#define HALVIK_TB3390_16KA_CONFIG_PATH_SIZE 256
/* Bytes of a configuration record for count boards. */
#define HALVIK_TB3390_16KA_CONFIG_SIZE(count) \
    (HALVIK_TB3390_16KA_CONFIG_BOARDS + HALVIK_TB3390_16KA_CONFIG_BOARD_SIZE * (count))

KOR_API extern const kor_platform_ops halvik_tb3390_16ka_platform_ops;

/* A platform named name (up to 31 characters kept) with the driver stack of
 * every board in config, or NULL: name or config NULL (3), a board count
 * above 8 (3), an allocation (101) or mutex (103) failure, or any object of
 * a board that cannot be made (9, "Initialize error"). A failed creation
 * closes everything it made. */
KOR_API kor_platform_device *halvik_tb3390_16ka_platform_init(const char *name, const u8 *config);

/* Installs handle and a copy of *callbacks in board's callback base device:
 * 0; 3 for a NULL or foreign platform, a board index at or above the board
 * count ("board index is invalid"), NULL callbacks, or a board whose base
 * device is the I2C bridge (it takes no callbacks). */
KOR_API int halvik_tb3390_16ka_platform_set_io_ops(kor_platform_device *platform, u32 board, u64 handle,
                                                   const kor_generic_io_callbacks *callbacks);

KOR_C_END

#endif /* HALVIK_TB3390_16KA_H */
