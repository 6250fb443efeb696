// The platform's I2C register-bridge device on the fake I2C bus.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "fake_i2c_control.hpp"
#include "io/kor_io.h"
#include "platform/halvik_tb3390_16ka_i2c.h"
#include "tests/support/kor_log_capture.hpp"
#include "tests/support/sleep_record.hpp"

using kor_test::LogCapture;
using kor_test::SleepRecord;

namespace {

// Must match the number in the "/dev/i2c-41" paths below, because the fake bus files its logs,
// boards and injected failures under this number.
constexpr int kBus = 41;

// One byte transfer of the bridge as the fake bus logged it.
struct Byte {
    // Holds W or R as defined below. The remaining two fields are the bridge's register number and
    // the byte moved.
    uint8_t rw;
    uint8_t reg;
    uint8_t value; // written, or read back
    bool operator==(const Byte &o) const { return rw == o.rw && reg == o.reg && value == o.value; }
};
// Lets a failed comparison print readable transfers: {W, 0x10, 0x30} shows as "W 10=30".
std::ostream &operator<<(std::ostream &os, const Byte &b)
{
    char t[32];
    std::snprintf(t, sizeof(t), "%s %02X=%02X", b.rw ? "R" : "W", b.reg, b.value);
    return os << t;
}
constexpr uint8_t W = 0, R = 1;

// Each test gets a newly opened bridge on a reset fake bus. SetUp clears the bus log and the
// captured text after the open, so expected transfers and trace lines start at the test's own
// first access.
class Bridge : public ::testing::Test {
  protected:
    void SetUp() override
    {
        bus = fake_i2c::api();
        // A fatal failure here skips the test body, but TearDown still runs, which is one reason
        // it checks io for null.
        ASSERT_NE(bus, nullptr) << "run with LD_PRELOAD of the fake I2C shim";
        bus->reset();
        io = halvik_i2c_driver_init("io_serial0", "/dev/i2c-41");
        ASSERT_NE(io, nullptr);
        bus->log_clear(kBus);
        log.clear();
    }
    void TearDown() override
    {
        if (io) {
            // Closing must succeed, so a test that takes the lock has to release it before it
            // ends.
            EXPECT_EQ(kor_io_close(io), 0);
        }
    }
    // Reduces the logged transfers to comparable bytes. A read takes its value from the result and
    // a write from its first data byte.
    std::vector<Byte> bytes() const
    {
        std::vector<Byte> out;
        for (const fake_i2c_xfer &x : bus->transfers(kBus)) {
            EXPECT_EQ(x.size, 2u) << "byte transfers only";
            out.push_back({x.read_write, x.command, x.read_write ? (uint8_t)x.result : x.data[0]});
        }
        return out;
    }
    board_sim::Board &board() { return bus->board_of(kBus); }

