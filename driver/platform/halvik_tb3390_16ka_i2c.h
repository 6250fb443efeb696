/* The white-box platform's I2C register-bridge device: a register I/O
 * device that reaches a board's 32-bit registers through the board's I2C
 * register bridge with SMBus byte transfers. Internal to the platform.
 *
 * Bridge protocol (slave 0x6A): the target address goes to bridge registers
 * 0x10-0x13 and the data to 0x20-0x23, most significant byte at the lowest
 * register; command register 0x01 (1 = write, 2 = read); ready register
 * 0x02 (0 = done). A write is eight byte writes, the command and the ready
 * wait; a read four byte writes, the command, the ready wait and four byte
 * reads. The ready wait sleeps 100 ms after each busy read, for at most
 * 50000 reads (about 83 minutes).
 *
 * Slots: close, read, continuous_read, write, continuous_write, mask_write;
 * the class supplies wait, the default poll and the device lock. Each
 * register transaction holds the bridge's transaction mutex from its first
 * transfer to its last (a masked write holds it across its read and its
 * write), so concurrent callers never interleave address or data bytes.
 * Codes: 1008 for a failed write, 1009 for a failed read, 3 for a NULL
 * buffer. Each successful access is traced at level 7 under the device's
 * name as "I2C_WRITE addr=%08X data=%08X %s" / "I2C_READ ...". */
#ifndef HALVIK_TB3390_16KA_I2C_H
#define HALVIK_TB3390_16KA_I2C_H

#include "io/kor_io.h"
#include "sys/kor_sys_def.h"

KOR_C_BEGIN

#define HALVIK_I2C_SLAVE 0x6A
#define HALVIK_I2C_REG_COMMAND 0x01
#define HALVIK_I2C_REG_READY 0x02
#define HALVIK_I2C_REG_ADDRESS 0x10 /* 0x10-0x13 */
#define HALVIK_I2C_REG_DATA 0x20    /* 0x20-0x23 */
#define HALVIK_I2C_CMD_WRITE 1
#define HALVIK_I2C_CMD_READ 2
#define HALVIK_I2C_READY_READS 50000u
#define HALVIK_I2C_READY_SLEEP_MS 100u

/* A bridge device named name (up to 31 characters kept) on the I2C
 * character device at path. NULL when the allocation fails (101), the path
 * cannot be opened or the slave address cannot be bound (both printed on
 * standard output), or a lock cannot be initialised (103). */
kor_io_device *halvik_i2c_driver_init(const char *name, const char *path);

/* True when io is a bridge device. */
bool halvik_i2c_is_bridge(const kor_io_device *io);

KOR_C_END

#endif /* HALVIK_TB3390_16KA_I2C_H */
