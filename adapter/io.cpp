#include "adapter/io.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

extern "C" {
#include <i2c/smbus.h>
}

#include "framework/logger.h"

namespace tai::kor {

namespace {

// strerror_r comes in two forms; either way the text is thread-safe.
[[maybe_unused]] const char* error_text(int result, const char* buf) { return result == 0 ? buf : "Unknown error"; }
// Overload resolution on the return type of strerror_r picks the matching form, so one of the two
// stays unused on a given platform.
[[maybe_unused]] const char* error_text(const char* result, const char*) { return result; }

std::string errno_text(int err) {
    char buf[128] = {};
    return error_text(strerror_r(err, buf, sizeof buf), buf);
}

i2c_bridge* bridge_of(void* context) { return static_cast<i2c_bridge*>(context); }

// Every failed transfer of a transaction shows as one ERROR line, whichever
// transfer it was.
void log_transfer_failure(const std::string& why) {
    TAI_ERROR("Accessing I2C Read/Write failed! Error is: %s", why);
}

// The bridge takes the most significant byte first, whatever the host's byte order: 0x30090000
// goes out as 30 09 00 00.
void put_be(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

uint32_t get_be(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The command byte that starts a transaction: the byte write's result.
int command_byte(int fd, uint8_t command) {
    const int ret = i2c_smbus_write_byte_data(fd, I2C_COMMAND_ADDRESS, command);
    if (ret < 0) {
        log_transfer_failure(errno_text(errno));
    }
    return ret;
}

// Write transaction; the caller holds the bridge's lock.
int write_locked(int fd, uint32_t address, uint32_t value) {
    // Bytes 4-15 land in the unused bridge registers 0x14-0x1F.
    unsigned char block[20] = {};
    put_be(&block[0], address);
    put_be(&block[16], value);
    int ret = i2c_rdwr_block(fd, I2C_ADDRESS_ADDRESS, I2C_SMBUS_WRITE, sizeof block, block);
    if (ret < 0) {
        return ret;
    }
    ret = command_byte(fd, 1);
    if (ret < 0) {
        return ret;
    }
    return _sys_i2c_wait_ready(fd);
}

// Read transaction; the caller holds the bridge's lock.
int read_locked(int fd, uint32_t address, uint32_t* value) {
    unsigned char block[4];
    put_be(block, address);
    int ret = i2c_rdwr_block(fd, I2C_ADDRESS_ADDRESS, I2C_SMBUS_WRITE, sizeof block, block);
    if (ret < 0) {
        return ret;
    }
    ret = command_byte(fd, 2);
    if (ret < 0) {
        return ret;
    }
    if (_sys_i2c_wait_ready(fd) != 0) {
        return -1;
    }
    unsigned char data[4];
    ret = i2c_rdwr_block(fd, I2C_DATA_ADDRESS, I2C_SMBUS_READ, sizeof data, data);
    if (ret < 0) {
        return ret;
    }
    *value = get_be(data);
    return 0;
}

// Thunks between the driver's u64 handle and the void* functions. They are
// called from the driver library's C code, which no exception may cross (it
// would skip the driver's unlocks, or end the host's process): anything
// thrown below, a host log callback that throws included, is a failed access.
void* context_of(u64 handle) { return reinterpret_cast<void*>(static_cast<uintptr_t>(handle)); }

template <typename F>
int no_throw(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return -1;
    }
}

int bridge_read_thunk(u64 handle, u32 addr, u32* value) {
    return no_throw([&] { return i2c_read(context_of(handle), addr, value); });
}
int bridge_write_thunk(u64 handle, u32 addr, u32 value) {
    return no_throw([&] { return i2c_write(context_of(handle), addr, value); });
}
void bridge_close_thunk(u64 handle) {
    // The driver's close callback returns nothing, so the result is dropped here.
    no_throw([&] { return i2c_close(context_of(handle)); });
}
int bridge_wait_thunk(u64 handle, u32 ms) {
    return no_throw([&] { return i2c_wait(context_of(handle), ms); });
}

const tai_module_io_handler_t* handler_of(u64 handle) {
    return reinterpret_cast<const tai_module_io_handler_t*>(static_cast<uintptr_t>(handle));
}
int host_read_thunk(u64 handle, u32 addr, u32* value) {
    const tai_module_io_handler_t* h = handler_of(handle);
    // The handle is the address of the host's handler table, which must therefore stay alive as
    // long as the driver can call. A table without a read function makes each read fail.
    return no_throw([&] { return h->read != nullptr ? h->read(h->context, addr, value) : -1; });
}
int host_write_thunk(u64 handle, u32 addr, u32 value) {
    const tai_module_io_handler_t* h = handler_of(handle);
    return no_throw([&] { return h->write != nullptr ? h->write(h->context, addr, value) : -1; });
}
void host_close_thunk(u64 handle) {
    const tai_module_io_handler_t* h = handler_of(handle);
    no_throw([&] { return h->close != nullptr ? h->close(h->context) : 0; });
}

} // namespace

int i2c_open(const char* path, uint32_t slave) {
    if (path == nullptr) {
        TAI_ERROR("failed to open %s", "");
        return -1;
    }
    // Each failure line is followed by the system's reason, so that a
    // missing device, a permission problem and a slave address in use read
    // differently.
    int fd = ::open(path, O_RDWR);
    if (fd < 0) {
        const int err = errno;
        TAI_ERROR("failed to open %s", path);
        TAI_ERROR("%s: %s", path, errno_text(err));
        return fd;
    }
    int ret = ::ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(slave));
    if (ret < 0) {
        const int err = errno;
        TAI_ERROR("failed to ioctl %s", path);
        TAI_ERROR("%s: %s", path, errno_text(err));
        ::close(fd);
        return ret;
    }
    return fd;
}

int i2c_read(void* context, uint32_t address, uint32_t* value) {
    i2c_bridge* b = bridge_of(context);
    // This test without the lock lets a caller fail at once during a removal instead of queueing
    // behind a running transaction.
    if (b == nullptr || value == nullptr || b->interrupted.load()) {
        return -1;
    }
    std::lock_guard lock(b->mutex);
    // A removal may have begun while this transaction waited for its turn
    // behind another one's ready wait; i2c_close releases the descriptor
    // under the lock, so it is tested here too.
    if (b->interrupted.load() || !b->fd.valid()) {
        return -1;
    }
    return read_locked(b->fd.get(), address, value);
}

int i2c_write(void* context, uint32_t address, uint32_t value) {
    i2c_bridge* b = bridge_of(context);
    if (b == nullptr || b->interrupted.load()) {
        return -1;
    }
    std::lock_guard lock(b->mutex);
    if (b->interrupted.load() || !b->fd.valid()) {
        return -1;
    }
    return write_locked(b->fd.get(), address, value);
}

// Sleeps without touching the bridge or its lock, so other threads can use the bus meanwhile.
int i2c_wait(void*, uint32_t ms) {
    if (ms == 0) {
        return 0;
    }
    // The nanosecond part must stay below one second, hence the split: 1500 ms is 1 s and
    // 500,000,000 ns.
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec rem{};
    // A signal cuts the sleep short; the loop resumes with the time left, so the full wait is
    // kept.
    while (::nanosleep(&req, &rem) != 0 && errno == EINTR) {
        req = rem;
    }
    return 0;
}

int i2c_close(void* context) {
    i2c_bridge* b = bridge_of(context);
    if (b == nullptr) {
        return -1;
    }
    // Taking the lock lets a running transaction finish first. Otherwise its descriptor number
    // could be closed, and even reused for another file, between two of its transfers.
    std::lock_guard lock(b->mutex);
    return ::close(b->fd.release());
}

int i2c_rdwr_block(int fd, uint8_t command, uint8_t read_write, uint8_t length, unsigned char* buffer) {
    if (buffer == nullptr || length > I2C_SMBUS_BLOCK_MAX) {
        TAI_ERROR("Accessing I2C Read/Write failed! Error is: %s", errno_text(EINVAL));
        return -1;
    }
    i2c_smbus_data data{};
    data.block[0] = length;
    if (read_write == I2C_SMBUS_WRITE) {
        std::memcpy(&data.block[1], buffer, length);
    }
    i2c_smbus_ioctl_data args{};
    args.read_write = read_write;
    args.command = command;
    args.size = I2C_SMBUS_I2C_BLOCK_DATA;
    args.data = &data;
    int ret = ::ioctl(fd, I2C_SMBUS, &args);
    if (ret < 0) {
        int err = errno;
        log_transfer_failure(errno_text(err));
        return ret;
    }
    // The adapter answers the bytes it moved in block byte 0: anything but
    // the whole block is a failed transfer (a short read would leave stale
    // bytes in the value).
    if (data.block[0] != length) {
        log_transfer_failure("block of " + std::to_string(data.block[0]) + " bytes, not " + std::to_string(length));
        return -1;
    }
    if (read_write == I2C_SMBUS_READ) {
        std::memcpy(buffer, &data.block[1], length);
    }
    return ret;
}

int _sys_i2c_wait_ready(int fd) {
    int busy = 0;
    for (;;) {
        int ready = i2c_smbus_read_byte_data(fd, I2C_READY_ADDRESS);
        if (ready < 0) {
            // The bridge reports a failed board access by failing this read.
            log_transfer_failure(errno_text(errno));
            return ready;
        }
        if (ready == 0) {
            if (busy > 0) {
                TAI_DEBUG("I2C handling required several iteration: %d", busy);
            }
            return 0;
        }
        ::usleep(I2C_READY_SLEEP_US);
        if (++busy == I2C_READY_POLLS) {
            TAI_DEBUG("I2C wait timeout");
            log_transfer_failure(errno_text(ETIMEDOUT));
            return -1;
        }
    }
}

// The handle registered with this table must be the address of an i2c_bridge, as the thunks cast
// it back to one.
kor_generic_io_callbacks bridge_callbacks() {
    kor_generic_io_callbacks cb{};
    cb.read = bridge_read_thunk;
    cb.write = bridge_write_thunk;
    cb.close = bridge_close_thunk;
    cb.cond_wait = nullptr;
    cb.wait = bridge_wait_thunk;
    return cb;
}

kor_generic_io_callbacks host_handler_callbacks() {
    // The braces set every callback to null, so the wait entries not assigned below stay null.
    kor_generic_io_callbacks cb{};
    cb.read = host_read_thunk;
    cb.write = host_write_thunk;
    cb.close = host_close_thunk;
    return cb;
}

} // namespace tai::kor
