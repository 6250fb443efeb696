// The fake I2C bus: descriptor capture and the register-bridge model, driven
// with the same calls a bridge driver makes.
#include <gtest/gtest.h>

#include <cerrno>
#include <dlfcn.h>
#include <vector>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
}

#include "fake_i2c_control.hpp"

namespace {

// Must match the number in the device path SetUp opens: the control calls pick the bus by this
// number, the ioctls by descriptor.
constexpr int kBus = 41;

// Each test drives the bus through fd as a driver would, then checks or steers it through the
// control interface in bus. SetUp binds fd to slave 0x6A, so the helpers carry no address.
class FakeI2c : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = fake_i2c::api();
        ASSERT_NE(bus, nullptr) << "run with LD_PRELOAD of the fake I2C shim";
        fd = ::open("/dev/i2c-41", O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ioctl(fd, I2C_SLAVE, 0x6A), 0);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, so fd may still be -1.
        if (fd >= 0)
            ::close(fd);
    }

    // Returns the raw ioctl result, so a failure is -1 with errno set, unlike the libi2c helpers,
    // which return the negative errno. len may be at most 32, the SMBus block limit.
    int block(uint8_t cmd, uint8_t rw, uint8_t len, uint8_t *buf)
    {
        i2c_smbus_data data{};
        // The first byte of an I2C block holds the count, for reads as well, and the payload
        // starts at index 1.
        data.block[0] = len;
        if (rw == I2C_SMBUS_WRITE)
            std::memcpy(&data.block[1], buf, len);
        i2c_smbus_ioctl_data req{rw, cmd, I2C_SMBUS_I2C_BLOCK_DATA, &data};
        int r = ioctl(fd, I2C_SMBUS, &req);
        if (r == 0 && rw == I2C_SMBUS_READ)
            std::memcpy(buf, &data.block[1], len);
        return r;
    }

    // One bridge write as the adapter's access makes it.
    int bridge_write(uint32_t addr, uint32_t value)
    {
        // The block fills registers 0x10 to 0x23: address at 0x10, value at 0x20, both high byte
        // first, zeros between. Address 0x30090300 goes out as 30 09 03 00.
        uint8_t b[20] = {uint8_t(addr >> 24), uint8_t(addr >> 16), uint8_t(addr >> 8), uint8_t(addr)};
        b[16] = uint8_t(value >> 24), b[17] = uint8_t(value >> 16), b[18] = uint8_t(value >> 8), b[19] = uint8_t(value);
        if (block(0x10, I2C_SMBUS_WRITE, 20, b) != 0)
            return -1;
        // Writing 1 to register 0x01 starts the board write, so address and value must already be
        // in place.
        return i2c_smbus_write_byte_data(fd, 0x01, 1);
    }

    const fake_i2c::Api *bus = nullptr;
    int fd = -1;
};

} // namespace

TEST_F(FakeI2c, WriteTransactionReachesTheBoard)
{
    ASSERT_EQ(bridge_write(0x30090300, 3), 0);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x02), 0);
    EXPECT_EQ(bus->board_of(kBus).writes_to(0x30090300), (std::vector<uint32_t>{3}));
    auto x = bus->transfers(kBus);
    // Block write, start byte and ready read make three, so the bus must have no earlier transfers
    // recorded; opening and address selection don't count.
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(x[0].size, uint32_t{I2C_SMBUS_I2C_BLOCK_DATA});
    EXPECT_EQ(x[0].command, 0x10);
    EXPECT_EQ(x[0].len, 20);
    EXPECT_EQ(x[1].command, 0x01);
    EXPECT_EQ(x[1].data[0], 1);
    EXPECT_EQ(x[2].read_write, I2C_SMBUS_READ);
    EXPECT_EQ(x[2].command, 0x02);
    EXPECT_EQ(x[2].slave, 0x6A);
}

TEST_F(FakeI2c, ReadTransactionBigEndianData)
{
    bus->board_of(kBus).poke(0x4000B016, 0x11223344);
    uint8_t a[4] = {0x40, 0x00, 0xB0, 0x16};
    ASSERT_EQ(block(0x10, I2C_SMBUS_WRITE, 4, a), 0);
    // Command 2 starts a read of the address just loaded; the data then appears from register
    // 0x20.
    ASSERT_EQ(i2c_smbus_write_byte_data(fd, 0x01, 2), 0);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x02), 0);
    uint8_t d[4] = {};
    ASSERT_EQ(block(0x20, I2C_SMBUS_READ, 4, d), 0);
    EXPECT_EQ(d[0], 0x11);
    EXPECT_EQ(d[3], 0x44);
    // Byte reads of the data window, as the platform's bridge driver makes them.
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x21), 0x22);
    // The address bytes stay in the bridge after the read: the last of the four lands in 0x10 + 3.
    EXPECT_EQ(bus->reg(kBus, 0x13), 0x16);
}

TEST_F(FakeI2c, BusyCountThenReady)
{
    // Each ready read uses up one busy answer, so a count of 2 gives 1, 1, then 0.
    bus->set_busy(kBus, 2);
    ASSERT_EQ(bridge_write(0x10, 1), 0);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x02), 1);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x02), 1);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x02), 0);
    bus->set_busy(kBus, FAKE_I2C_ALWAYS_BUSY);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x02), 1);
    bus->set_busy(kBus, 0);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x02), 0);
}

