// The PCIe register device: failure paths over /dev/null (whose ioctls fail),
// register records and trace lines over a fake device node.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "io/kor_io.h"
#include "io/kor_pcie.h"
#include "tests/support/sleep_record.hpp"
#include "sys/kor_sys_lib.h"
#include "tests/support/fake_pcie.hpp"
#include "tests/support/kor_log_capture.hpp"

using kor_test::FakePcieFile;
using kor_test::LogCapture;
using kor_test::SleepRecord;

namespace {

// Each test gets a fresh fake node with one driver on it. The node shows which ioctls arrived, the
// log what was traced, and the sleep record how long polls would have slept.
class PcieDriver : public ::testing::Test {
  protected:
    void SetUp() override
    {
        io = kor_pcie_driver_init("pcie0", node.path());
        ASSERT_NE(io, nullptr);
        // Opening the device may leave calls and log lines behind. Clearing both lets the tests
        // compare exact counts.
        node.clear_calls();
        log.clear();
    }
    void TearDown() override
    {
        // The close must succeed in whatever state a test leaves the device, including suspended
        // or after an earlier close was refused.
        if (io) {
            EXPECT_EQ(kor_io_close(io), 0);
        }
    }
    FakePcieFile node;
    LogCapture log;
    SleepRecord sleeps;
    kor_io_device *io = nullptr;
};

TEST_F(PcieDriver, ReadAndWriteAreOneIoctlEachWithTraceLines)
{
    // Register contents are set on the board directly, so the reads and writes counted below are
    // the driver's alone.
    node.board().poke(0x1000, 0xCAFEF00D);
    u32 v = 0;
    EXPECT_EQ(kor_io_read(io, 0x1000, &v, "chip id"), 0);
    EXPECT_EQ(v, 0xCAFEF00Du);
    EXPECT_EQ(kor_io_write(io, 0x2004, 0x12345678, "ctrl"), 0);
    EXPECT_EQ(node.board().peek(0x2004), 0x12345678u);

    // A copy taken now, so the further read at the end of the test does not disturb the count of
    // two.
    auto calls = node.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].request, (unsigned long)KOR_SYS_PCIE_IOCTL_READ);
    EXPECT_EQ(calls[0].addr, 0x1000u);
    EXPECT_EQ(calls[1].request, (unsigned long)KOR_SYS_PCIE_IOCTL_WRITE);
    EXPECT_EQ(calls[1].addr, 0x2004u);
    EXPECT_EQ(calls[1].data, 0x12345678u);

    // The value follows the comment marker because it is a result. In a write trace it is an
    // operand and stands before the marker.
    EXPECT_TRUE(log.has({"name=pcie0", "level=INFO", "text=\"R00001000;           // value=CAFEF00D : chip id\""}));
    EXPECT_TRUE(log.has({"name=pcie0", "level=INFO", "text=\"W00002004 12345678;  // : ctrl\""}));
    // A NULL description prints as empty text.
    EXPECT_EQ(kor_io_read(io, 0x1000, &v, nullptr), 0);
    EXPECT_TRUE(log.has({"text=\"R00001000;           // value=CAFEF00D : \""}));
}

// A trace line records the attempt and not its success. A failed read prints 00000000 while the
// caller's variable keeps its 7, so the trace does not take its value from the caller.
TEST_F(PcieDriver, FailedAccessesStillWriteTheirTraceLines)
{
    node.board().fail(0x40);
    u32 v = 7;
    EXPECT_EQ(kor_io_read(io, 0x40, &v, "a"), 2);
    EXPECT_EQ(v, 7u); // untouched
    EXPECT_EQ(kor_io_write(io, 0x40, 5, "b"), 2);
    EXPECT_TRUE(log.has({"text=\"R00000040;           // value=00000000 : a\""}));
    EXPECT_TRUE(log.has({"text=\"W00000040 00000005;  // : b\""}));

    // A missing output pointer is refused with 3, which tells it apart from a failed access,
    // answered with 2.
    EXPECT_EQ(kor_io_read(io, 0x40, nullptr, nullptr), 3);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"Invalid parameter 'data'\""}));
}

