// The serial board-monitor driver over a pseudo-terminal with a simulated
// monitor on the master side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "io/kor_io.h"
#include "io/kor_serial.h"
#include "serial_monitor.hpp"
#include "tests/support/sleep_record.hpp"
#include "sys/kor_sys_lib.h"
#include "tests/support/kor_log_capture.hpp"

using kor_test::LogCapture;
using kor_test::SerialMonitor;
using kor_test::SleepRecord;

namespace {

// Anything other than 1 or 2 falls through to carriage return plus line feed. The driver accepts 3
// for that pair and refuses codes outside 1 to 3.
const char *term_text(u32 code)
{
    return code == 1 ? "\r" : code == 2 ? "\n" : "\r\n";
}

// A monitor and a driver on it: commands end in tx, replies in rx.
struct Link {
    // The monitor is built first because the driver needs the path of its slave side. If no
    // terminal could be set up, io stays null and the tests stop at their assertions.
    explicit Link(u32 tx = 1, u32 rx = 3, u8 echo = 0)
        : mon(term_text(tx), term_text(rx), echo == 1)
    {
        if (mon.ok())
            io = kor_serial_driver_init("ser0", mon.slave(), 115200, tx, rx, echo);
    }
    // The destructor body runs before mon is destroyed, so the driver closes its port while the
    // monitor still holds the other end.
    ~Link()
    {
        if (io) {
            EXPECT_EQ(kor_io_close(io), 0);
        }
    }
    SerialMonitor mon;
    kor_io_device *io = nullptr;
};

// Runs the driver with carriage return after commands, carriage return plus line feed after
// replies, and no echo. Link opens the device before SetUp runs and closes it when the fixture is
// destroyed.
class SerialDriver : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(link.mon.ok());
        ASSERT_NE(link.io, nullptr);
        io = link.io;
        // Drops the lines logged while the driver was opened, so that the checks for absent errors
        // see the test's own calls alone.
        log.clear();
    }
    // Declared before link on purpose: members are destroyed in reverse order, so the log capture
    // and the sleep record are still in place when Link closes the device.
    LogCapture log;
    SleepRecord sleeps;
    Link link;
    kor_io_device *io = nullptr;
};

// One scripted answer of the monitor and what a single read must make of it.
struct ReplyCase {
    const char *label;
    std::string reply;
    int ret;
    u32 value;
    const char *error; // the failure's log text, or nullptr
};

// Found by the test framework through its argument type. Without it a failing case would be
// printed as raw bytes.
void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.label;
}

// Adds the parameter to the SerialDriver fixture, so each reply case gets its own monitor and an
// opened driver.
class SerialReply : public SerialDriver, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SerialReply, ReadAnswersFromTheReplyAndPrompt)
{
    const ReplyCase &c = GetParam();
    // The lambda owns a copy of the text, because the monitor calls it later, from outside this
    // statement.
    link.mon.set_reply([reply = std::string(c.reply)](const std::string &) { return reply; });
    // A marker that no reply contains. After a failure it must still be there, which proves that
    // the driver stores nothing it could not parse completely.
    u32 v = 0x5A5A5A5A;
    EXPECT_EQ(kor_io_read(io, 0x10, &v, "reg"), c.ret);
    EXPECT_EQ(v, c.ret == 0 ? c.value : 0x5A5A5A5Au);
    // One command per read: a failed reply is not asked for again.
    EXPECT_EQ(link.mon.raw(), "d 00000010 4\r");
    char trace[80];
    // On failure the trace prints 00000000 and not the caller's marker, as the driver has no value
    // to report.
    std::snprintf(trace, sizeof(trace), "text=\"R00000010;           // value=%08X : reg\"", c.ret == 0 ? c.value : 0);
    EXPECT_TRUE(log.has({"name=ser0", "level=INFO", trace})) << "trace also after a failure";
    if (c.error) {
        EXPECT_TRUE(log.has({"name=ser0", "level=ERR", c.error}));
    } else {
        EXPECT_FALSE(log.has({"level=ERR"}));
    }
}

