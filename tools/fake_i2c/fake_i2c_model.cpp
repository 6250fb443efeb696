// The register-bridge model behind the fake I2C bus, and its control API.
#include "fake_i2c.h"
#include "fake_i2c_internal.h"

#include "board_sim.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kPrefix[] = "/dev/i2c-";
constexpr uint8_t kCommand = 0x01;
constexpr uint8_t kReady = 0x02;
constexpr uint8_t kAddress = 0x10;
constexpr uint8_t kData = 0x20;
constexpr size_t kLogLimit = 200000;

struct Bus {
    std::unique_ptr<board_sim::Board> board;
    uint8_t regs[256] = {};
    uint32_t busy_count = 0;
    uint32_t busy_left = 0;
    bool board_error = false; // the last command's board access failed
    bool short_armed = false; // a block transfer is to move fewer bytes
    uint32_t short_skip = 0;
    uint8_t short_len = 0;
    int fail_open = 0;
    int fail_slave = 0;
    bool fail_armed = false;
    uint32_t fail_skip = 0;
    int fail_err = 0;
    uint32_t fail_times = 1; // transfers that fail once armed; FAKE_I2C_FAIL_FOREVER: all
    std::vector<fake_i2c_xfer> log;

    void record(const fake_i2c_xfer &x)
    {
        if (log.size() >= kLogLimit)
            log.erase(log.begin());
        log.push_back(x);
    }
};

struct Fd {
    int bus;
    int slave = -1;
};

// The shim's state is never destroyed: descriptors may still be closed by
// other libraries' destructors after this one's would have run.
struct State {
    std::mutex mu;
    std::map<int, Bus> buses;
    std::map<int, Fd> fds;
    std::mutex sleep_mu;
    std::vector<uint64_t> sleeps;
};

State &state()
{
    static State *s = new State;
    return *s;
}

std::atomic<int> open_fds{0};
std::atomic<bool> fast_sleep{false};


// Caller holds mu.
Bus &bus_(int n)
{
    Bus &b = state().buses[n];
    if (!b.board) {
        b.board = std::make_unique<board_sim::Board>();
        if (const char *env = std::getenv("FAKE_I2C_PROFILES")) {
            std::string list = env;
            size_t pos = 0;
            while (pos <= list.size()) {
                size_t comma = list.find(',', pos);
                if (comma == std::string::npos)
                    comma = list.size();
                std::string name = list.substr(pos, comma - pos);
                if (!name.empty())
                    b.board->apply(name);
                pos = comma + 1;
            }
        }
    }
    return b;
}