// A block is a series of single-word ioctls: four words from 0x100 go to 0x100, 0x104, 0x108 and
// 0x10C. A step other than 4 is refused.
TEST_F(PcieDriver, BlockAccessesWalkWordsWithStepFour)
{
    for (u32 i = 0; i < 4; i++)
        node.board().poke(0x100 + 4 * i, 0xA0 + i);
    u32 buf[4] = {};
    EXPECT_EQ(kor_io_continuous_read(io, 0x100, buf, 4, 4, "blk"), 0);
    EXPECT_EQ(buf[0], 0xA0u);
    EXPECT_EQ(buf[3], 0xA3u);
    EXPECT_EQ(node.calls().size(), 4u);

    const u32 words[3] = {1, 2, 3};
    node.clear_calls();
    // 0x208 is the third word, 0x200 + 2 * 4. The two words before it are already written and stay
    // written, so a failed block write may be partly done.
    node.board().fail(0x208, board_sim::Dir::write);
    EXPECT_EQ(kor_io_continuous_write(io, 0x200, words, 3, 4, nullptr), 2);
    EXPECT_EQ(node.board().peek(0x200), 1u);
    EXPECT_EQ(node.board().peek(0x204), 2u);
    EXPECT_EQ(node.calls().size(), 3u); // stopped at the failing word

    node.clear_calls();
    // A count of zero succeeds without touching the device.
    EXPECT_EQ(kor_io_continuous_write(io, 0x200, words, 0, 4, nullptr), 0);
    EXPECT_EQ(kor_io_continuous_read(io, 0x100, buf, 0, 4, nullptr), 0);
    EXPECT_TRUE(node.calls().empty());

    // Steps of 8 and 0 and null buffers are all refused before the first ioctl, as the empty call
    // list below confirms.
    EXPECT_EQ(kor_io_continuous_read(io, 0x100, buf, 4, 8, nullptr), 3);
    EXPECT_EQ(kor_io_continuous_read(io, 0x100, nullptr, 4, 4, nullptr), 3);
    EXPECT_EQ(kor_io_continuous_write(io, 0x100, words, 3, 0, nullptr), 3);
    EXPECT_EQ(kor_io_continuous_write(io, 0x100, nullptr, 3, 4, nullptr), 3);
    EXPECT_TRUE(node.calls().empty());
    // No trace line for block accesses.
    EXPECT_FALSE(log.has({"text=\"R00000100;"}));
}

// Walks the device through open, suspended, open again and suspended with its node gone. A
// repeated request reports its own code and leaves the state as it is.
TEST_F(PcieDriver, SuspendAndResumeCodes)
{
    EXPECT_EQ(kor_io_suspend(io), 0);
    EXPECT_TRUE(log.has({"text=\"PCIE_SUSPEND success\""}));
    u32 v = 0;
    EXPECT_EQ(kor_io_read(io, 0, &v, nullptr), 3); // no handle
    EXPECT_EQ(kor_io_write(io, 0, 1, nullptr), 3);
    // Suspending twice is an error, 1006, but harmless: the resume that follows still works.
    EXPECT_EQ(kor_io_suspend(io), 1006);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"PCIE_SUSPEND already suspended (ERR_CODE:1006)\""}));

    EXPECT_EQ(kor_io_resume(io), 0);
    EXPECT_TRUE(log.has({"text=\"PCIE_RESUME success\""}));
    // The second resume must not close or replace the working handle, which the read of 0x55 below
    // confirms.
    EXPECT_EQ(kor_io_resume(io), 1007);
    EXPECT_TRUE(log.has({"text=\"PCIE_RESUME fail already resumed (ERR_CODE:1007)\""}));
    node.board().poke(0x10, 0x55);
    EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), 0); // still open
    EXPECT_EQ(v, 0x55u);

    // The node goes away while suspended: resume fails and can be retried.
    EXPECT_EQ(kor_io_suspend(io), 0);
    node.remove();
    EXPECT_EQ(kor_io_resume(io), 1007);
    EXPECT_TRUE(log.has({"text=\"PCIE_RESUME fail pcie_create error (ERR_CODE:1007)\""}));
    // The answer 1006 shows that the failed resume left the device suspended and not half open.
    EXPECT_EQ(kor_io_suspend(io), 1006);
    // Close works in the suspended state (TearDown).
}

// A register sequence takes the device lock, and suspend takes the same lock before it drops the
// handle, so it cannot pull the device away in the middle of the sequence.
TEST_F(PcieDriver, SuspendWaitsForTheRegisterSequenceHoldingTheDeviceLock)
{
    // Locked before the thread starts, so suspend has to wait however the threads are scheduled.
    ASSERT_EQ(kor_io_get_lock(io), 0);
    std::atomic<bool> suspended{false};
    std::thread t([&] {
        EXPECT_EQ(kor_io_suspend(io), 0);
        suspended = true;
    });
    // Gives the thread time to reach the lock. A slow start cannot make the next check fail, since
    // the flag is still false then.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(suspended.load());
    u32 v = 0;
    // Reads do not wait for the device lock. If they did, a thread that holds it for a sequence
    // would block on its own access.
    EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), 0); // the handle is still there
    // Must come before the join: the thread is waiting for this lock, and joining first would
    // hang.
    EXPECT_EQ(kor_io_release_lock(io), 0);
    t.join();
    EXPECT_TRUE(suspended.load());
    EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), 3);
}