// The cases separate three failures. 1009 means no complete line came, 1011 that the line does not
// start with eight hexadecimal digits, and 1010 that no prompt followed a good line. The 70 digits
// are valid in themselves but too long, so they count as a receive error. In the fourth case three
// bytes stand before the prompt and are skipped. The labels become test names and must be unique
// and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Replies, SerialReply,
    ::testing::Values(
        ReplyCase{"hex_then_prompt", "0000ABCD\r\n>", 0, 0xABCD, nullptr},
        ReplyCase{"lower_case_digits", "deadbeef\r\n>", 0, 0xDEADBEEF, nullptr},
        ReplyCase{"text_after_the_word", "00000001 ok\r\n>", 0, 1, nullptr},
        ReplyCase{"prompt_after_some_bytes", "00000002\r\n\r\n >", 0, 2, nullptr},
        ReplyCase{"non_hex_digit", "0000ABXD\r\n>", 1011, 0, "text=\"format error (ERR_CODE:1011)\""},
        ReplyCase{"shorter_than_eight_digits", "ABC\r\n>", 1011, 0, "text=\"format error (ERR_CODE:1011)\""},
        ReplyCase{"no_prompt", "0000ABCD\r\nxxxxxxxxxxxx", 1010, 0, "text=\"prompt error (ERR_CODE:1010)\""},
        ReplyCase{"line_longer_than_63_bytes", std::string(70, '1') + "\r\n>", 1009, 0,
                  "text=\"recv error (ERR_CODE:1009)\""},
        ReplyCase{"wrong_line_terminator", "0000ABCD\rX>", 1009, 0, "text=\"recv error (ERR_CODE:1009)\""},
        ReplyCase{"no_reply", "", 1009, 0, "text=\"recv error (ERR_CODE:1009)\""}),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.label); });

TEST_F(SerialDriver, FormatErrorNamesTheFirstBadCharacter)
{
    // A reply cut short names the carriage return that ended it, not a zero.
    const std::pair<const char *, const char *> cases[] = {
        {"0000ABXD\r\n>", "text=\"rs_buf[6] = 58\""},
        {"ABC\r\n>", "text=\"rs_buf[3] = d\""},
        {"1234\r\n>", "text=\"rs_buf[4] = d\""},
        {"\r\n>", "text=\"rs_buf[0] = d\""},
    };
    // The debug line gives the index and the byte in hexadecimal: X at index 6 prints as 58, and
    // the carriage return after "ABC" prints as d at index 3.
    for (const auto &[reply, line] : cases) {
        log.clear();
        // An init-capture makes the copy, since the lambda stays installed after this turn of the
        // loop and a structured binding cannot be captured by name in C++17.
        link.mon.set_reply([reply = std::string(reply)](const std::string &) { return reply; });
        u32 v = 0;
        EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), 1011) << reply;
        EXPECT_TRUE(log.has({"name=ser0", "level=DEBUG", line})) << reply;
    }
}

// Differs from a read in its tracing: a failed read still writes its R line, while a failed write
// leaves no W line.
TEST_F(SerialDriver, WriteSendsTheCommandAndTracesOnlySuccess)
{
    EXPECT_EQ(kor_io_write(io, 0x10, 0x12345678, "ctl"), 0);
    EXPECT_EQ(link.mon.raw(), "m 00000010 12345678\r");
    EXPECT_EQ(link.mon.board().peek(0x10), 0x12345678u);
    EXPECT_TRUE(log.has({"level=INFO", "text=\"W00000010 12345678;  // : ctl\""}));
    EXPECT_EQ(sleeps.count(18), 1u); // the wait after sending

    log.clear();
    // Twelve bytes without a prompt character. The command was sent, but the write counts as
    // failed because the monitor did not confirm it.
    link.mon.set_reply([](const std::string &) { return std::string("xxxxxxxxxxxx"); });
    EXPECT_EQ(kor_io_write(io, 0x14, 1, "ctl"), 1010);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"prompt error (ERR_CODE:1010)\""}));
    EXPECT_FALSE(log.has({"text=\"W00000014"}));
}