    const fake_i2c::Api *bus = nullptr;
    LogCapture log;
    SleepRecord sleeps;
    kor_io_device *io = nullptr;
};

// The address bytes go to 0x10-0x13 and the data bytes to 0x20-0x23. Writing 1 to 0x01 then starts
// the write, and a zero read from 0x02 ends the wait: ten transfers in all.
TEST_F(Bridge, WriteSendsAddressThenDataMostSignificantByteFirst)
{
    EXPECT_EQ(kor_io_write(io, 0x30090300, 3, "lane"), 0);
    EXPECT_EQ(board().writes_to(0x30090300), (std::vector<uint32_t>{3}));
    EXPECT_EQ(bytes(), (std::vector<Byte>{{W, 0x10, 0x30}, {W, 0x11, 0x09}, {W, 0x12, 0x03}, {W, 0x13, 0x00},
                                          {W, 0x20, 0x00}, {W, 0x21, 0x00}, {W, 0x22, 0x00}, {W, 0x23, 0x03},
                                          {W, 0x01, 0x01}, {R, 0x02, 0x00}}));
    EXPECT_TRUE(log.has({"name=io_serial0", "level=DEBUG", "text=\"I2C_WRITE addr=30090300 data=00000003 lane\""}));
    EXPECT_TRUE(sleeps.sleeps().empty()); // an idle bridge costs no sleep
}

// A read sends the address, writes 2 to 0x01 and waits on 0x02 before it fetches 0x20-0x23.
// Fetching the data earlier would not match the expected sequence.
TEST_F(Bridge, ReadAssemblesTheDataWindowMostSignificantByteFirst)
{
    board().poke(0x30091004, 0x0000000B);
    u32 v = 0;
    EXPECT_EQ(kor_io_read(io, 0x30091004, &v, nullptr), 0);
    EXPECT_EQ(v, 0x0000000Bu);
    EXPECT_EQ(bytes(), (std::vector<Byte>{{W, 0x10, 0x30}, {W, 0x11, 0x09}, {W, 0x12, 0x10}, {W, 0x13, 0x04},
                                          {W, 0x01, 0x02}, {R, 0x02, 0x00}, {R, 0x20, 0x00}, {R, 0x21, 0x00},
                                          {R, 0x22, 0x00}, {R, 0x23, 0x0B}}));
    EXPECT_TRUE(log.has({"level=DEBUG", "text=\"I2C_READ addr=30091004 data=0000000B \""}));

    // Four different bytes show up any swap in the assembly, which the single non-zero byte above
    // could not fully do.
    board().poke(0x10, 0x89ABCDEF);
    EXPECT_EQ(kor_io_read(io, 0x10, &v, "id"), 0);
    EXPECT_EQ(v, 0x89ABCDEFu);
}

TEST_F(Bridge, ReadyWaitSleepsOnlyAfterBusyReads)
{
    bus->set_busy(kBus, 2);
    EXPECT_EQ(kor_io_write(io, 0x40, 1, nullptr), 0);
    // Two busy answers cost one sleep each; the third read finds the bridge ready and adds none.
    EXPECT_EQ(sleeps.sleeps(), (std::vector<u32>{100, 100}));
}

TEST_F(Bridge, BusyBridgeFailsAfter50000ReadsAndSleeps)
{
    bus->set_busy(kBus, FAKE_I2C_ALWAYS_BUSY);
    EXPECT_EQ(kor_io_write(io, 0x40, 1, nullptr), 1008);
    size_t ready_reads = 0;
    // The log also holds the address, data and command bytes, so only reads of 0x02 are counted.
    for (const Byte &b : bytes())
        ready_reads += b.rw == R && b.reg == 0x02;
    EXPECT_EQ(ready_reads, 50000u);
    // The count equals the reads, so the last busy read is followed by a sleep too.
    EXPECT_EQ(sleeps.count(100), 50000u);
    EXPECT_FALSE(log.has({"text=\"I2C_WRITE"}));
}

TEST_F(Bridge, FailedTransfersGiveTheWriteAndReadCodes)
{
    // The ready read of a write is its tenth transfer: it fails at once.
    bus->fail_transfer(kBus, 9, EIO);
    EXPECT_EQ(kor_io_write(io, 0x40, 1, nullptr), 1008);
    EXPECT_TRUE(sleeps.sleeps().empty());

    u32 v = 0x55;
    // The index is zero-based and counts from this call: 0-3 are address bytes, 4 the command, 5
    // the ready read and 6-9 the data, so 7 is the read of 0x21.
    bus->fail_transfer(kBus, 7, EIO); // a data byte of a read
    EXPECT_EQ(kor_io_read(io, 0x40, &v, nullptr), 1009);
    bus->fail_transfer(kBus, 0, EIO); // an address byte
    EXPECT_EQ(kor_io_read(io, 0x40, &v, nullptr), 1009);
    EXPECT_EQ(kor_io_read(io, 0x40, nullptr, nullptr), 1009);
    EXPECT_FALSE(log.has({"text=\"I2C_READ"}));

    // A board access that fails shows as a failed ready read.
    board().fail(0x44, board_sim::Dir::read);
    EXPECT_EQ(kor_io_read(io, 0x44, &v, nullptr), 1009);
}

TEST_F(Bridge, BlockAccessesAreOneTransactionPerWord)
{
    const u32 words[3] = {7, 8, 9};
    // The step of 0x10 puts the three words at 0x100, 0x110 and 0x120.
    EXPECT_EQ(kor_io_continuous_write(io, 0x100, words, 3, 0x10, nullptr), 0);
    EXPECT_EQ(board().peek(0x100), 7u);
    EXPECT_EQ(board().peek(0x110), 8u);
    EXPECT_EQ(board().peek(0x120), 9u);
    u32 buf[3] = {};
    EXPECT_EQ(kor_io_continuous_read(io, 0x100, buf, 3, 0x10, nullptr), 0);
    EXPECT_EQ(buf[2], 9u);
    // A null buffer gives 3, not the 1009 that a single read gives for a null result pointer.
    EXPECT_EQ(kor_io_continuous_read(io, 0x100, nullptr, 3, 4, nullptr), 3);
    EXPECT_EQ(kor_io_continuous_write(io, 0x100, nullptr, 3, 4, nullptr), 3);
    bus->log_clear(kBus);
    // A count of zero succeeds without touching the bus.
    EXPECT_EQ(kor_io_continuous_read(io, 0x100, buf, 0, 4, nullptr), 0);
    EXPECT_TRUE(bytes().empty());

    board().fail(0x110, board_sim::Dir::write);
    EXPECT_EQ(kor_io_continuous_write(io, 0x100, words, 3, 0x10, nullptr), 1008);
    // The one write is from the successful block above; the failure at 0x110 ended the second
    // block before its third word.
    EXPECT_EQ(board().writes_to(0x120).size(), 1u); // the third word was not sent again
}

TEST_F(Bridge, MaskWriteChangesOnlyTheMaskedBits)
{
    board().poke(0x200, 0xAAAAAAAA);
    EXPECT_EQ(kor_io_mask_write(io, 0x200, 0x12345678, 0x0000FF00, nullptr), 0);
    // Bits outside the mask keep 0xAAAA00AA and the masked bits supply 0x5600, giving 0xAAAA56AA.
    EXPECT_EQ(board().peek(0x200), 0xAAAA56AAu);

    board().fail(0x204, board_sim::Dir::read);
    EXPECT_EQ(kor_io_mask_write(io, 0x204, 1, 1, nullptr), 1009);
    EXPECT_TRUE(log.has({"name=io_serial0", "level=ERR", "text=\"register read error (ERR_CODE:1009)\""}));
    // Without the old value there is nothing to merge, so a failed read must stop the write.
    EXPECT_TRUE(board().writes_to(0x204).empty());

    // The read is traced as soon as it succeeded, so a failing write still
    // leaves it in the trace, before the write's error.
    log.clear();
    board().poke(0x208, 0x0000000F);
    board().fail(0x208, board_sim::Dir::write);
    EXPECT_EQ(kor_io_mask_write(io, 0x208, 0xF0, 0xF0, nullptr), 1008);
    const std::vector<std::string> want = {
        "I2C_READ addr=00000208 data=0000000F ",
        "register write error (ERR_CODE:1008)",
    };
    // Keeps just the access traces and error lines, in order, so other log text cannot disturb the
    // comparison.
    std::vector<std::string> got;
    for (const std::string &t : log.texts())
        if (t.rfind("I2C_", 0) == 0 || t.find("error") != std::string::npos)
            got.push_back(t);
    EXPECT_EQ(got, want);
}

TEST_F(Bridge, ClassDefaultsServeTheEmptySlots)
{
    // Successive reads give 0, 0 and 4, so the wait sleeps 10 twice before the condition holds.
    board().script(0x300, {0, 0, 4});
    EXPECT_EQ(kor_io_cond_wait(io, 10, 100000, 0x300, 4, 4), 0); // default poll over the read slot
    EXPECT_EQ(sleeps.count(10), 2u);
    EXPECT_EQ(kor_io_wait(io, 7), 0);
    EXPECT_EQ(sleeps.count(7), 1u);
    EXPECT_EQ(kor_io_get_lock(io), 0);
    EXPECT_EQ(kor_io_release_lock(io), 0);
    kor_cond_wait_detail d{};
    // Operations with neither a driver function nor a working default answer 6.
    EXPECT_EQ(kor_io_cond_wait_detail(io, &d), 6);
    EXPECT_EQ(kor_io_suspend(io), 6);
    EXPECT_EQ(kor_io_resume(io), 6);
    EXPECT_STREQ(kor_io_name(io), "io_serial0");
}

// Two callers writing different registers at once: each transaction keeps
// its address and data bytes together, so no write lands on the other's
// register.
TEST_F(Bridge, ConcurrentTransactionsDoNotInterleave)
{
    constexpr int kWrites = 300;
    auto writer = [&](u32 addr, u32 value) {
        for (int i = 0; i < kWrites; i++)
            ASSERT_EQ(kor_io_write(io, addr, value, nullptr), 0);
    };
    std::thread a(writer, 0x11111110u, 0xAAAAAAAAu);
    std::thread b(writer, 0x22222220u, 0x55555555u);
    // Reads from this thread compete as well, since they load the same address registers 0x10-0x13
    // as the writes.
    u32 v = 0;
    for (int i = 0; i < kWrites; i++)
        ASSERT_EQ(kor_io_read(io, 0x33333330u, &v, nullptr), 0);
    a.join();
    b.join();
    auto to_a = board().writes_to(0x11111110u);
    auto to_b = board().writes_to(0x22222220u);
    EXPECT_EQ(to_a, std::vector<uint32_t>(kWrites, 0xAAAAAAAAu));
    EXPECT_EQ(to_b, std::vector<uint32_t>(kWrites, 0x55555555u));
    // The total also catches a write whose mixed address bytes hit some third register.
    EXPECT_EQ(board().count(board_sim::Op::write), 2u * kWrites);
}

TEST_F(Bridge, CloseReleasesTheDescriptor)
{
    EXPECT_EQ(kor_io_close(io), 0);
    // Keeps TearDown from closing the device a second time.
    io = nullptr;
    auto entries = bus->log(kBus);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().kind, FAKE_I2C_CLOSE);
}

