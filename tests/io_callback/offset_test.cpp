// The address-offset window.
#include <gtest/gtest.h>

#include <pthread.h>

#include "boardsim_serve.h"
#include "board_sim.hpp"
#include "io/kor_offset.h"
#include "tests/support/kor_log_capture.hpp"

using board_sim::Board;
using board_sim::Op;

namespace {

// Builds a simulated board with a callback device on it. Each test opens its own windows over that
// device and closes them before TearDown closes the device beneath.
class Offset : public ::testing::Test {
protected:
    void SetUp() override
    {
        lower = boardsim_generic_device(&sim, "board", BOARDSIM_SERVE_WAIT);
        ASSERT_NE(lower, nullptr);
    }
    // Runs before the members are destroyed, so the board is still there when the close reaches
    // it.
    void TearDown() override { kor_io_close(lower); }
    Board sim;
    kor_io_device *lower = nullptr;
};

// A lower device with a poll-record slot and the default lock.
struct DetailLower {
    kor_io_device *io;
    std::vector<u32> addrs;
};
// The poll slot receives the device and the record but no test data, so the addresses it sees go
// out through this global. It must be set before the first poll.
DetailLower *g_detail;

// Fills the output fields with fixed numbers that the test can recognise. The count is added to,
// not assigned, which shows whether the window carries the caller's counter down: two calls from 0
// give 6.
int detail_poll(kor_io_device *, kor_cond_wait_detail *d)
{
    g_detail->addrs.push_back(d->addr);
    d->value = 0x20;
    d->count += 3;
    d->start = 100;
    d->last = 200;
    return 0;
}
// Undoes the set-up done by hand in the test. The lock must be free by then, since destroying a
// held mutex is undefined.
int detail_close(kor_io_device *io)
{
    pthread_mutex_destroy(&io->lock);
    free(io);
    return 0;
}
// Value-initialisation leaves the other slots null, and assigning by field name keeps this
// independent of the order of the slots.
kor_io_ops make_detail_ops()
{
    kor_io_ops ops{};
    ops.close = detail_close;
    ops.cond_wait_detail = detail_poll;
    return ops;
}
// Has static lifetime because a device keeps a pointer to its operations until it is closed.
const kor_io_ops detail_ops = make_detail_ops();

} // namespace

// The sum is taken modulo 2^32. In the last two cases it wraps: 0xD0000000 + 0x30000010 is
// 0x100000010, of which 0x00000010 remains.
TEST_F(Offset, AddressArithmetic)
{
    struct Case {
        u32 base, addr, below;
    } cases[] = {
        {0x40000000, 0xB016, 0x4000B016},
        {0x60000000, 0x0080, 0x60000080},
        {0x60010000, 0x0080, 0x60010080},
        {0xD0000000, 0x30000000, 0x00000000},
        {0xD0000000, 0x30000010, 0x00000010},
    };
    for (const Case &c : cases) {
        kor_io_device *w = kor_offset_driver_init("win", lower, c.base);
        ASSERT_NE(w, nullptr);
        // Drops the previous case's accesses, which went to another address and would fail the
        // loop over the log below.
        sim.clear_log();
        u32 v = 0;
        EXPECT_EQ(kor_io_write(w, c.addr, 0x1234, nullptr), 0);
        EXPECT_EQ(kor_io_read(w, c.addr, &v, nullptr), 0);
        EXPECT_EQ(v, 0x1234u);
        // Data comes before mask. Bits outside 0x0F00 survive from 0x1234, giving 0x1034, and the
        // masked data adds 0x0F00, so the register ends at 0x1F34.
        EXPECT_EQ(kor_io_mask_write(w, c.addr, 0xFF00, 0x0F00, nullptr), 0);
        EXPECT_EQ(sim.peek(c.below), 0x1F34u);
        EXPECT_EQ(kor_io_cond_wait(w, 1, 10, c.addr, 0xFFFF, 0x1F34), 0);
        // Covers the write, the read, the masked write and the poll together: none of them may
        // touch an address without the base added.
        for (const auto &a : sim.log())
            EXPECT_EQ(a.addr, c.below) << std::hex << c.base << "+" << c.addr;
        kor_io_close(w);
    }
}

TEST_F(Offset, ForwardsWaitsAndContinuousSlots)
{
    kor_io_device *w = kor_offset_driver_init("win", lower, 0x40000000);
    EXPECT_EQ(kor_io_wait(w, 100), 0);
    EXPECT_EQ(sim.waits(), (std::vector<uint32_t>{100}));
    u32 buf[2];
    // The callback device has no continuous slots: the window passes 6 up.
    EXPECT_EQ(kor_io_continuous_read(w, 0, buf, 2, 4, nullptr), 6);
    EXPECT_EQ(kor_io_continuous_write(w, 0, buf, 2, 4, nullptr), 6);
    kor_io_close(w);
}

// The lower device's 2 passes through unchanged, and the window logs it under its own name with a
// separate text for each kind of access.
TEST_F(Offset, LowerFailureIsLoggedAndPassedUp)
{
    kor_test::LogCapture log;
    kor_io_device *w = kor_offset_driver_init("cfp2", lower, 0x40000000);
    // The failure is set at the board's own address, 0x40000000 + 0xB016. The neighbour 0xB017
    // stays readable, so one failure must not disable the window.
    sim.fail(0x4000B016);
    u32 v;
    EXPECT_EQ(kor_io_read(w, 0xB016, &v, nullptr), 2);
    EXPECT_EQ(kor_io_write(w, 0xB016, 0, nullptr), 2);
    EXPECT_EQ(kor_io_mask_write(w, 0xB016, 0, 1, nullptr), 2);
    EXPECT_TRUE(log.has({"name=cfp2", "level=ERR", "io read error (ERR_CODE:2)"}));
    EXPECT_TRUE(log.has({"name=cfp2", "level=ERR", "io write error (ERR_CODE:2)"}));
    EXPECT_TRUE(log.has({"name=cfp2", "level=ERR", "io mask write error (ERR_CODE:2)"}));
    EXPECT_EQ(kor_io_read(w, 0xB017, &v, nullptr), 0);
    EXPECT_TRUE(log.has({"name=cfp2", "level=DEBUG", "IO_READ_BREAK"}));
    kor_io_close(w);
}

