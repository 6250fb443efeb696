// Built-in access to a board's I2C register bridge.
//
// The bridge (I2C slave 0x6A) tunnels 32-bit register reads and writes into
// the board's register space: the address goes to bridge registers
// 0x10-0x13 and the data to 0x20-0x23 (most significant byte first), a
// command byte at 0x01 (1 write, 2 read) starts the transaction, and the
// ready register 0x02 reads 0 once it is done. One transaction holds the
// context's lock from its first transfer to its last, the ready wait of up
// to about 10 s included, so transactions on one bridge never interleave.
// The lock goes to its waiters in arrival order: the state machine's
// back-to-back transactions cannot keep a host's one read waiting.
//
// The hardware layer hands the register I/O driver over caller callbacks
// the bridge functions through bridge_callbacks(), and a host's I/O handler
// through host_handler_callbacks(): the driver's u64 handle reaches the
// void* functions only through thunks.
#pragma once

#include <tai.h>

#include <atomic>
#include <cstdint>

#include "framework/fd.h"
#include "framework/ticket_lock.h"
#include "io/kor_generic.h"

namespace tai::kor {

inline constexpr uint32_t I2C_BRIDGE_SLAVE = 0x6A;
inline constexpr uint8_t I2C_COMMAND_ADDRESS = 0x01; // 1 = register write, 2 = register read
inline constexpr uint8_t I2C_READY_ADDRESS = 0x02;   // 0 = idle, anything else busy
inline constexpr uint8_t I2C_ADDRESS_ADDRESS = 0x10; // 32-bit target address, MSB first
inline constexpr uint8_t I2C_DATA_ADDRESS = 0x20;    // 32-bit data, MSB first
inline constexpr int I2C_READY_POLLS = 100;          // busy reads before giving up
inline constexpr unsigned I2C_READY_SLEEP_US = 100000;

// Bridge access context, one per hardware layer; its address is the handle
// of the register I/O device over it.
struct i2c_bridge {
    framework::unique_fd fd;           // the opened I2C device; invalid when the open failed
    std::atomic<bool> interrupted{false}; // set while a network interface is being removed
    framework::ticket_lock mutex;      // held for one whole register transaction, taken in turn
};

// Opens path read-write and binds the slave address: the descriptor, or a
// negative value after "failed to open %s" / "failed to ioctl %s", each
// followed by a line "PATH: " and the system's error text.
int i2c_open(const char* path, uint32_t slave);

// One register read / write through the bridge whose i2c_bridge is context:
// 0, or negative. *value is written only after the final block read.
int i2c_read(void* context, uint32_t address, uint32_t* value);
int i2c_write(void* context, uint32_t address, uint32_t value);
// Sleeps ms milliseconds (a signal does not shorten it); always 0.
int i2c_wait(void* context, uint32_t ms);
// Closes the bridge's descriptor: the close's result.
int i2c_close(void* context);

// One I2C block transfer of length bytes at command through the I2C_SMBUS
// ioctl (read_write 0 write, 1 read): the ioctl's result; a failure is
// logged with the system's error text. A transfer whose answered count
// (block byte 0) is not length is a failure too (-1, nothing copied out).
int i2c_rdwr_block(int fd, uint8_t command, uint8_t read_write, uint8_t length, unsigned char* buffer);
// Polls the ready register: 0, -1 after I2C_READY_POLLS busy reads, or the
// failing read's negative value (the bridge's answer to a failed board
// access). Both failures are logged as a failed transfer.
int _sys_i2c_wait_ready(int fd);

// The callback set of the register I/O driver over a bridge: read, write,
// close and wait; no cond_wait, so the driver polls by repeated reads.
kor_generic_io_callbacks bridge_callbacks();
inline u64 bridge_handle(i2c_bridge& bridge) { return static_cast<u64>(reinterpret_cast<uintptr_t>(&bridge)); }

// The callback set over a host's I/O handler: read, write and close of the
// record, no cond_wait and no wait. The record must outlive the device.
kor_generic_io_callbacks host_handler_callbacks();
inline u64 host_handler_handle(const tai_module_io_handler_t& handler) {
    return static_cast<u64>(reinterpret_cast<uintptr_t>(&handler));
}

} // namespace tai::kor
