// The register-bridge model behind the fake I2C bus, and its control API.
#include "fake_i2c.h"
#include "fake_i2c_internal.h"

#include "board_sim.hpp"

#include <algorithm>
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

// Answers I2C calls from one State, which maps descriptors to bus numbers and bus numbers to a
// board with its bridge registers. An open adds a descriptor, I2C_SLAVE binds an address to it,
// and smbus() then applies injected failures and presence before bridge_transfer() moves bytes or
// starts a board access. The control functions change and read the same Bus fields under the same
// mutex, so a setting acts on the calls that follow it. Recorded sleeps have a mutex of their own.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kPrefix[] = "/dev/i2c-";
constexpr uint8_t kCommand = 0x01;
constexpr uint8_t kReady = 0x02;
constexpr uint8_t kAddress = 0x10;
constexpr uint8_t kData = 0x20;
// At this size each new entry pushes out the oldest, so log indexes shift and the size stops
// growing.
constexpr size_t kLogLimit = 200000;

struct Bus {
    std::unique_ptr<board_sim::Board> board;
    uint8_t regs[256] = {};
    uint8_t pointer = 0; // the bridge's register pointer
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
    // No address bound yet: transfers get ENXIO and are logged with slave 0.
    int slave = -1;
};

// The shim's state is never destroyed: descriptors may still be closed by
// other libraries' destructors after this one's would have run.
struct State {
    // Guards buses and fds with everything inside them. No function here holds it together with
    // sleep_mu.
    std::mutex mu;
    std::map<int, Bus> buses;
    std::map<int, Fd> fds;
    std::mutex sleep_mu;
    std::vector<uint64_t> sleeps;
};

State &state()
{
    // Built on first use, so a hook that runs before this library's own initialisers still finds
    // it.
    static State *s = new State;
    return *s;
}

// Both atomics are read without a lock, which keeps the hooks cheap for calls that have nothing to
// do with the fake bus.
std::atomic<int> open_fds{0};
std::atomic<bool> fast_sleep{false};