uint32_t get_be(const uint8_t *p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void put_be(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

int fail(int err)
{
    errno = err;
    return -1;
}

// The bridge's answer to one SMBus transfer; -errno on failure. Caller holds mu.
int bridge_transfer(Bus &b, i2c_smbus_ioctl_data &req)
{
    const bool read = req.read_write == I2C_SMBUS_READ;
    const uint8_t cmd = req.command;
    if (req.size == I2C_SMBUS_BYTE_DATA) {
        if (!req.data)
            return -EFAULT;
        if (read) {
            if (cmd == kReady) {
                if (b.board_error) {
                    b.board_error = false;
                    return -EIO;
                }
                if (b.busy_left > 0) {
                    if (b.busy_left != FAKE_I2C_ALWAYS_BUSY)
                        --b.busy_left;
                    req.data->byte = 1;
                    return 0;
                }
                req.data->byte = 0;
                return 0;
            }
            req.data->byte = b.regs[cmd];
            return 0;
        }
        b.regs[cmd] = req.data->byte;
        if (cmd == kCommand && (req.data->byte == 1 || req.data->byte == 2)) {
            uint32_t addr = get_be(&b.regs[kAddress]);
            int r;
            if (req.data->byte == 1) {
                r = b.board->write(addr, get_be(&b.regs[kData]));
            } else {
                uint32_t v = 0;
                r = b.board->read(addr, &v);
                if (r == 0)
                    put_be(&b.regs[kData], v);
            }
            b.board_error = r != 0;
            b.busy_left = b.busy_count;
        }
        return 0;
    }
    if (req.size == I2C_SMBUS_I2C_BLOCK_DATA) {
        if (!req.data)
            return -EFAULT;
        uint8_t len = req.data->block[0];
        if (len == 0 || len > I2C_SMBUS_BLOCK_MAX || cmd + len > 256)
            return -EINVAL;
        if (b.short_armed && b.short_skip-- == 0) {
            // An adapter that gives up early: success, with the bytes it
            // moved in block byte 0.
            b.short_armed = false;
            len = std::min(len, b.short_len);
            req.data->block[0] = len;
        }
        if (read)
            std::memcpy(&req.data->block[1], &b.regs[cmd], len);
        else
            std::memcpy(&b.regs[cmd], &req.data->block[1], len);
        return 0;
    }
    return -EOPNOTSUPP;
}

int smbus(int fd, Fd &f, i2c_smbus_ioctl_data *req)
{
    if (!req)
        return fail(EFAULT);
    Bus &b = bus_(f.bus);
    fake_i2c_xfer x{};
    x.kind = FAKE_I2C_SMBUS;
    x.fd = fd;
    x.slave = static_cast<uint16_t>(f.slave < 0 ? 0 : f.slave);
    x.read_write = req->read_write;
    x.command = req->command;
    x.size = req->size;
    const bool block = req->size == I2C_SMBUS_I2C_BLOCK_DATA;
    if (req->data) {
        x.len = block ? std::min<uint8_t>(req->data->block[0], 32) : 1;
        if (req->read_write == I2C_SMBUS_WRITE)
            std::memcpy(x.data, block ? &req->data->block[1] : &req->data->byte, x.len);
    }

    int r;
    if (b.fail_armed && b.fail_skip == 0) {
        if (b.fail_times != FAKE_I2C_FAIL_FOREVER && --b.fail_times == 0)
            b.fail_armed = false;
        r = -b.fail_err;
    } else if (!b.board->board_present() || f.slave != FAKE_I2C_BRIDGE_SLAVE) {
        r = -ENXIO; // nobody acknowledges the address
    } else {
        r = bridge_transfer(b, *req);
        if (r == 0 && b.fail_armed)
            --b.fail_skip;
    }
    if (r == 0 && req->read_write == I2C_SMBUS_READ && req->data) {
        std::memcpy(x.data, block ? &req->data->block[1] : &req->data->byte, x.len);
        if (!block)
            x.result = req->data->byte;
    } else {
        x.result = r;
    }
    b.record(x);
    return r == 0 ? 0 : fail(-r);
}

// Bus number of a captured path, or -1 when it names none.
int bus_of(const char *path)
{
    const char *digits = path + sizeof(kPrefix) - 1;
    if (*digits == '\0')
        return -1;
    long n = 0;
    for (const char *p = digits; *p; ++p) {
        if (*p < '0' || *p > '9' || n > 100000)
            return -1;
        n = n * 10 + (*p - '0');
    }
    return static_cast<int>(n);
}

} // namespace

extern "C" {

int fake_i2c_captures(const char *path)
{
    return path && std::strncmp(path, kPrefix, sizeof(kPrefix) - 1) == 0;
}

int fake_i2c_model_open(const char *path)
{
    int n = bus_of(path);
    if (n < 0)
        return fail(ENOENT);
    std::lock_guard lk(state().mu);
    Bus &b = bus_(n);
    fake_i2c_xfer x{};
    x.kind = FAKE_I2C_OPEN;
    if (b.fail_open) {
        x.fd = -1;
        x.result = -b.fail_open;
        b.record(x);
        return fail(b.fail_open);
    }
    // A real descriptor of its own, so descriptor numbers never collide.
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR | O_CLOEXEC));
    if (fd < 0)
        return -1;
    state().fds[fd] = Fd{n};
    open_fds.fetch_add(1);
    x.fd = fd;
    b.record(x);
    return fd;
}

int fake_i2c_model_owns(int fd)
{
    if (open_fds.load() == 0)
        return 0;
    std::lock_guard lk(state().mu);
    return state().fds.count(fd) != 0;
}

int fake_i2c_model_close(int fd)
{
    std::lock_guard lk(state().mu);
    auto it = state().fds.find(fd);
    if (it == state().fds.end())
        return fail(EBADF);
    fake_i2c_xfer x{};
    x.kind = FAKE_I2C_CLOSE;
    x.fd = fd;
    bus_(it->second.bus).record(x);
    state().fds.erase(it);
    open_fds.fetch_sub(1);
    return static_cast<int>(syscall(SYS_close, fd));
}

