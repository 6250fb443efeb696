// The fake I2C bus as a kernel I2C character device over a plain-I2C
// adapter: I2C_RDWR with the kernel's checks and errno values, the SMBus
// forms emulated over messages, I2C_FUNCS reporting exactly what answers, and
// every access path (the adapter's bridge access, the platform's bridge
// driver, and independent I2C_RDWR and libi2c clients) agreeing on the board's
// registers and the bridge's own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <i2c/smbus.h>
}

#include "adapter/io.h"
#include "fake_i2c_control.hpp"
#include "platform/halvik_tb3390_16ka_i2c.h"

namespace {

constexpr int kBus = 41;
constexpr uint16_t kBridge = 0x6A;

class FakeI2cDev : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = fake_i2c::api();
        ASSERT_NE(bus, nullptr) << "run with LD_PRELOAD of the fake I2C shim";
        bus->reset();
        fd = ::open("/dev/i2c-41", O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ioctl(fd, I2C_SLAVE, kBridge), 0);
    }
    void TearDown() override
    {
        if (fd >= 0)
            ::close(fd);
    }

    // The ioctl's result, and errno when it failed (0 otherwise).
    std::pair<int, int> rdwr(std::vector<i2c_msg> &msgs)
    {
        i2c_rdwr_ioctl_data req{msgs.data(), static_cast<__u32>(msgs.size())};
        errno = 0;
        int r = ioctl(fd, I2C_RDWR, &req);
        return {r, r < 0 ? errno : 0};
    }
    int rdwr_errno(std::vector<i2c_msg> msgs) { return rdwr(msgs).second; }

    const fake_i2c::Api *bus = nullptr;
    int fd = -1;
};

i2c_msg wr(std::vector<uint8_t> &bytes, uint16_t addr = kBridge, uint16_t flags = 0)
{
    return i2c_msg{addr, flags, static_cast<__u16>(bytes.size()), bytes.data()};
}
i2c_msg rd(std::vector<uint8_t> &bytes, uint16_t addr = kBridge, uint16_t flags = 0)
{
    return i2c_msg{addr, static_cast<__u16>(flags | I2C_M_RD), static_cast<__u16>(bytes.size()), bytes.data()};
}

} // namespace

