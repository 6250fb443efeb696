/*
 * Fake I2C bus for tests: a shared library loaded with LD_PRELOAD.
 *
 * It captures every open of a path beginning "/dev/i2c-" (a real bus is
 * never touched; a path without a bus number fails with ENOENT) and answers
 * the I2C_SLAVE, I2C_SLAVE_FORCE, I2C_FUNCS, I2C_RDWR and I2C_SMBUS ioctls
 * of such descriptors as the kernel's I2C character device does over an
 * adapter of plain I2C messages: I2C_RDWR runs the messages, every SMBus
 * transfer is emulated over messages the way the kernel does it, with the
 * kernel's errno values; I2C_FUNCS reports exactly that (I2C, and the SMBus
 * emulation less PEC: no SMBus block read or block process call, no 10-bit
 * addresses, no protocol mangling). Behind it sits a model of the board's
 * register bridge at slave 0x6A, a register-pointer device (a write
 * message's first byte sets the pointer, each byte moves it on by one):
 * address bytes 0x10-0x13 and data bytes 0x20-0x23 (most significant byte
 * first), command 0x01 (1 = write the board register, 2 = read it), ready
 * 0x02 (0 = done). Bus N is backed by
 * its own board simulator (boardsim.h), created on first use with the
 * profiles named in the environment variable FAKE_I2C_PROFILES
 * (comma separated, applied in that order; unset = a bare RAM board). A
 * board the adapter brings up to ready on its own, received signal and lane
 * levels included:
 *
 *     FAKE_I2C_PROFILES=instant,board,cfp2aco,cfp2aco_values,dsp,dsp_meas,line
 *
 * and with ",quelix" added, one whose module vendor the plug-in serves.
 *
 * A board access that fails makes the next read of the ready register fail
 * with EIO; an absent board answers every transfer with ENXIO; another
 * slave address than 0x6A gets ENXIO.
 *
 * Tests reach the functions below through dlsym (fake_i2c_control.hpp does
 * it), so a test binary never links the shim and runs without it too.
 */
#ifndef FAKE_I2C_H
#define FAKE_I2C_H

#include <stddef.h>
#include <stdint.h>

#include "boardsim.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_I2C_BRIDGE_SLAVE 0x6A
/* Busy count of a bridge whose ready register never reads 0. */
#define FAKE_I2C_ALWAYS_BUSY 0xFFFFFFFFu

enum fake_i2c_kind {
    FAKE_I2C_OPEN = 1,
    FAKE_I2C_SLAVE_SET = 2,
    FAKE_I2C_SMBUS = 3,
    FAKE_I2C_CLOSE = 4,
    FAKE_I2C_RDWR = 5, /* one message of an I2C_RDWR transfer */
};

/* One entry of a bus's transfer log. An I2C_RDWR transfer logs one RDWR
 * entry per message it ran, or a single one when it was refused before its
 * first message. */
typedef struct fake_i2c_xfer {
    int kind;           /* enum fake_i2c_kind */
    int fd;
    int result;         /* 0 (the byte or word read for a byte or word read), or -errno */
    uint16_t slave;     /* SLAVE_SET: the address asked for; SMBUS: the bound one; RDWR: the message's */
    uint8_t read_write; /* SMBUS, RDWR: 0 write, 1 read */
    uint8_t command;    /* SMBUS: the command byte; RDWR: the first bridge register of the message */
    uint32_t size;      /* SMBUS: the transaction type (I2C_SMBUS_BYTE_DATA, ...); RDWR: the message's flags */
    uint8_t len;        /* payload bytes (a write message's register pointer byte not counted) */
    uint8_t data[32];   /* payload written, or read back on success */
} fake_i2c_xfer;

/* 1: the shim is loaded. */
int fake_i2c_loaded(void);

/* The board behind /dev/i2c-<bus>; created on first use. */
boardsim *fake_i2c_board(int bus);
/* Forgets every bus (boards, logs, settings); open descriptors stay open and
 * meet fresh buses. Board pointers handed out before become invalid. */
void fake_i2c_reset(void);

/* Reads of the ready register that answer busy after each command. */
void fake_i2c_set_busy(int bus, uint32_t count);
/* Opens of the bus fail with err (0: they succeed again). */
void fake_i2c_fail_open(int bus, int err);
/* I2C_SLAVE on the bus fails with err (0: it succeeds again). */
void fake_i2c_fail_slave(int bus, int err);
/* After `skip` more successful transfers (I2C_SMBUS or I2C_RDWR ioctls), the
 * next one fails with err, once, before any of its messages. */
void fake_i2c_fail_transfer(int bus, uint32_t skip, int err);
/* The same for `times` transfers in a row (FAKE_I2C_FAIL_FOREVER: every one
 * from there on); times 0 or err 0 disarms it. */
#define FAKE_I2C_FAIL_FOREVER 0xFFFFFFFFu
void fake_i2c_fail_transfers(int bus, uint32_t skip, int err, uint32_t times);

/* Bridge register byte (no side effects). */
uint8_t fake_i2c_reg(int bus, uint8_t reg);

size_t fake_i2c_log_size(int bus);
int fake_i2c_log_at(int bus, size_t i, fake_i2c_xfer *out);
void fake_i2c_log_clear(int bus);

/* After `skip` more block transfers on the bus, the next one moves at most
 * len bytes (0: none) and answers success with that count in block byte 0,
 * once. Bridge registers beyond the count keep what they held. */
void fake_i2c_short_block(int bus, uint32_t skip, uint8_t len);

/* Fast sleep: while on, relative sleeps of the whole process (usleep,
 * nanosleep, relative clock_nanosleep) return at once and are recorded in
 * microseconds. */
void fake_i2c_set_fast_sleep(int on);
size_t fake_i2c_sleep_count(void);
uint64_t fake_i2c_sleep_us(size_t i);
void fake_i2c_sleep_clear(void);

#ifdef __cplusplus
}
#endif

#endif /* FAKE_I2C_H */