TEST_F(FakeI2c, FailedBoardAccessFailsTheReadyRead)
{
    bus->board_of(kBus).fail_once(0x30090300);
    // The bridge accepts the write even though the board access fails; the error surfaces in the
    // next ready read, and only once.
    ASSERT_EQ(bridge_write(0x30090300, 3), 0);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x02), -EIO);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x02), 0);
}

TEST_F(FakeI2c, InjectedTransferFailures)
{
    bus->fail_transfer(kBus, 1, EREMOTEIO); // the second transfer from now fails
    // The block write passes and the start byte fails, hence the errno from libi2c instead of
    // block's -1. With no start, the board sees no write.
    ASSERT_EQ(bridge_write(0x30090300, 3), -EREMOTEIO);
    EXPECT_TRUE(bus->board_of(kBus).writes_to(0x30090300).empty());
    EXPECT_EQ(bridge_write(0x30090300, 3), 0) << "once only";
    auto x = bus->transfers(kBus);
    // Failed transfers are recorded too, with their negative errno.
    EXPECT_EQ(x[1].result, -EREMOTEIO);
}

// Transfers failing in a row: after `skip` good ones, `times` fail (or every
// one from there on), then the bus answers again.
TEST_F(FakeI2c, InjectedTransferFailuresInARow)
{
    using FailTransfers = void (*)(int, uint32_t, int, uint32_t);
    auto fail_transfers = reinterpret_cast<FailTransfers>(dlsym(RTLD_DEFAULT, "fake_i2c_fail_transfers"));
    ASSERT_NE(fail_transfers, nullptr);
    struct Case {
        uint32_t skip, times;
        int err;
        std::vector<int> results; // of the next reads of the ready register
    };
    const Case cases[] = {
        {0, 1, EIO, {-EIO, 0, 0, 0}},
        {1, 2, ETIMEDOUT, {0, -ETIMEDOUT, -ETIMEDOUT, 0, 0}},
        {2, FAKE_I2C_FAIL_FOREVER, ENXIO, {0, 0, -ENXIO, -ENXIO, -ENXIO, -ENXIO, -ENXIO}},
        {0, 0, EIO, {0, 0}}, // disarmed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "skip " << c.skip << " times " << c.times);
        // The argument order is skip, err, times, while the struct has times before err.
        fail_transfers(kBus, c.skip, c.err, c.times);
        for (int want : c.results)
            EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x02), want);
        // Disarms the fault, since the forever case would otherwise stay active after its listed
        // reads.
        fail_transfers(kBus, 0, 0, 0);
    }
}

TEST_F(FakeI2c, AbsentBoardAndForeignSlaveGetNoAcknowledge)
{
    bus->board_of(kBus).set_board_present(false);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x02), -ENXIO);
    bus->board_of(kBus).set_board_present(true);
    // The board is present again, so the address alone causes the second refusal. Selecting an
    // address nobody answers still succeeds.
    ASSERT_EQ(ioctl(fd, I2C_SLAVE, 0x50), 0);
    EXPECT_EQ(i2c_smbus_read_byte_data(fd, 0x02), -ENXIO);
}

// Works without the fixture because it needs opens that fail, and uses bus 55 to keep its log
// apart from bus 41.
TEST(FakeI2cOpen, FailuresAndCapture)
{
    const fake_i2c::Api *bus = fake_i2c::api();
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(::open("/dev/i2c-x", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    bus->fail_open(55, EACCES);
    EXPECT_EQ(::open("/dev/i2c-55", O_RDWR), -1);
    EXPECT_EQ(errno, EACCES);
    bus->fail_open(55, 0);
    bus->fail_slave(55, EBUSY);
    int fd = ::open("/dev/i2c-55", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ioctl(fd, I2C_SLAVE, 0x6A), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(::close(fd), 0);
    auto log = bus->log(55);
    // The refused open, the good open, the refused address selection and the close.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, FAKE_I2C_OPEN);
    EXPECT_EQ(log[0].result, -EACCES);
    EXPECT_EQ(log[2].kind, FAKE_I2C_SLAVE_SET);
    EXPECT_EQ(log[3].kind, FAKE_I2C_CLOSE);
    // Other paths and descriptors are untouched.
    int other = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_EQ(ioctl(other, I2C_SLAVE, 0x6A), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(::close(other), 0);
}

TEST(FakeI2cSleep, FastSleepRecords)
{
    const fake_i2c::Api *bus = fake_i2c::api();
    ASSERT_NE(bus, nullptr);
    bus->set_fast_sleep(1);
    auto t0 = std::chrono::steady_clock::now();
    usleep(100000);
    timespec ts{2, 0};
    nanosleep(&ts, nullptr);
    bus->set_fast_sleep(0);
    // Real sleeps would take 2.1 seconds, so finishing under 500 ms shows they were skipped.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    // Both calls are recorded in microseconds, in call order: 2 s becomes 2000000.
    EXPECT_EQ(bus->sleeps(), (std::vector<uint64_t>{100000, 2000000}));
}