// Every refusal of I2C_RDWR, with the errno the kernel gives for it. The
// first message of each case writes 0x5A to bridge register 0x30; only a
// transfer that got as far as its messages lets it land.
TEST_F(FakeI2cDev, RdwrRefusalsCarryTheKernelsErrno)
{
    struct Case {
        const char *name;
        std::function<std::vector<i2c_msg>(std::vector<uint8_t> &first, std::vector<uint8_t> &buf)> msgs;
        int err;
        bool first_landed;
    };
    const Case cases[] = {
        {"43 messages", [](auto &first, auto &) { return std::vector<i2c_msg>(43, wr(first)); }, EINVAL, false},
        {"message over 8192 bytes",
         [](auto &first, auto &buf) {
             buf.resize(8193);
             return std::vector<i2c_msg>{wr(first), wr(buf)};
         },
         EINVAL, false},
        {"null buffer of 4 bytes",
         [](auto &first, auto &) { return std::vector<i2c_msg>{wr(first), i2c_msg{kBridge, 0, 4, nullptr}}; }, EFAULT,
         false},
        {"length-carrying write",
         [](auto &first, auto &buf) {
             buf.assign(34, 1);
             return std::vector<i2c_msg>{wr(first), wr(buf, kBridge, I2C_M_RECV_LEN)};
         },
         EINVAL, false},
        {"length-carrying read, buffer too small",
         [](auto &first, auto &buf) {
             buf.assign(1, 1);
             return std::vector<i2c_msg>{wr(first), rd(buf, kBridge, I2C_M_RECV_LEN)};
         },
         EINVAL, false},
        {"length-carrying read, well formed",
         [](auto &first, auto &buf) {
             buf.assign(34, 1);
             return std::vector<i2c_msg>{wr(first), rd(buf, kBridge, I2C_M_RECV_LEN)};
         },
         EOPNOTSUPP, false},
        {"10-bit address",
         [](auto &first, auto &buf) {
             buf.assign(1, 0x30);
             return std::vector<i2c_msg>{wr(first), wr(buf, kBridge, I2C_M_TEN)};
         },
         EOPNOTSUPP, false},
        {"ignore NACK",
         [](auto &first, auto &buf) {
             buf.assign(1, 0x30);
             return std::vector<i2c_msg>{wr(first), wr(buf, 0x50, I2C_M_IGNORE_NAK)};
         },
         EOPNOTSUPP, false},
        {"no repeated start",
         [](auto &first, auto &buf) {
             buf.assign(1, 0);
             return std::vector<i2c_msg>{wr(first), rd(buf, kBridge, I2C_M_NOSTART)};
         },
         EOPNOTSUPP, false},
        {"nobody at the second message's address",
         [](auto &first, auto &buf) {
             buf.assign(4, 0xEE);
             return std::vector<i2c_msg>{wr(first), rd(buf, 0x50)};
         },
         ENXIO, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bus->reset();
        std::vector<uint8_t> first{0x30, 0x5A};
        std::vector<uint8_t> buf;
        std::vector<i2c_msg> msgs = c.msgs(first, buf);
        auto [r, err] = rdwr(msgs);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(err, c.err) << std::strerror(err);
        EXPECT_EQ(bus->reg(kBus, 0x30), c.first_landed ? 0x5A : 0x00);
        if (c.err == ENXIO) {
            EXPECT_EQ(buf, std::vector<uint8_t>(4, 0xEE)) << "read data of a failed transfer handed back";
        }
    }

    // The request record itself.
    bus->reset();
    errno = 0;
    EXPECT_EQ(ioctl(fd, I2C_RDWR, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    i2c_rdwr_ioctl_data none{nullptr, 1};
    EXPECT_EQ(ioctl(fd, I2C_RDWR, &none), -1);
    EXPECT_EQ(errno, EINVAL);
    std::vector<uint8_t> first{0x30, 0x5A};
    i2c_msg one = wr(first);
    i2c_rdwr_ioctl_data empty{&one, 0};
    EXPECT_EQ(ioctl(fd, I2C_RDWR, &empty), -1);
    EXPECT_EQ(errno, EINVAL);
    // An absent board acknowledges nothing.
    bus->board_of(kBus).set_board_present(false);
    EXPECT_EQ(rdwr_errno({wr(first)}), ENXIO);
    bus->board_of(kBus).set_board_present(true);
    // The bus's own transfer fault fails the transfer before its messages.
    bus->fail_transfer(kBus, 0, EREMOTEIO);
    EXPECT_EQ(rdwr_errno({wr(first)}), EREMOTEIO);
    EXPECT_EQ(bus->reg(kBus, 0x30), 0);
    EXPECT_EQ(rdwr_errno({wr(first)}), 0) << "once only";
}

// A register write and read of the board as one transfer each; the result is
// the number of messages, and the log holds one entry per message.
TEST_F(FakeI2cDev, RdwrRunsTheBridgeProtocolAsOneTransfer)
{
    std::vector<uint8_t> addr_value(21, 0);
    addr_value[0] = 0x10;
    for (int i = 0; i < 4; ++i) {
        addr_value[1 + i] = uint8_t(0x30090300u >> (24 - 8 * i));
        addr_value[17 + i] = uint8_t(0xCAFEF00Du >> (24 - 8 * i));
    }
    std::vector<uint8_t> go_write{0x01, 1}, ready_reg{0x02}, ready(1, 0xFF);
    std::vector<i2c_msg> write{wr(addr_value), wr(go_write), wr(ready_reg), rd(ready)};
    EXPECT_EQ(rdwr(write), std::make_pair(4, 0));
    EXPECT_EQ(ready[0], 0);
    EXPECT_EQ(bus->board_of(kBus).writes_to(0x30090300), std::vector<uint32_t>{0xCAFEF00D});

    bus->log_clear(kBus);
    std::vector<uint8_t> addr{0x10, 0x30, 0x09, 0x03, 0x00}, go_read{0x01, 2}, data_reg{0x20}, data(4, 0);
    std::vector<i2c_msg> read{wr(addr), wr(go_read), wr(data_reg), rd(data)};
    EXPECT_EQ(rdwr(read), std::make_pair(4, 0));
    EXPECT_EQ(data, (std::vector<uint8_t>{0xCA, 0xFE, 0xF0, 0x0D}));
    auto log = bus->log(kBus);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, FAKE_I2C_RDWR);
    EXPECT_EQ(log[0].command, 0x10);
    EXPECT_EQ(log[0].len, 4);
    EXPECT_EQ(log[3].read_write, 1);
    EXPECT_EQ(log[3].command, 0x20);
    EXPECT_EQ(log[3].slave, kBridge);
    EXPECT_EQ(std::vector<uint8_t>(log[3].data, log[3].data + 4), data);
}

// I2C_FUNCS claims a function exactly when its operation answers: each
// claimed one succeeds, each other one is refused (EOPNOTSUPP from the
// adapter, or ENOTTY for the PEC switch the bus does not have), and no bit
// outside this table is set.
TEST_F(FakeI2cDev, FuncsReportsExactlyWhatAnswers)
{
    unsigned long funcs = 0;
    ASSERT_EQ(ioctl(fd, I2C_FUNCS, &funcs), 0);
    uint8_t block[I2C_SMBUS_BLOCK_MAX] = {1, 2, 3};
    auto msg = [&](uint16_t flags) {
        std::vector<uint8_t> b{0x30, 0x11};
        return rdwr_errno({wr(b, kBridge, flags)});
    };
    auto smbus = [](int r) { return r < 0 ? -r : 0; };
    struct Row {
        unsigned long bit;
        const char *name;
        std::function<int()> op; // errno of the operation, 0 when it answered; empty: no operation
        int refused;
    };
    const Row rows[] = {
        {I2C_FUNC_I2C, "I2C", [&] { return msg(0); }, 0},
        {I2C_FUNC_10BIT_ADDR, "10BIT_ADDR", [&] { return msg(I2C_M_TEN); }, EOPNOTSUPP},
        {I2C_FUNC_PROTOCOL_MANGLING, "PROTOCOL_MANGLING", [&] { return msg(I2C_M_IGNORE_NAK); }, EOPNOTSUPP},
        {I2C_FUNC_SMBUS_PEC, "SMBUS_PEC", [&] { return ioctl(fd, I2C_PEC, 1UL) < 0 ? errno : 0; }, ENOTTY},
        {I2C_FUNC_NOSTART, "NOSTART", [&] { return msg(I2C_M_NOSTART); }, EOPNOTSUPP},
        {I2C_FUNC_SLAVE, "SLAVE", {}, 0},
        {I2C_FUNC_SMBUS_BLOCK_PROC_CALL, "SMBUS_BLOCK_PROC_CALL",
         [&] { return smbus(i2c_smbus_block_process_call(fd, 0x30, 3, block)); }, EOPNOTSUPP},
        {I2C_FUNC_SMBUS_QUICK, "SMBUS_QUICK", [&] { return smbus(i2c_smbus_write_quick(fd, I2C_SMBUS_WRITE)); }, 0},
        {I2C_FUNC_SMBUS_READ_BYTE, "SMBUS_READ_BYTE", [&] { return smbus(i2c_smbus_read_byte(fd)); }, 0},
        {I2C_FUNC_SMBUS_WRITE_BYTE, "SMBUS_WRITE_BYTE", [&] { return smbus(i2c_smbus_write_byte(fd, 0x30)); }, 0},
        {I2C_FUNC_SMBUS_READ_BYTE_DATA, "SMBUS_READ_BYTE_DATA",
         [&] { return smbus(i2c_smbus_read_byte_data(fd, 0x30)); }, 0},
        {I2C_FUNC_SMBUS_WRITE_BYTE_DATA, "SMBUS_WRITE_BYTE_DATA",
         [&] { return smbus(i2c_smbus_write_byte_data(fd, 0x30, 7)); }, 0},
        {I2C_FUNC_SMBUS_READ_WORD_DATA, "SMBUS_READ_WORD_DATA",
         [&] { return smbus(i2c_smbus_read_word_data(fd, 0x30)); }, 0},
        {I2C_FUNC_SMBUS_WRITE_WORD_DATA, "SMBUS_WRITE_WORD_DATA",
         [&] { return smbus(i2c_smbus_write_word_data(fd, 0x30, 0x1234)); }, 0},
        {I2C_FUNC_SMBUS_PROC_CALL, "SMBUS_PROC_CALL", [&] { return smbus(i2c_smbus_process_call(fd, 0x30, 0x1234)); },
         0},
        {I2C_FUNC_SMBUS_READ_BLOCK_DATA, "SMBUS_READ_BLOCK_DATA",
         [&] { return smbus(i2c_smbus_read_block_data(fd, 0x30, block)); }, EOPNOTSUPP},
        {I2C_FUNC_SMBUS_WRITE_BLOCK_DATA, "SMBUS_WRITE_BLOCK_DATA",
         [&] { return smbus(i2c_smbus_write_block_data(fd, 0x30, 3, block)); }, 0},
        {I2C_FUNC_SMBUS_READ_I2C_BLOCK, "SMBUS_READ_I2C_BLOCK",
         [&] { return smbus(i2c_smbus_read_i2c_block_data(fd, 0x30, 4, block)); }, 0},
        {I2C_FUNC_SMBUS_WRITE_I2C_BLOCK, "SMBUS_WRITE_I2C_BLOCK",
         [&] { return smbus(i2c_smbus_write_i2c_block_data(fd, 0x30, 4, block)); }, 0},
        {I2C_FUNC_SMBUS_HOST_NOTIFY, "SMBUS_HOST_NOTIFY", {}, 0},
    };
    unsigned long known = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        known |= row.bit;
        const bool claimed = (funcs & row.bit) != 0;
        if (!row.op) {
            EXPECT_FALSE(claimed) << "claimed with nothing that answers it";
            continue;
        }
        int err = row.op();
        if (claimed)
            EXPECT_EQ(err, 0) << "claimed but refused: " << std::strerror(err);
        else
            EXPECT_EQ(err, row.refused) << "not claimed, answered: " << std::strerror(err);
    }
    EXPECT_EQ(funcs & ~known, 0ul) << "bits claimed outside the table";
    // What the bus is for: plain I2C and the SMBus forms the bridge's users need.
    constexpr unsigned long needed = I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE_DATA |
                                     I2C_FUNC_SMBUS_I2C_BLOCK;
    EXPECT_EQ(funcs & needed, needed);
}

// Refused SMBus requests, with the character device's errno.
TEST_F(FakeI2cDev, SmbusRefusalsCarryTheKernelsErrno)
{
    struct Case {
        const char *name;
        uint8_t read_write;
        uint32_t size;
        bool with_data;
        uint8_t block_len;
        int err;
    };
    const Case cases[] = {
        {"unknown transaction type", I2C_SMBUS_READ, 99, true, 0, EINVAL},
        {"read_write neither 0 nor 1", 2, I2C_SMBUS_BYTE_DATA, true, 0, EINVAL},
        {"byte data without a data record", I2C_SMBUS_READ, I2C_SMBUS_BYTE_DATA, false, 0, EINVAL},
        {"I2C block of 33 bytes", I2C_SMBUS_WRITE, I2C_SMBUS_I2C_BLOCK_DATA, true, 33, EINVAL},
        {"SMBus block write of 33 bytes", I2C_SMBUS_WRITE, I2C_SMBUS_BLOCK_DATA, true, 33, EINVAL},
        {"SMBus block read", I2C_SMBUS_READ, I2C_SMBUS_BLOCK_DATA, true, 0, EOPNOTSUPP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        i2c_smbus_data data{};
        data.block[0] = c.block_len;
        i2c_smbus_ioctl_data req{c.read_write, 0x30, c.size, c.with_data ? &data : nullptr};
        errno = 0;
        EXPECT_EQ(ioctl(fd, I2C_SMBUS, &req), -1);
        EXPECT_EQ(errno, c.err);
    }
    errno = 0;
    EXPECT_EQ(ioctl(fd, I2C_SMBUS, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    // Quick and send-byte need no data record; a zero-length I2C block is an
    // empty transfer.
    i2c_smbus_ioctl_data quick{I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr};
    EXPECT_EQ(ioctl(fd, I2C_SMBUS, &quick), 0);
    i2c_smbus_data empty{};
    i2c_smbus_ioctl_data zero{I2C_SMBUS_READ, 0x30, I2C_SMBUS_I2C_BLOCK_DATA, &empty};
    EXPECT_EQ(ioctl(fd, I2C_SMBUS, &zero), 0);
    // Nobody at another address.
    ASSERT_EQ(ioctl(fd, I2C_SLAVE, 0x50), 0);
    EXPECT_EQ(i2c_smbus_write_quick(fd, I2C_SMBUS_WRITE), -ENXIO);
}

namespace {

// One way of reaching the board's registers through the bridge.
struct Path {
    const char *name;
    std::function<int(uint32_t addr, uint32_t value)> write;
    std::function<int(uint32_t addr, uint32_t *value)> read;
};

uint8_t byte_of(uint32_t v, int i) { return uint8_t(v >> (24 - 8 * i)); }

// Polls the ready register with a combined transfer; 0 once idle.
int rdwr_ready(int fd)
{
    for (int i = 0; i < 100; ++i) {
        std::vector<uint8_t> reg{0x02}, ready(1, 0xFF);
        std::vector<i2c_msg> m{wr(reg), rd(ready)};
        i2c_rdwr_ioctl_data req{m.data(), 2};
        if (ioctl(fd, I2C_RDWR, &req) != 2)
            return -errno;
        if (ready[0] == 0)
            return 0;
    }
    return -ETIMEDOUT;
}

int libi2c_ready(int fd)
{
    for (int i = 0; i < 100; ++i) {
        int r = i2c_smbus_read_byte_data(fd, 0x02);
        if (r <= 0)
            return r;
    }
    return -ETIMEDOUT;
}

} // namespace

// Every path writes board registers that every other path reads back, and
// the board sees each value written: the adapter's bridge access (I2C block
// transfers), the platform's bridge driver (SMBus byte transfers), and two
// clients of our own: one of I2C_RDWR messages, one of libi2c's word forms.
TEST_F(FakeI2cDev, EveryAccessPathAgreesOnTheBoardsRegisters)
{
    tai::kor::i2c_bridge adapter;
    int afd = tai::kor::i2c_open("/dev/i2c-41", kBridge);
    ASSERT_GE(afd, 0);
    adapter.fd.reset(afd);
    kor_io_device *platform = halvik_i2c_driver_init("bridge", "/dev/i2c-41");
    ASSERT_NE(platform, nullptr);
    const int cfd = fd;

    const Path paths[] = {
        {"adapter access", [&](uint32_t a, uint32_t v) { return tai::kor::i2c_write(&adapter, a, v); },
         [&](uint32_t a, uint32_t *v) { return tai::kor::i2c_read(&adapter, a, v); }},
        {"platform bridge driver", [&](uint32_t a, uint32_t v) { return kor_io_write(platform, a, v, ""); },
         [&](uint32_t a, uint32_t *v) { return kor_io_read(platform, a, v, ""); }},
        {"I2C_RDWR client",
         [&](uint32_t a, uint32_t v) {
             std::vector<uint8_t> window(21, 0), go{0x01, 1};
             window[0] = 0x10;
             for (int i = 0; i < 4; ++i)
                 window[1 + i] = byte_of(a, i), window[17 + i] = byte_of(v, i);
             std::vector<i2c_msg> m{wr(window), wr(go)};
             i2c_rdwr_ioctl_data req{m.data(), 2};
             return ioctl(cfd, I2C_RDWR, &req) == 2 ? rdwr_ready(cfd) : -errno;
         },
         [&](uint32_t a, uint32_t *v) {
             std::vector<uint8_t> window{0x10, byte_of(a, 0), byte_of(a, 1), byte_of(a, 2), byte_of(a, 3)};
             std::vector<uint8_t> go{0x01, 2}, data_reg{0x20}, data(4, 0);
             std::vector<i2c_msg> m{wr(window), wr(go)};
             i2c_rdwr_ioctl_data req{m.data(), 2};
             if (ioctl(cfd, I2C_RDWR, &req) != 2)
                 return -errno;
             if (int r = rdwr_ready(cfd); r != 0)
                 return r;
             std::vector<i2c_msg> d{wr(data_reg), rd(data)};
             i2c_rdwr_ioctl_data dreq{d.data(), 2};
             if (ioctl(cfd, I2C_RDWR, &dreq) != 2)
                 return -errno;
             *v = uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
             return 0;
         }},
        {"libi2c word client",
         // A word goes low byte first: the byte of the lower register is the low byte.
         [&](uint32_t a, uint32_t v) {
             auto word = [](uint32_t x, int i) { return uint16_t(byte_of(x, i) | byte_of(x, i + 1) << 8); };
             if (int r = i2c_smbus_write_word_data(cfd, 0x10, word(a, 0)); r < 0)
                 return r;
             if (int r = i2c_smbus_write_word_data(cfd, 0x12, word(a, 2)); r < 0)
                 return r;
             if (int r = i2c_smbus_write_word_data(cfd, 0x20, word(v, 0)); r < 0)
                 return r;
             if (int r = i2c_smbus_write_word_data(cfd, 0x22, word(v, 2)); r < 0)
                 return r;
             if (int r = i2c_smbus_write_byte_data(cfd, 0x01, 1); r < 0)
                 return r;
             return libi2c_ready(cfd);
         },
         [&](uint32_t a, uint32_t *v) {
             auto word = [](uint32_t x, int i) { return uint16_t(byte_of(x, i) | byte_of(x, i + 1) << 8); };
             if (int r = i2c_smbus_write_word_data(cfd, 0x10, word(a, 0)); r < 0)
                 return r;
             if (int r = i2c_smbus_write_word_data(cfd, 0x12, word(a, 2)); r < 0)
                 return r;
             if (int r = i2c_smbus_write_byte_data(cfd, 0x01, 2); r < 0)
                 return r;
             if (int r = libi2c_ready(cfd); r != 0)
                 return r;
             int hi = i2c_smbus_read_word_data(cfd, 0x20);
             int lo = i2c_smbus_read_word_data(cfd, 0x22);
             if (hi < 0 || lo < 0)
                 return hi < 0 ? hi : lo;
             *v = uint32_t(hi & 0xFF) << 24 | uint32_t(hi >> 8) << 16 | uint32_t(lo & 0xFF) << 8 | uint32_t(lo >> 8);
             return 0;
         }},
    };
    const std::pair<uint32_t, uint32_t> regs[] = {
        {0x00000000, 0x00000001}, {0x30090300, 0xCAFEF00D}, {0x4000B016, 0x80000000},
        {0xFFFFFFFC, 0x00FF00FF}, {0x80000001, 0xFFFFFFFF},
    };
    for (const Path &w : paths)
        for (const Path &r : paths)
            for (auto [addr, value] : regs) {
                SCOPED_TRACE(std::string(w.name) + " writes, " + r.name + " reads, register " + std::to_string(addr));
                uint32_t v = value ^ 0x5A5A5A5Au; // something else first
                ASSERT_EQ(w.write(addr, v), 0);
                ASSERT_EQ(w.write(addr, value), 0);
                EXPECT_EQ(bus->board_of(kBus).peek(addr), value);
                uint32_t got = ~value;
                ASSERT_EQ(r.read(addr, &got), 0);
                EXPECT_EQ(got, value);
            }
    kor_io_close(platform);
}

// The bridge's own registers: a byte written by a message reads back through
// SMBus byte data and I2C block reads and through a read message, and the
// other way round, for every register but the command and ready registers,
// whose accesses act. A message's bytes go to consecutive registers, wrapping
// after 0xFF.
TEST_F(FakeI2cDev, EveryBridgeRegisterReadsBackThroughEveryForm)
{
    for (unsigned reg = 0; reg < 256; ++reg) {
        if (reg == 0x01 || reg == 0x02)
            continue;
        SCOPED_TRACE("register " + std::to_string(reg));
        const uint8_t a = uint8_t(reg ^ 0xA5), b = uint8_t(reg * 7 + 1);
        std::vector<uint8_t> set{uint8_t(reg), a};
        ASSERT_EQ(rdwr_errno({wr(set)}), 0);
        EXPECT_EQ(i2c_smbus_read_byte_data(fd, uint8_t(reg)), a);
        uint8_t blk[1] = {};
        EXPECT_EQ(i2c_smbus_read_i2c_block_data(fd, uint8_t(reg), 1, blk), 1);
        EXPECT_EQ(blk[0], a);
        ASSERT_EQ(i2c_smbus_write_byte_data(fd, uint8_t(reg), b), 0);
        std::vector<uint8_t> ptr{uint8_t(reg)}, got(1, 0);
        ASSERT_EQ(rdwr_errno({wr(ptr), rd(got)}), 0);
        EXPECT_EQ(got[0], b);
        EXPECT_EQ(bus->reg(kBus, uint8_t(reg)), b);
    }
    std::vector<uint8_t> wrap{0xFE, 0x11, 0x22, 0x33};
    ASSERT_EQ(rdwr_errno({wr(wrap)}), 0);
    EXPECT_EQ(bus->reg(kBus, 0xFE), 0x11);
    EXPECT_EQ(bus->reg(kBus, 0xFF), 0x22);
    EXPECT_EQ(bus->reg(kBus, 0x00), 0x33);
}