// Caller holds mu.
Bus &bus_(int n)
{
    // Creates the bus when it is new. Map nodes do not move, so the reference survives the adding
    // of other buses but not a reset.
    Bus &b = state().buses[n];
    if (!b.board) {
        b.board = std::make_unique<board_sim::Board>();
        if (const char *env = std::getenv("FAKE_I2C_PROFILES")) {
            std::string list = env;
            size_t pos = 0;
            // For "a,b" pos goes 0, 2, 4 and the names are "a" and "b". After a trailing comma pos
            // equals the size, where substr gives an empty name, which is skipped.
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
    // The bytes are widened before the shift; as plain int, a first byte of 0x80 or more would
    // overflow at << 24.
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

// What the bus implements: plain I2C messages (I2C_RDWR) and, over them, the
// SMBus transfers the kernel emulates for such an adapter, less PEC. Neither
// a message that carries its length (I2C_M_RECV_LEN, so no SMBus block read
// or block process call), nor 10-bit addresses, nor protocol mangling.
constexpr unsigned long kFuncs = I2C_FUNC_I2C | (I2C_FUNC_SMBUS_EMUL & ~I2C_FUNC_SMBUS_PEC);
constexpr uint32_t kMaxMessages = I2C_RDWR_IOCTL_MAX_MSGS; // the kernel's limit per I2C_RDWR
constexpr uint32_t kMaxMessageLen = 8192;                  // the kernel's limit per message

// One message on the wire, after the character device's checks.
struct Msg {
    uint16_t addr;
    bool read;
    uint8_t *buf;
    uint16_t len;
};

// The bridge's registers as the bus sees them, one byte at a time. The ready
// register answers the last command's state; a write of 1 or 2 to the
// command register runs the board access. Caller holds mu.
int read_reg(Bus &b, uint8_t reg, uint8_t &out)
{
    if (reg != kReady) {
        out = b.regs[reg];
        return 0;
    }
    if (b.board_error) {
        b.board_error = false;
        return -EIO;
    }
    if (b.busy_left > 0) {
        if (b.busy_left != FAKE_I2C_ALWAYS_BUSY)
            --b.busy_left;
        out = 1;
        return 0;
    }
    out = 0;
    return 0;
}

void write_reg(Bus &b, uint8_t reg, uint8_t value)
{
    b.regs[reg] = value;
    if (reg != kCommand || (value != 1 && value != 2))
        return;
    uint32_t addr = get_be(&b.regs[kAddress]);
    int r;
    if (value == 1) {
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

// One message to the bridge, a register-pointer device: a write's first byte
// sets the pointer and the bytes after it go to the registers from there, a
// read reads from the pointer; the pointer moves on by one per byte and
// wraps at 0xFF. A message of no bytes only addresses the slave (SMBus
// quick). -errno on failure: ENXIO when nobody acknowledges the address.
int bridge_message(Bus &b, const Msg &m)
{
    if (!b.board->board_present() || m.addr != FAKE_I2C_BRIDGE_SLAVE)
        return -ENXIO;
    if (m.read) {
        for (uint16_t i = 0; i < m.len; ++i)
            if (int r = read_reg(b, b.pointer++, m.buf[i]); r != 0)
                return r;
        return 0;
    }
    if (m.len == 0)
        return 0;
    b.pointer = m.buf[0];
    for (uint16_t i = 1; i < m.len; ++i)
        write_reg(b, b.pointer++, m.buf[i]);
    return 0;
}

// The armed transfer fault of the bus for this transfer (-err), or 0.
int injected_fault(Bus &b)
{
    if (!b.fail_armed || b.fail_skip != 0)
        return 0;
    if (b.fail_times != FAKE_I2C_FAIL_FOREVER && --b.fail_times == 0)
        b.fail_armed = false;
    return -b.fail_err;
}

void count_success(Bus &b)
{
    if (b.fail_armed)
        --b.fail_skip;
}

// An SMBus transfer as the kernel emulates it over I2C messages (a write
// message with the command byte, then for reads a read message).
int smbus_emulated(Bus &b, uint16_t addr, uint8_t read_write, uint8_t command, uint32_t size,
                   i2c_smbus_data *data)
{
    uint8_t out[I2C_SMBUS_BLOCK_MAX + 3] = {command};
    uint8_t in[I2C_SMBUS_BLOCK_MAX + 2] = {};
    Msg m[2] = {{addr, false, out, 1}, {addr, true, in, 0}};
    size_t n = read_write == I2C_SMBUS_READ ? 2 : 1;
    switch (size) {
    case I2C_SMBUS_QUICK:
        m[0].len = 0;
        m[0].read = read_write == I2C_SMBUS_READ;
        n = 1;
        break;
    case I2C_SMBUS_BYTE:
        if (read_write == I2C_SMBUS_READ) {
            m[0].read = true;
            n = 1;
        }
        break;
    case I2C_SMBUS_BYTE_DATA:
        if (read_write == I2C_SMBUS_READ) {
            m[1].len = 1;
        } else {
            m[0].len = 2;
            out[1] = data->byte;
        }
        break;
    case I2C_SMBUS_WORD_DATA:
    case I2C_SMBUS_PROC_CALL:
        if (size == I2C_SMBUS_PROC_CALL) {
            n = 2;
            read_write = I2C_SMBUS_READ;
        }
        if (read_write == I2C_SMBUS_WRITE || size == I2C_SMBUS_PROC_CALL) {
            m[0].len = 3;
            out[1] = static_cast<uint8_t>(data->word & 0xFF);
            out[2] = static_cast<uint8_t>(data->word >> 8);
        }
        if (read_write == I2C_SMBUS_READ)
            m[1].len = 2;
        break;
    case I2C_SMBUS_BLOCK_DATA:
        if (read_write == I2C_SMBUS_READ)
            return -EOPNOTSUPP; // needs a message that carries its length
        if (data->block[0] > I2C_SMBUS_BLOCK_MAX)
            return -EINVAL;
        m[0].len = static_cast<uint16_t>(data->block[0] + 2);
        std::memcpy(&out[1], data->block, data->block[0] + 1u);
        break;
    case I2C_SMBUS_I2C_BLOCK_DATA:
        if (data->block[0] > I2C_SMBUS_BLOCK_MAX)
            return -EINVAL;
        if (read_write == I2C_SMBUS_READ) {
            m[1].len = data->block[0];
        } else {
            m[0].len = static_cast<uint16_t>(data->block[0] + 1);
            std::memcpy(&out[1], &data->block[1], data->block[0]);
        }
        break;
    default: // the block process call needs a message that carries its length
        return -EOPNOTSUPP;
    }
    for (size_t i = 0; i < n; ++i)
        if (int r = bridge_message(b, m[i]); r != 0)
            return r;
    if (read_write != I2C_SMBUS_READ)
        return 0;
    switch (size) {
    case I2C_SMBUS_BYTE:
        data->byte = out[0];
        break;
    case I2C_SMBUS_BYTE_DATA:
        data->byte = in[0];
        break;
    case I2C_SMBUS_WORD_DATA:
    case I2C_SMBUS_PROC_CALL:
        data->word = static_cast<uint16_t>(in[0] | in[1] << 8);
        break;
    case I2C_SMBUS_I2C_BLOCK_DATA:
        std::memcpy(&data->block[1], in, data->block[0]);
        break;
    default:
        break;
    }
    return 0;
}

// The I2C_SMBUS ioctl with the character device's checks and errno values.
int smbus(int fd, Fd &f, const i2c_smbus_ioctl_data *req)
{
    if (!req)
        return fail(EFAULT);
    uint8_t read_write = req->read_write;
    uint32_t size = req->size;
    switch (size) {
    case I2C_SMBUS_QUICK:
    case I2C_SMBUS_BYTE:
    case I2C_SMBUS_BYTE_DATA:
    case I2C_SMBUS_WORD_DATA:
    case I2C_SMBUS_PROC_CALL:
    case I2C_SMBUS_BLOCK_DATA:
    case I2C_SMBUS_I2C_BLOCK_BROKEN:
    case I2C_SMBUS_I2C_BLOCK_DATA:
    case I2C_SMBUS_BLOCK_PROC_CALL:
        break;
    default:
        return fail(EINVAL);
    }
    if (read_write != I2C_SMBUS_READ && read_write != I2C_SMBUS_WRITE)
        return fail(EINVAL);
    // Quick and send-byte carry no data; every other form needs the record.
    const bool no_data = size == I2C_SMBUS_QUICK || (size == I2C_SMBUS_BYTE && read_write == I2C_SMBUS_WRITE);
    if (!no_data && !req->data)
        return fail(EINVAL);
    size_t datasize = sizeof(i2c_smbus_data::block);
    if (size == I2C_SMBUS_BYTE || size == I2C_SMBUS_BYTE_DATA)
        datasize = sizeof(i2c_smbus_data::byte);
    else if (size == I2C_SMBUS_WORD_DATA || size == I2C_SMBUS_PROC_CALL)
        datasize = sizeof(i2c_smbus_data::word);
    const bool data_in = size == I2C_SMBUS_PROC_CALL || size == I2C_SMBUS_BLOCK_PROC_CALL ||
                         size == I2C_SMBUS_I2C_BLOCK_DATA || read_write == I2C_SMBUS_WRITE;
    const bool data_out =
        size == I2C_SMBUS_PROC_CALL || size == I2C_SMBUS_BLOCK_PROC_CALL || read_write == I2C_SMBUS_READ;
    i2c_smbus_data temp{};
    if (!no_data && data_in)
        std::memcpy(&temp, req->data, datasize);
    if (size == I2C_SMBUS_I2C_BLOCK_BROKEN) {
        size = I2C_SMBUS_I2C_BLOCK_DATA;
        if (read_write == I2C_SMBUS_READ)
            temp.block[0] = I2C_SMBUS_BLOCK_MAX;
    }

    Bus &b = bus_(f.bus);
    fake_i2c_xfer x{};
    x.kind = FAKE_I2C_SMBUS;
    x.fd = fd;
    x.slave = static_cast<uint16_t>(f.slave < 0 ? 0 : f.slave);
    x.read_write = read_write;
    x.command = req->command;
    x.size = size;
    const bool block = size == I2C_SMBUS_I2C_BLOCK_DATA || size == I2C_SMBUS_BLOCK_DATA;
    const uint8_t *payload = block ? &temp.block[1] : &temp.byte;
    if (block)
        x.len = std::min<uint8_t>(temp.block[0], sizeof x.data);
    else if (!no_data)
        x.len = static_cast<uint8_t>(datasize);
    if (read_write == I2C_SMBUS_WRITE || size == I2C_SMBUS_PROC_CALL)
        std::memcpy(x.data, payload, x.len);

    bool cut_short = false;
    if (size == I2C_SMBUS_I2C_BLOCK_DATA && b.short_armed && b.short_skip-- == 0) {
        // An adapter that gives up early: success, moving only the bytes it
        // says it moved in block byte 0 (handed back for a write too).
        b.short_armed = false;
        temp.block[0] = std::min(temp.block[0], b.short_len);
        cut_short = true;
    }
    int r = injected_fault(b);
    if (r == 0) {
        r = smbus_emulated(b, x.slave, read_write, req->command, size, no_data ? nullptr : &temp);
        if (r == 0)
            count_success(b);
    }
    if (r == 0 && data_out && !no_data) {
        std::memcpy(req->data, &temp, datasize);
        std::memcpy(x.data, payload, x.len);
        if (size == I2C_SMBUS_BYTE || size == I2C_SMBUS_BYTE_DATA)
            x.result = temp.byte;
        else if (size == I2C_SMBUS_WORD_DATA || size == I2C_SMBUS_PROC_CALL)
            x.result = temp.word;
    } else {
        x.result = r;
    }
    if (r == 0 && cut_short && !data_out)
        req->data->block[0] = temp.block[0];
    b.record(x);
    return r == 0 ? 0 : fail(-r);
}

// The I2C_RDWR ioctl: the character device's checks first (EFAULT, EINVAL),
// then the adapter's (EOPNOTSUPP for what it does not implement), then the
// messages in order; the first failing message ends the transfer with its
// errno, and read data is handed back only when every message succeeded.
// The result is the number of messages.
int rdwr(int fd, Fd &f, const i2c_rdwr_ioctl_data *req)
{
    Bus &b = bus_(f.bus);
    fake_i2c_xfer x{};
    x.kind = FAKE_I2C_RDWR;
    x.fd = fd;
    auto refuse = [&](int err) {
        x.result = -err;
        b.record(x);
        return fail(err);
    };
    if (!req)
        return refuse(EFAULT);
    if (!req->msgs || req->nmsgs == 0 || req->nmsgs > kMaxMessages)
        return refuse(EINVAL);
    std::vector<std::vector<uint8_t>> bufs(req->nmsgs);
    for (uint32_t i = 0; i < req->nmsgs; ++i) {
        const i2c_msg &m = req->msgs[i];
        if (m.len > kMaxMessageLen)
            return refuse(EINVAL);
        if (m.len > 0 && !m.buf)
            return refuse(EFAULT);
        bufs[i].assign(m.buf, m.buf + m.len);
        if ((m.flags & I2C_M_RECV_LEN) &&
            (!(m.flags & I2C_M_RD) || m.len < 1 || bufs[i][0] < 1 || m.len < bufs[i][0] + I2C_SMBUS_BLOCK_MAX))
            return refuse(EINVAL);
    }
    for (uint32_t i = 0; i < req->nmsgs; ++i)
        if (req->msgs[i].flags & ~(I2C_M_RD | I2C_M_DMA_SAFE))
            return refuse(EOPNOTSUPP);
    x.slave = req->msgs[0].addr;
    if (int r = injected_fault(b); r != 0)
        return refuse(-r);

    for (uint32_t i = 0; i < req->nmsgs; ++i) {
        const i2c_msg &um = req->msgs[i];
        Msg m{um.addr, (um.flags & I2C_M_RD) != 0, bufs[i].data(), um.len};
        fake_i2c_xfer e{};
        e.kind = FAKE_I2C_RDWR;
        e.fd = fd;
        e.slave = um.addr;
        e.read_write = m.read ? 1 : 0;
        e.size = um.flags;
        e.command = m.read ? b.pointer : (m.len > 0 ? m.buf[0] : 0);
        const uint8_t *payload = m.read ? m.buf : m.buf + (m.len > 0 ? 1 : 0);
        e.len = static_cast<uint8_t>(std::min<size_t>(m.read ? m.len : (m.len > 0 ? m.len - 1u : 0u), sizeof e.data));
        int r = bridge_message(b, m);
        e.result = r;
        if (r == 0 || !m.read)
            std::memcpy(e.data, payload, e.len);
        b.record(e);
        if (r != 0)
            return fail(-r);
    }
    count_success(b);
    for (uint32_t i = 0; i < req->nmsgs; ++i)
        if (req->msgs[i].flags & I2C_M_RD)
            std::memcpy(req->msgs[i].buf, bufs[i].data(), bufs[i].size());
    return static_cast<int>(req->nmsgs);
}

// Bus number of a captured path, or -1 when it names none.
int bus_of(const char *path)
{
    const char *digits = path + sizeof(kPrefix) - 1;
    if (*digits == '\0')
        return -1;
    long n = 0;
    for (const char *p = digits; *p; ++p) {
        // The bound is tested before the multiplication, so n ends at 1000009 at most and fits an
        // int. Leading zeros are accepted: "007" is bus 7.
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
    // The raw system call goes past this library's own openat and has already set errno; this
    // failure is not logged.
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
    // Every close and ioctl of the process comes through here, so the lock is taken only while a
    // fake descriptor is open.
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
    // The entry goes before the kernel closes the descriptor. Once closed, the number can be given
    // to another file, which must not be taken for a fake one.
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
        *static_cast<unsigned long *>(arg) = kFuncs;
        return 0;
    case I2C_SMBUS:
        return smbus(fd, f, static_cast<i2c_smbus_ioctl_data *>(arg));
    case I2C_RDWR:
        return rdwr(fd, f, static_cast<i2c_rdwr_ioctl_data *>(arg));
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
    // The lock covers only the lookup; calls made through the returned pointer run without it.
    return bus_(bus).board.get();
}

EXPORT void fake_i2c_reset(void)
{
    std::lock_guard lk(state().mu);
    // fds is left alone: open descriptors keep their bus number and slave address, and the next
    // use builds a new board, reading the profiles again.
    state().buses.clear();
}

EXPORT void fake_i2c_set_busy(int bus, uint32_t count)
{
    std::lock_guard lk(state().mu);
    Bus &b = bus_(bus);
    b.busy_count = count;
    // Always-busy takes effect at once and leaving it frees the bridge at once; any other count
    // waits for the next command.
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
    // For the ready register this is the byte last stored there, not the busy state a transfer
    // would see.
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

// Turning it off keeps the sleeps already recorded.
EXPORT void fake_i2c_set_fast_sleep(int on) { fast_sleep.store(on != 0); }

EXPORT size_t fake_i2c_sleep_count(void)
{
    std::lock_guard lk(state().sleep_mu);
    return state().sleeps.size();
}

EXPORT uint64_t fake_i2c_sleep_us(size_t i)
{
    std::lock_guard lk(state().sleep_mu);
    // An index past the end gives 0, the same as a recorded sleep of 0, so compare with the count
    // first.
    return i < state().sleeps.size() ? state().sleeps[i] : 0;
}

EXPORT void fake_i2c_sleep_clear(void)
{
    std::lock_guard lk(state().sleep_mu);
    state().sleeps.clear();
}