// One command fetches at most 128 words, so 300 are split into 128, 128 and 44. The start moves by
// 128 * 4 = 0x200 bytes, and the counts are sent in hexadecimal: 80, 80 and 2C.
TEST_F(SerialDriver, BlockReadOf300WordsTakesThreeCommands)
{
    std::vector<u32> want(300);
    for (u32 i = 0; i < 300; i++) {
        // The values are all different, so a word dropped, repeated or shifted where two commands
        // meet shows up in the comparison.
        want[i] = 0xC0DE0000u + i * 7;
        link.mon.board().poke(0x1000 + 4 * i, want[i]);
    }
    std::vector<u32> buf(300, 0);
    EXPECT_EQ(kor_io_continuous_read(io, 0x1000, buf.data(), 300, 4, "blk"), 0);
    EXPECT_EQ(buf, want);
    EXPECT_EQ(link.mon.commands(), (std::vector<std::string>{"d 00001000 4 80", "d 00001200 4 80", "d 00001400 4 2C"}));
    // The trace follows the commands and not the call: one line for each chunk, with the count in
    // decimal.
    EXPECT_TRUE(log.has({"level=INFO", "text=\"R00001000;           // continuous read : r_count=128 : blk\""}));
    EXPECT_TRUE(log.has({"level=INFO", "text=\"R00001200;           // continuous read : r_count=128 : blk\""}));
    EXPECT_TRUE(log.has({"level=INFO", "text=\"R00001400;           // continuous read : r_count=44 : blk\""}));
}

// Words are stored as they are parsed. A failure therefore leaves the good words before it in the
// buffer and the rest of the buffer untouched.
TEST_F(SerialDriver, BlockReadChecksEveryWordAndKeepsWhatItStored)
{
    struct Case {
        const char *reply;
        int ret;
        size_t stored; // words taken before the failure
    };
    // A line may hold fewer words than requested, and reading goes on with the next. A field that
    // is incomplete or missing ends the read with 1011. In the last case all three words are
    // stored, and the missing prompt alone makes the call fail.
    const Case cases[] = {
        {"00000001 00000002\r\n00000003\r\n>", 0, 3}, // short lines are fine
        {"00000001 0000000G 00000003\r\n>", 1011, 1},
        {"00000001 0000\r\n>", 1011, 1},         // a field cut short by the line end
        {"00000001\r\n\r\n>", 1011, 1},          // a line without a word
        {"00000001 00000002 00000003\r\nxxxxxxxxxxxx", 1010, 3}, // no prompt
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        log.clear();
        // By value: the far end may still answer after this body has ended.
        link.mon.set_reply([reply = std::string(c.reply)](const std::string &) { return reply; });
        // 0xEE marks slots that were not written. The fourth one lies past the requested count of
        // 3 and must survive in all cases.
        u32 buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(kor_io_continuous_read(io, 0x100, buf, 3, 4, nullptr), c.ret);
        // Stored words are numbered from 1, so slot i holds i + 1. With stored at 1, slot 0 is 1
        // and slots 1 and 2 keep the marker.
        for (size_t i = 0; i < 3; i++)
            EXPECT_EQ(buf[i], i < c.stored ? i + 1 : 0xEEu) << i;
        EXPECT_EQ(buf[3], 0xEEu);
        if (c.ret != 0) {
            char text[64];
            std::snprintf(text, sizeof(text), "text=\"serial continuous_read error (ERR_CODE:%d)\"", c.ret);
            EXPECT_TRUE(log.has({"level=ERR", "func=kor_serial_continuous_read", text}));
        }
    }
}

// Reads and writes differ in the step they accept: a read takes 4 and refuses 8, while a write
// also takes 8 and refuses 6.
TEST_F(SerialDriver, BlockAccessArguments)
{
    u32 buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(kor_io_continuous_read(io, 0x100, buf, 4, 8, nullptr), 3);
    EXPECT_EQ(kor_io_continuous_read(io, 0x100, nullptr, 4, 4, nullptr), 3);
    EXPECT_EQ(kor_io_continuous_read(io, 0x100, buf, 0, 4, nullptr), 0);
    EXPECT_EQ(kor_io_continuous_write(io, 0x100, buf, 2, 6, nullptr), 3);
    EXPECT_EQ(kor_io_continuous_write(io, 0x100, nullptr, 2, 4, nullptr), 3);
    EXPECT_EQ(kor_io_continuous_write(io, 0x100, buf, 0, 4, nullptr), 0);
    // Checked before the valid write: refused calls and calls with a count of zero must not send
    // anything to the monitor.
    EXPECT_TRUE(link.mon.commands().empty());

    // A write sends one command per word, so it can leave gaps: a step of 8 gives 0x100, 0x108 and
    // 0x110.
    EXPECT_EQ(kor_io_continuous_write(io, 0x100, buf, 3, 8, nullptr), 0);
    EXPECT_EQ(link.mon.commands(),
              (std::vector<std::string>{"m 00000100 00000001", "m 00000108 00000002", "m 00000110 00000003"}));
}