// Close gives up when the mutex cannot be destroyed, and it does so before it releases anything
// else. The caller keeps a working device and can close it later.
TEST_F(PcieDriver, CloseUnderAHeldLockKeepsTheDeviceWhole)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer reports the destroy of a held mutex that this test provokes";
#endif
    node.board().poke(0x10, 0x42);
    ASSERT_EQ(kor_io_get_lock(io), 0);
    EXPECT_EQ(kor_io_close(io), 103);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"mutex destroy error (ERR_CODE:103)\""}));
    u32 v = 0;
    EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), 0); // the handle is still open
    EXPECT_EQ(v, 0x42u);
    // Without this release the close in TearDown would be refused with 103 again.
    EXPECT_EQ(kor_io_release_lock(io), 0);
    // TearDown closes it for good.
}

TEST_F(PcieDriver, PollEndsOnTheExpectedValueWithItsTraceLines)
{
    // Under mask 0x1 these values give 0, 0 and 1, so the third read ends the poll.
    node.board().script(0x40, {0x0, 0x2, 0x3});
    EXPECT_EQ(kor_io_cond_wait(io, 5, 1000, 0x40, 0x1, 0x1), 0);
    EXPECT_EQ(node.calls().size(), 3u);
    EXPECT_EQ(sleeps.count(5), 2u); // slept between reads only

    auto texts = log.texts();
    // The opening line prints the poll's arguments in hexadecimal: the timeout of 1000 ms appears
    // as 000003E8.
    auto first = std::find(texts.begin(), texts.end(), "P00000040 00000001 00000001 000003E8;");
    ASSERT_NE(first, texts.end());
    EXPECT_TRUE(log.has({"level=DEBUG", "text=\"PCIE_COND_WAIT start\""}));
    EXPECT_TRUE(log.has({"level=DEBUG", "text=\"R00000040;           // value=00000002\""}));
    EXPECT_TRUE(log.has({"level=DEBUG", "text=\"PCIE_COND_WAIT end expected\""}));
    // The last line of the poll (before the dispatcher's end line).
    auto last = std::find(texts.begin(), texts.end(), "R00000040;           // value=00000003 : Last data");
    ASSERT_NE(last, texts.end());
    // Looking one entry further depends on the texts being in the order they were logged. It fixes
    // that the driver logs nothing after its last data line.
    EXPECT_EQ(*(last + 1), "kor_io_cond_wait end.(RET_value:0)");
}

// With an interval of 0 the loop would keep the processor busy, so it sleeps 1 ms on every fifth
// read. 12 reads would give 12 / 5 = 2 sleeps.
TEST_F(PcieDriver, TightPollTimesOutAndYieldsEveryFifthRead)
{
    node.board().poke(0x40, 0);
    u64 t0 = 0, t1 = 0;
    kor_sys_get_mtime(&t0);
    EXPECT_EQ(kor_io_cond_wait(io, 0, 10, 0x40, 0x1, 0x1), 1005);
    kor_sys_get_mtime(&t1);
    // Strictly greater: the poll gives up once more than the timeout has passed, not when it is
    // just reached.
    EXPECT_GT(t1 - t0, 10u);
    size_t reads = node.calls().size();
    EXPECT_GE(reads, 5u);
    EXPECT_EQ(sleeps.count(1), reads / 5);
    // The total equals the number of 1 ms sleeps, so no sleep of another length took place.
    EXPECT_EQ(sleeps.sleeps().size(), reads / 5);
    EXPECT_TRUE(log.has({"level=DEBUG", "text=\"PCIE_COND_WAIT end timeout\""}));
    EXPECT_TRUE(log.has({"text=\"R00000040;           // value=00000000 : Last data\""}));
}

TEST_F(PcieDriver, PollReadFailureEndsThePollWithItsCode)
{
    node.board().script(0x40, {0x0});
    node.board().fail(0x40, board_sim::Dir::read, 1);
    // The read's own code comes back at once, so a caller can tell a broken device from a value
    // that did not arrive in time, which is 1005.
    EXPECT_EQ(kor_io_cond_wait(io, 1, 1000, 0x40, 0x1, 0x1), 2);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"PCIE_COND_WAIT end read error (ERR_CODE:2)\""}));
    EXPECT_TRUE(log.has({"text=\"R00000040;           // value=00000000 : Last data\""}));
}