// A window without a lower device can be created. The error 1003 appears at use, so callers cannot
// rely on init to catch a missing device.
TEST(OffsetNoLower, EverySlotAnswers1003)
{
    kor_test::LogCapture log;
    kor_io_device *w = kor_offset_driver_init("orphan", nullptr, 0x40000000);
    ASSERT_NE(w, nullptr);
    u32 v = 0, buf[1] = {0};
    kor_cond_wait_detail d{};
    EXPECT_EQ(kor_io_read(w, 0, &v, nullptr), 1003);
    EXPECT_EQ(kor_io_continuous_read(w, 0, buf, 1, 4, nullptr), 1003);
    EXPECT_EQ(kor_io_write(w, 0, 0, nullptr), 1003);
    EXPECT_EQ(kor_io_continuous_write(w, 0, buf, 1, 4, nullptr), 1003);
    EXPECT_EQ(kor_io_mask_write(w, 0, 0, 0, nullptr), 1003);
    EXPECT_EQ(kor_io_wait(w, 0), 1003);
    EXPECT_EQ(log.count({"name=orphan", "internal parameter error (ERR_CODE:1003)"}), 6u);
    EXPECT_EQ(kor_io_cond_wait(w, 0, 0, 0, 0, 0), 1003);
    EXPECT_EQ(kor_io_cond_wait_detail(w, &d), 1003);
    EXPECT_EQ(kor_io_get_lock(w), 1003);
    EXPECT_EQ(kor_io_release_lock(w), 1003);
    // Still six after four more failures. The search text is shorter this time, so a line with any
    // error code would be counted.
    EXPECT_EQ(log.count({"name=orphan", "internal parameter error"}), 6u) << "slots 8-11 are silent";
    kor_io_close(w);
}

TEST(OffsetInit, NullNameRefused)
{
    kor_test::LogCapture log;
    // The name alone causes the refusal: the same null device and zero base are accepted below.
    EXPECT_EQ(kor_offset_driver_init(nullptr, nullptr, 0), nullptr);
    EXPECT_TRUE(log.has({"level=ERR", "name pointer error (ERR_CODE:3)"}));
    std::string long_name(40, 'w');
    kor_io_device *w = kor_offset_driver_init(long_name.c_str(), nullptr, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(kor_io_name(w)), std::string(31, 'w'));
    EXPECT_TRUE(log.has({"name=" + std::string(31, 'w') + ",", "level=DEBUG", "driver = 0x"}));
    kor_io_close(w);
}

// The window must add its base for the lower call and leave the caller's address as it was. If the
// sum stayed in the record, the second poll would go to 0x8000B016.
TEST(OffsetDetail, ReusedRecordKeepsCallersAddress)
{
    DetailLower dl;
    g_detail = &dl;
    // Assembled by hand: the operations and the lock have to be in place before the window uses
    // the device, and detail_close takes it apart again.
    dl.io = kor_alloc_io_driver(0);
    ASSERT_NE(dl.io, nullptr);
    dl.io->ops = &detail_ops;
    pthread_mutex_init(&dl.io->lock, nullptr);
    kor_io_device *w = kor_offset_driver_init("win", dl.io, 0x40000000);

    kor_cond_wait_detail d{};
    d.interval_ms = 10;
    d.timeout_ms = 100;
    d.addr = 0xB016;
    d.mask = 0x20;
    d.expected = 0x20;
    EXPECT_EQ(kor_io_cond_wait_detail(w, &d), 0);
    EXPECT_EQ(kor_io_cond_wait_detail(w, &d), 0);
    EXPECT_EQ(dl.addrs, (std::vector<u32>{0x4000B016, 0x4000B016})) << "the base is added once per call";
    EXPECT_EQ(d.addr, 0xB016u);
    EXPECT_EQ(d.value, 0x20u);
    EXPECT_EQ(d.count, 6u) << "the count accumulates over reuse";
    EXPECT_EQ(d.start, 100u);
    EXPECT_EQ(d.last, 200u);
    EXPECT_EQ(kor_io_cond_wait_detail(w, nullptr), 3);

    // The window's lock slots act on the lower device's default lock.
    EXPECT_EQ(kor_io_get_lock(w), 0);
    // A trylock from the same thread fails on a held mutex, which proves that the window locked
    // this device's mutex and not one of its own.
    EXPECT_NE(pthread_mutex_trylock(&dl.io->lock), 0);
    EXPECT_EQ(kor_io_release_lock(w), 0);
    // Success here takes the lock, so it must be released again before detail_close destroys it.
    EXPECT_EQ(pthread_mutex_trylock(&dl.io->lock), 0);
    pthread_mutex_unlock(&dl.io->lock);

    kor_io_close(w);
    EXPECT_EQ(kor_io_cond_wait_detail(dl.io, &d), 0) << "closing the window leaves the lower device usable";
    kor_io_close(dl.io);
}