TEST_F(SerialDriver, PollReadsUntilTheValueMatches)
{
    // Under mask 0x1 these give 0, 0 and 1. Each read is a full command, so three commands reach
    // the monitor.
    link.mon.board().script(0x40, {0x0, 0x2, 0x3});
    EXPECT_EQ(kor_io_cond_wait(io, 1, 5000, 0x40, 0x1, 0x1), 0);
    EXPECT_EQ(link.mon.commands().size(), 3u);
    // The timeout of 5000 ms is printed in hexadecimal as 00001388.
    EXPECT_TRUE(log.has({"level=INFO", "text=\"P00000040 00000001 00000001 00001388;\""}));
    EXPECT_TRUE(log.has({"level=DEBUG", "text=\"SERIAL_COND_WAIT start\""}));
    EXPECT_TRUE(log.has({"level=DEBUG", "text=\"R00000040;           // value=00000002 : \""}));
    EXPECT_TRUE(log.has({"level=DEBUG", "text=\"SERIAL_COND_WAIT end expected\""}));
    EXPECT_TRUE(log.has({"level=INFO", "text=\"R00000040;           // value=00000003 : Last data\""}));

    link.mon.board().poke(0x40, 0x3);
    // Zeroed first because the counter goes on from its old value. From 0, a match at once leaves
    // it at 1.
    kor_cond_wait_detail d{};
    d.timeout_ms = 5000;
    d.addr = 0x40;
    d.mask = 0x3;
    d.expected = 0x3;
    EXPECT_EQ(kor_io_cond_wait_detail(io, &d), 0);
    EXPECT_EQ(d.count, 1u);
    EXPECT_EQ(d.value, 0x3u);
    EXPECT_EQ(kor_io_cond_wait_detail(io, nullptr), 3);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"SERIAL_COND_WAIT end null pointer (ERR_CODE:3)\""}));

    // A malformed reply ends the poll with the read's code 1011 instead of being polled again
    // until the timeout.
    link.mon.set_reply([](const std::string &) { return std::string("zz\r\n>"); });
    EXPECT_EQ(kor_io_cond_wait(io, 1, 5000, 0x40, 0x1, 0x1), 1011);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"SERIAL_COND_WAIT end read error (ERR_CODE:1011)\""}));
}

TEST_F(SerialDriver, SuspendAndResumeCodes)
{
    link.mon.board().poke(0x10, 0x77);
    EXPECT_EQ(kor_io_suspend(io), 0);
    EXPECT_TRUE(log.has({"text=\"SERIAL_SUSPEND success\""}));
    u32 v = 0;
    // While suspended there is no port to send on, so access fails in the send step with 1008,
    // before any reply is waited for.
    EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), 1008);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"send error (ERR_CODE:1008)\""}));
    EXPECT_EQ(kor_io_write(io, 0x10, 1, nullptr), 1008);
    EXPECT_EQ(kor_io_suspend(io), 1006);
    EXPECT_TRUE(log.has({"text=\"SERIAL_SUSPEND already suspended (ERR_CODE:1006)\""}));

    EXPECT_EQ(kor_io_resume(io), 0);
    EXPECT_TRUE(log.has({"text=\"SERIAL_RESUME success\""}));
    // The refused second resume must leave the reopened port alone. The read of 0x77 below goes
    // through it.
    EXPECT_EQ(kor_io_resume(io), 1007);
    EXPECT_TRUE(log.has({"text=\"SERIAL_RESUME fail already resumed (ERR_CODE:1007)\""}));
    EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), 0);
    EXPECT_EQ(v, 0x77u);
}