int fake_i2c_model_ioctl(int fd, unsigned long request, void *arg)
{
    std::lock_guard lk(state().mu);
    auto it = state().fds.find(fd);
    if (it == state().fds.end())
        return fail(EBADF);
    Fd &f = it->second;
    Bus &b = bus_(f.bus);
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
        unsigned long addr = reinterpret_cast<unsigned long>(arg);
        fake_i2c_xfer x{};
        x.kind = FAKE_I2C_SLAVE_SET;
        x.fd = fd;
        x.slave = static_cast<uint16_t>(addr);
        if (b.fail_slave || addr > 0x7F) {
            int err = b.fail_slave ? b.fail_slave : EINVAL;
            x.result = -err;
            b.record(x);
            return fail(err);
        }
        f.slave = static_cast<int>(addr);
        b.record(x);
        return 0;
    }
    case I2C_FUNCS:
        if (!arg)
            return fail(EFAULT);
        *static_cast<unsigned long *>(arg) = I2C_FUNC_I2C | I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_I2C_BLOCK;
        return 0;
    case I2C_SMBUS:
        return smbus(fd, f, static_cast<i2c_smbus_ioctl_data *>(arg));
    default:
        return fail(ENOTTY);
    }
}

int fake_i2c_model_sleep(uint64_t us)
{
    if (!fast_sleep.load())
        return 0;
    std::lock_guard lk(state().sleep_mu);
    state().sleeps.push_back(us);
    return 1;
}

} // extern "C"

EXPORT int fake_i2c_loaded(void) { return 1; }

EXPORT boardsim *fake_i2c_board(int bus)
{
    std::lock_guard lk(state().mu);
    return bus_(bus).board.get();
}

EXPORT void fake_i2c_reset(void)
{
    std::lock_guard lk(state().mu);
    state().buses.clear();
}

EXPORT void fake_i2c_set_busy(int bus, uint32_t count)
{
    std::lock_guard lk(state().mu);
    Bus &b = bus_(bus);
    b.busy_count = count;
    if (count == FAKE_I2C_ALWAYS_BUSY)
        b.busy_left = count;
    else if (b.busy_left == FAKE_I2C_ALWAYS_BUSY)
        b.busy_left = 0;
}

EXPORT void fake_i2c_fail_open(int bus, int err)
{
    std::lock_guard lk(state().mu);
    bus_(bus).fail_open = err;
}

EXPORT void fake_i2c_fail_slave(int bus, int err)
{
    std::lock_guard lk(state().mu);
    bus_(bus).fail_slave = err;
}

EXPORT void fake_i2c_fail_transfer(int bus, uint32_t skip, int err)
{
    std::lock_guard lk(state().mu);
    Bus &b = bus_(bus);
    b.fail_armed = err != 0;
    b.fail_skip = skip;
    b.fail_err = err;
    b.fail_times = 1;
}

EXPORT void fake_i2c_fail_transfers(int bus, uint32_t skip, int err, uint32_t times)
{
    std::lock_guard lk(state().mu);
    Bus &b = bus_(bus);
    b.fail_armed = err != 0 && times != 0;
    b.fail_skip = skip;
    b.fail_err = err;
    b.fail_times = times;
}

EXPORT uint8_t fake_i2c_reg(int bus, uint8_t reg)
{
    std::lock_guard lk(state().mu);
    return bus_(bus).regs[reg];
}

EXPORT size_t fake_i2c_log_size(int bus)
{
    std::lock_guard lk(state().mu);
    return bus_(bus).log.size();
}

EXPORT int fake_i2c_log_at(int bus, size_t i, fake_i2c_xfer *out)
{
    std::lock_guard lk(state().mu);
    Bus &b = bus_(bus);
    if (!out || i >= b.log.size())
        return -1;
    *out = b.log[i];
    return 0;
}

EXPORT void fake_i2c_log_clear(int bus)
{
    std::lock_guard lk(state().mu);
    bus_(bus).log.clear();
}

EXPORT void fake_i2c_short_block(int bus, uint32_t skip, uint8_t len)
{
    std::lock_guard lk(state().mu);
    Bus &b = bus_(bus);
    b.short_armed = true;
    b.short_skip = skip;
    b.short_len = len;
}

EXPORT void fake_i2c_set_fast_sleep(int on) { fast_sleep.store(on != 0); }

EXPORT size_t fake_i2c_sleep_count(void)
{
    std::lock_guard lk(state().sleep_mu);
    return state().sleeps.size();
}

EXPORT uint64_t fake_i2c_sleep_us(size_t i)
{
    std::lock_guard lk(state().sleep_mu);
    return i < state().sleeps.size() ? state().sleeps[i] : 0;
}

EXPORT void fake_i2c_sleep_clear(void)
{
    std::lock_guard lk(state().sleep_mu);
    state().sleeps.clear();
}