// The counter in the record goes on from where the caller left it, and the yield on every fifth
// read follows that counter and not the reads of this call.
TEST_F(PcieDriver, DetailPollFillsTheRecordAndCountsFromItsCounter)
{
    node.board().script(0x40, {0x10, 0x11});
    kor_cond_wait_detail d{};
    d.interval_ms = 0;
    d.timeout_ms = 1000;
    d.addr = 0x40;
    d.mask = 0x1;
    d.expected = 0x1;
    d.count = 3; // left by an earlier poll: the second read is the fifth
    EXPECT_EQ(kor_io_cond_wait_detail(io, &d), 0);
    EXPECT_EQ(d.count, 5u);
    EXPECT_EQ(d.value, 0x11u); // raw, before masking
    EXPECT_GT(d.start, 0u);
    EXPECT_GE(d.last, d.start);
    // From a counter of 0, two reads would not sleep. From 3 they are the fourth and fifth, so one
    // yield falls due even though the fifth read matches.
    EXPECT_EQ(sleeps.count(1), 1u);

    EXPECT_EQ(kor_io_cond_wait_detail(io, nullptr), 3);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"PCIE_COND_WAIT end null pointer (ERR_CODE:3)\""}));
}

TEST(PcieDriverInit, RefusesMissingArgumentsAndDevices)
{
    LogCapture log;
    EXPECT_EQ(kor_pcie_driver_init(nullptr, "/dev/null"), nullptr);
    EXPECT_EQ(kor_pcie_driver_init("p", nullptr), nullptr);
    // Counted before the missing path is tried, so the two lines belong to the null name and the
    // null path.
    EXPECT_EQ(log.count({"level=ERR", "text=\"name, path pointer error (ERR_CODE:3)\""}), 2u);
    EXPECT_EQ(kor_pcie_driver_init("p", "/nonexistent/pcie0"), nullptr);
    EXPECT_TRUE(log.has({"level=DEBUG", "text=\"pcie_create_ng\""}));
}

TEST(PcieDriverInit, NamesTheDeviceAndLogsItsCreation)
{
    LogCapture log;
    kor_io_device *io = kor_pcie_driver_init("a_name_longer_than_thirty_one_characters", "/dev/null");
    ASSERT_NE(io, nullptr);
    // The name is cut to 31 characters, and the creation log shows the same shortened form.
    EXPECT_STREQ(kor_io_name(io), "a_name_longer_than_thirty_one_c");
    EXPECT_TRUE(log.has({"text=\"pcie_create_ok\""}));
    EXPECT_TRUE(log.has({"text=\"pcie_name=a_name_longer_than_thirty_one_c\""}));
    EXPECT_TRUE(log.has({"name=non", "text=\"kor_pcie_driver_init start.\""}));
    EXPECT_TRUE(log.has({"name=non", "text=\"kor_pcie_driver_init end.(RET_value:0)\""}));
    EXPECT_EQ(kor_io_close(io), 0);
}

// /dev/null opens but answers no ioctl: every access fails with 2.
TEST(PcieDriverDevNull, AccessesFailWithTwo)
{
    LogCapture log;
    SleepRecord sleeps;
    kor_io_device *io = kor_pcie_driver_init("null", "/dev/null");
    ASSERT_NE(io, nullptr);
    u32 v = 0;
    u32 buf[2] = {};
    EXPECT_EQ(kor_io_read(io, 0x10, &v, "x"), 2);
    EXPECT_EQ(kor_io_write(io, 0x10, 1, "y"), 2);
    EXPECT_EQ(kor_io_continuous_read(io, 0x10, buf, 2, 4, nullptr), 2);
    EXPECT_EQ(kor_io_continuous_write(io, 0x10, buf, 2, 4, nullptr), 2);
    // The poll stops at its first failed read with 2 and does not go on trying until the 100 ms
    // are over.
    EXPECT_EQ(kor_io_cond_wait(io, 1, 100, 0x10, 1, 1), 2);
    EXPECT_TRUE(log.has({"text=\"R00000010;           // value=00000000 : x\""}));
    EXPECT_TRUE(log.has({"text=\"W00000010 00000001;  // : y\""}));
    EXPECT_TRUE(log.has({"text=\"PCIE_COND_WAIT end read error (ERR_CODE:2)\""}));
    // Lock slots are the class's defaults over the device lock.
    EXPECT_EQ(kor_io_get_lock(io), 0);
    EXPECT_TRUE(log.has({"name=null", "text=\"DEFAULT_GET_LOCK\""}));
    EXPECT_EQ(kor_io_release_lock(io), 0);
    // Empty slots: wait is the class default, mask_write the default
    // read-modify-write (which fails at its read here).
    EXPECT_EQ(kor_io_wait(io, 3), 0);
    EXPECT_EQ(sleeps.count(3), 1u);
    EXPECT_EQ(kor_io_mask_write(io, 0x10, 1, 1, nullptr), 2);
    EXPECT_EQ(kor_io_close(io), 0);
}

} // namespace