// Suspend takes the device lock before it closes the port, so a thread that holds the lock can
// finish its commands first.
TEST_F(SerialDriver, SuspendWaitsForTheRegisterSequenceHoldingTheDeviceLock)
{
    link.mon.board().poke(0x10, 0x99);
    ASSERT_EQ(kor_io_get_lock(io), 0);
    std::atomic<bool> suspended{false};
    std::thread t([&] {
        EXPECT_EQ(kor_io_suspend(io), 0);
        suspended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(suspended.load());
    u32 v = 0;
    // A whole command and its reply pass while this thread holds the lock, so a read does not try
    // to take it a second time.
    EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), 0); // the port is still open
    EXPECT_EQ(v, 0x99u);
    // The other thread waits for this lock, so the join below can finish only after the release.
    EXPECT_EQ(kor_io_release_lock(io), 0);
    t.join();
    EXPECT_TRUE(suspended.load());
    EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), 1008);
}

// The refused close must stop before the port is touched. The read that follows needs both the
// device memory and the open port.
TEST_F(SerialDriver, CloseUnderAHeldLockKeepsTheDeviceWhole)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer reports the destroy of a held mutex that this test provokes";
#endif
    link.mon.board().poke(0x10, 0x42);
    ASSERT_EQ(kor_io_get_lock(io), 0);
    EXPECT_EQ(kor_io_close(io), 103);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"mutex destroy error (ERR_CODE:103)\""}));
    u32 v = 0;
    EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), 0); // the port is still open
    EXPECT_EQ(v, 0x42u);
    // Needed for the close in Link's destructor, which expects 0 and would get 103 while the lock
    // is held.
    EXPECT_EQ(kor_io_release_lock(io), 0);
    // Link closes it for good.
}

// Builds its own monitor instead of using Link, because the monitor has to go away while the
// device lives on.
TEST(SerialDriverResume, FailsWhenThePortIsGone)
{
    LogCapture log;
    SleepRecord sleeps;
    SerialMonitor mon;
    ASSERT_TRUE(mon.ok());
    kor_io_device *io = kor_serial_driver_init("ser1", mon.slave(), 9600, 1, 3, 0);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(kor_io_suspend(io), 0);
    // Stopped after the suspend, so the driver has already let go of the port and the failure
    // comes from opening it again.
    mon.stop(); // the slave's path goes with the master
    EXPECT_EQ(kor_io_resume(io), 1007);
    EXPECT_TRUE(log.has({"text=\"SERIAL_RESUME fail serial_create error (ERR_CODE:1007)\""}));
    EXPECT_EQ(kor_io_close(io), 0); // close works while suspended
}

struct TermCase {
    u32 tx, rx;
    u8 echo;
};

// The echo flag is converted to int because a u8 would be printed as a character.
void PrintTo(const TermCase &c, std::ostream *os)
{
    *os << "tx " << c.tx << " rx " << c.rx << " echo " << int(c.echo);
}

// Not derived from SerialDriver, whose Link has fixed settings: here the link is built inside the
// test from the parameters.
class SerialTerminators : public ::testing::TestWithParam<TermCase> {};

// With echo on, the monitor sends the command back ahead of its reply. The driver must drop that
// line, or the "d" of the command would be taken for a bad digit.
TEST_P(SerialTerminators, CommandsCarryTheTerminatorAndEchoesAreDropped)
{
    const TermCase &c = GetParam();
    SleepRecord sleeps;
    Link link(c.tx, c.rx, c.echo);
    ASSERT_NE(link.io, nullptr);
    link.mon.board().poke(0x20, 0xFEEDF00D);
    u32 v = 0;
    EXPECT_EQ(kor_io_read(link.io, 0x20, &v, nullptr), 0);
    EXPECT_EQ(v, 0xFEEDF00Du);
    // Between the two reads on purpose: a byte left over from one exchange would spoil the next.
    // The value 9 is read back as the second word of the block.
    EXPECT_EQ(kor_io_write(link.io, 0x24, 9, nullptr), 0);
    u32 buf[5] = {};
    EXPECT_EQ(kor_io_continuous_read(link.io, 0x20, buf, 5, 4, nullptr), 0);
    EXPECT_EQ(buf[0], 0xFEEDF00Du);
    EXPECT_EQ(buf[1], 9u);
    std::string t = term_text(c.tx);
    // Compares the raw bytes, so a wrong, missing or doubled terminator after any of the three
    // commands is caught.
    EXPECT_EQ(link.mon.raw(), "d 00000020 4" + t + "m 00000024 00000009" + t + "d 00000020 4 5" + t);
}