TEST_F(Bridge, CloseUnderAHeldLockKeepsTheDeviceWhole)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer reports the destroy of a held mutex that this test provokes";
#endif
    ASSERT_EQ(kor_io_get_lock(io), 0);
    // The held lock makes the mutex destroy fail, and close must give up at that point, before it
    // releases the descriptor.
    EXPECT_EQ(kor_io_close(io), 103);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"mutex destroy error (ERR_CODE:103)\""}));
    for (const fake_i2c_xfer &x : bus->log(kBus))
        EXPECT_NE(x.kind, FAKE_I2C_CLOSE) << "the descriptor must stay open";
    // The device stays usable after the refused close, even while this thread still holds the
    // lock.
    EXPECT_EQ(kor_io_write(io, 0x50, 1, nullptr), 0);
    EXPECT_EQ(board().writes_to(0x50), (std::vector<uint32_t>{1}));
    // Needed so that the close in TearDown can destroy the mutex.
    EXPECT_EQ(kor_io_release_lock(io), 0);
}

// Uses no fixture, because opening the device is itself under test; it therefore resets the bus
// and closes the device on its own.
TEST(BridgeInit, OpenAndBindFailuresPrintAndGiveNull)
{
    const fake_i2c::Api *bus = fake_i2c::api();
    ASSERT_NE(bus, nullptr);
    bus->reset();
    bus->fail_open(kBus, ENOENT);
    testing::internal::CaptureStdout();
    EXPECT_EQ(halvik_i2c_driver_init("b", "/dev/i2c-41"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "failed to open /dev/i2c-41\n");

    // An error of 0 lifts the injected open failure, so the next attempt gets as far as binding.
    bus->fail_open(kBus, 0);
    bus->fail_slave(kBus, EBUSY);
    testing::internal::CaptureStdout();
    EXPECT_EQ(halvik_i2c_driver_init("b", "/dev/i2c-41"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "failed to ioctl\n");
    auto entries = bus->log(kBus);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().kind, FAKE_I2C_CLOSE); // the descriptor was not kept

    LogCapture log;
    EXPECT_EQ(halvik_i2c_driver_init(nullptr, "/dev/i2c-41"), nullptr);
    EXPECT_EQ(halvik_i2c_driver_init("b", nullptr), nullptr);
    bus->fail_slave(kBus, 0);
    kor_io_device *io = halvik_i2c_driver_init("b", "/dev/i2c-41");
    ASSERT_NE(io, nullptr);
    EXPECT_TRUE(halvik_i2c_is_bridge(io));
    // Lines logged before the device exists carry the name "non"; later ones carry the given name.
    EXPECT_TRUE(log.has({"name=non", "func=halvik_i2c_driver_init", "text=\"halvik_i2c_driver_init start.\""}));
    EXPECT_TRUE(log.has({"func=_sys_i2c_create", "text=\"Memory allocate (address="}));
    // The logged pointer must be the very device handed back to the caller.
    char text[64];
    std::snprintf(text, sizeof(text), "text=\"driver = %p\"", (void *)io);
    EXPECT_TRUE(log.has({"name=b", text}));
    EXPECT_EQ(kor_io_close(io), 0);
    EXPECT_FALSE(halvik_i2c_is_bridge(nullptr));
}

} // namespace