// Without echo the two directions also use different codes, which shows that the driver keeps them
// apart. With echo both sides use the same one.
INSTANTIATE_TEST_SUITE_P(Codes, SerialTerminators,
                         ::testing::Values(TermCase{1, 3, 0}, TermCase{2, 2, 0}, TermCase{3, 1, 0},
                                           TermCase{1, 1, 1}, TermCase{2, 2, 1}, TermCase{3, 3, 1}),
                         [](const ::testing::TestParamInfo<TermCase> &info) {
                             return "tx" + std::to_string(info.param.tx) + "_rx" + std::to_string(info.param.rx) +
                                    (info.param.echo ? "_echo" : "");
                         });

// The flags name and path say whether a valid pointer or null is passed. The other fields go to
// init as they are.
struct InitCase {
    const char *label;
    bool name, path;
    u32 baud, tx, rx;
    u8 echo;
    const char *error;
};

TEST(SerialDriverInit, RefusesBadArguments)
{
    SerialMonitor mon;
    ASSERT_TRUE(mon.ok());
    // Each row spoils one argument and keeps the others valid. A speed of 1200 passes the
    // parameter check, which refuses 0, and fails when the port is set up, so it answers 9 and not
    // 3.
    const InitCase cases[] = {
        {"no_name", false, true, 9600, 1, 1, 0, "name, path pointer error (ERR_CODE:3)"},
        {"no_path", true, false, 9600, 1, 1, 0, "name, path pointer error (ERR_CODE:3)"},
        {"baud_0", true, true, 0, 1, 1, 0, "baud_rate, tx_rtn_code, rx_rtn_code parameter error (ERR_CODE:3)"},
        {"tx_0", true, true, 9600, 0, 1, 0, "baud_rate, tx_rtn_code, rx_rtn_code parameter error (ERR_CODE:3)"},
        {"rx_0", true, true, 9600, 1, 0, 0, "baud_rate, tx_rtn_code, rx_rtn_code parameter error (ERR_CODE:3)"},
        {"tx_4", true, true, 9600, 4, 1, 0, "baud_rate, tx_rtn_code, rx_rtn_code parameter error (ERR_CODE:3)"},
        {"rx_9", true, true, 9600, 1, 9, 0, "baud_rate, tx_rtn_code, rx_rtn_code parameter error (ERR_CODE:3)"},
        {"echo_2", true, true, 9600, 1, 1, 2, "do_echo parameter error (ERR_CODE:3)"},
        {"baud_1200", true, true, 1200, 1, 1, 0, "serial create error (ERR_CODE:9)"},
    };
    for (const InitCase &c : cases) {
        SCOPED_TRACE(c.label);
        // A new capture for each row, so that a message from an earlier row cannot satisfy this
        // one.
        LogCapture log;
        EXPECT_EQ(kor_serial_driver_init(c.name ? "s" : nullptr, c.path ? mon.slave() : nullptr, c.baud, c.tx, c.rx,
                                         c.echo),
                  nullptr);
        EXPECT_TRUE(log.has({"level=ERR", std::string("text=\"") + c.error + "\""}));
    }
    LogCapture log;
    EXPECT_EQ(kor_serial_driver_init("s", "/nonexistent/tty", 9600, 1, 1, 0), nullptr);
    EXPECT_TRUE(log.has({"text=\"serial create error (ERR_CODE:9)\""}));

    // The highest accepted terminator codes and the echo flag together, to show that the checks
    // above do not refuse the upper ends of the ranges.
    kor_io_device *io = kor_serial_driver_init("s", mon.slave(), 230400, 3, 3, 1);
    ASSERT_NE(io, nullptr);
    char text[64];
    // Built while the device is open, so the pointer is not used again after the close. The same
    // line is logged at init and at close, hence the count of two.
    std::snprintf(text, sizeof(text), "text=\"driver = %p\"", (void *)io);
    EXPECT_TRUE(log.has({"name=s", "level=DEBUG", text}));
    EXPECT_EQ(kor_io_close(io), 0);
    EXPECT_EQ(log.count({"name=s", text}), 2u); // and at close
}

} // namespace
