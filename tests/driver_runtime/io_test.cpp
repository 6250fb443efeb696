// The register I/O class: dispatchers, defaults for empty slots and the
// object model, over a test-defined device whose registers are an array.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "io/kor_io.h"
#include "log_capture.h"
#include "sys/kor_sys_lib.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_thread.h"

namespace {

using kor_test::LogCapture;
using kor_test::LogLine;

// Private part of the array device: 64 registers at addresses 0, 4, 8, ...
struct ArrayRegs {
    // Indexed by address divided by 4, so address 0x20 is element 8.
    u32 regs[64];
    int reads;
    int writes;
    int closes;
    int fail_read; // result of every read when non-zero
    int fail_write;
    // Counted from 1 and compared with `reads` after that read has been counted: 3 means the third
    // read is the first to match. Zero turns the feature off.
    u32 match_after; // a read number from which register 0x20 reads 0x5A
    // This member makes the structure need real construction and destruction, although it lives in
    // memory handed out as plain bytes.
    std::vector<std::string> calls;
};

ArrayRegs *regs_of(kor_io_device *io)
{
    return static_cast<ArrayRegs *>(kor_io_driver_priv(io));
}

// The read is counted before the forced failure is looked at, so `reads` includes failed attempts.
// On a failure *value is left untouched.
int array_read(kor_io_device *io, u32 addr, u32 *value, const char *)
{
    ArrayRegs *r = regs_of(io);
    r->reads++;
    if (r->fail_read)
        return r->fail_read;
    // The value is stored in the register, not just returned, so later reads keep seeing 0x5A
    // unless something overwrites it.
    if (addr == 0x20 && r->match_after && (u32)r->reads >= r->match_after)
        r->regs[addr / 4] = 0x5A;
    *value = r->regs[(addr / 4) % 64];
    return 0;
}

// Counts the attempt first, as array_read does, and a forced failure leaves the register as it
// was. Indexes wrap at 64, so address 0x100 lands on element 0.
int array_write(kor_io_device *io, u32 addr, u32 value, const char *)
{
    ArrayRegs *r = regs_of(io);
    r->writes++;
    if (r->fail_write)
        return r->fail_write;
    r->regs[(addr / 4) % 64] = value;
    return 0;
}

// Only read and write: every other slot is empty and shows its default.
const kor_io_ops array_ops = {
    .read = array_read,
    .write = array_write,
};

// A table that exists but has no slot filled. It leads to answer 6 or a default, whereas a device
// with no table at all answers 3.
const kor_io_ops empty_ops = {};

// Every slot a recorder that answers 40 + its slot number.
#define REC(slot) regs_of(io)->calls.push_back(#slot)
// Numbering starts at close with 1 and ends at resume with 13, so the answers run from 41 to 53.
// The name slot stands outside this: it returns text and records nothing.
const kor_io_ops recorder_ops = {
    .name = [](kor_io_device *) -> const char * { return "recorder-name"; },
    .close = [](kor_io_device *io) { REC(close); return 41; },
    .read = [](kor_io_device *io, u32, u32 *, const char *) { REC(read); return 42; },
    .continuous_read = [](kor_io_device *io, u32, u32 *, u32, u32, const char *) { REC(continuous_read); return 43; },
    .write = [](kor_io_device *io, u32, u32, const char *) { REC(write); return 44; },
    .continuous_write = [](kor_io_device *io, u32, const u32 *, u32, u32, const char *) {
        REC(continuous_write);
        return 45;
    },
    .mask_write = [](kor_io_device *io, u32, u32, u32, const char *) { REC(mask_write); return 46; },
    .wait = [](kor_io_device *io, u32) { REC(wait); return 47; },
    .cond_wait = [](kor_io_device *io, u32, u32, u32, u32, u32) { REC(cond_wait); return 48; },
    .cond_wait_detail = [](kor_io_device *io, kor_cond_wait_detail *) { REC(cond_wait_detail); return 49; },
    .get_lock = [](kor_io_device *io) { REC(get_lock); return 50; },
    .release_lock = [](kor_io_device *io) { REC(release_lock); return 51; },
    .suspend = [](kor_io_device *io) { REC(suspend); return 52; },
    .resume = [](kor_io_device *io) { REC(resume); return 53; },
    .reserved = {},
};

// Builds a device ready for the dispatchers, or returns null if the allocation fails. A null table
// is accepted, which the missing-table test relies on. Release the result with free_device, which
// undoes the construction and the mutex set-up done here.
kor_io_device *make_device(const kor_io_ops *ops, const char *name = "arr0")
{
    kor_io_device *io = kor_alloc_io_driver(sizeof(ArrayRegs));
    if (!io)
        return nullptr;
    // The allocator knows only a byte count, so the private part is constructed in place. Without
    // this the vector inside it would be used before its lifetime began.
    new (kor_io_driver_priv(io)) ArrayRegs{};
    io->ops = ops;
    kor_io_set_name(io, name);
    kor_sys_pthread_mutex_init(&io->lock, nullptr);
    return io;
}

// Frees the device without kor_io_close, because the tables used with it have either no close slot
// or a recorder that frees nothing. The destructor must run before the memory goes, or the
// vector's storage would leak.
void free_device(kor_io_device *io)
{
    regs_of(io)->~ArrayRegs();
    kor_sys_pthread_mutex_destroy(&io->lock);
    kor_sys_free(io, "free_device");
}

// One call of every dispatcher, with the name the log lines carry.
struct Dispatcher {
    const char *name;
    // Wraps the dispatcher with fixed arguments, so that the tests can vary the device alone.
    std::function<int(kor_io_device *)> call;
};

// The entries follow the slot order of the table. FilledSlotsGetTheCallAndTheirResult derives the
// expected answer from the position, so an entry inserted out of order breaks it.
const std::vector<Dispatcher> &dispatchers()
{
    // Static, so the lambdas can use them without a capture and they still exist when the calls
    // are made after this function has returned.
    static u32 v, buf[4];
    static kor_cond_wait_detail detail;
    static const std::vector<Dispatcher> all = {
        {"kor_io_close", [](kor_io_device *io) { return kor_io_close(io); }},
        {"kor_io_read", [](kor_io_device *io) { return kor_io_read(io, 0, &v, "d"); }},
        {"kor_io_continuous_read", [](kor_io_device *io) { return kor_io_continuous_read(io, 0, buf, 4, 4, "d"); }},
        {"kor_io_write", [](kor_io_device *io) { return kor_io_write(io, 0, 1, "d"); }},
        {"kor_io_continuous_write", [](kor_io_device *io) { return kor_io_continuous_write(io, 0, buf, 4, 4, "d"); }},
        {"kor_io_mask_write", [](kor_io_device *io) { return kor_io_mask_write(io, 0, 1, 1, "d"); }},
        {"kor_io_wait", [](kor_io_device *io) { return kor_io_wait(io, 0); }},
        {"kor_io_cond_wait", [](kor_io_device *io) { return kor_io_cond_wait(io, 0, 0, 0, 0, 0); }},
        {"kor_io_cond_wait_detail", [](kor_io_device *io) { return kor_io_cond_wait_detail(io, &detail); }},
        {"kor_io_get_lock", [](kor_io_device *io) { return kor_io_get_lock(io); }},
        {"kor_io_release_lock", [](kor_io_device *io) { return kor_io_release_lock(io); }},
        {"kor_io_suspend", [](kor_io_device *io) { return kor_io_suspend(io); }},
        {"kor_io_resume", [](kor_io_device *io) { return kor_io_resume(io); }},
    };
    return all;
}

TEST(IoDispatch, NullDeviceAnswersThreeWithItsLines)
{
    for (const auto &d : dispatchers()) {
        // A new capture for each dispatcher, so the comparison sees the lines of one call and not
        // those of the calls before it.
        LogCapture cap;
        ASSERT_TRUE(cap.ok());
        EXPECT_EQ(d.call(nullptr), 3) << d.name;
        auto lines = cap.lines();
        std::vector<LogLine> want = {
            {"non", "DEBUG", d.name, std::string(d.name) + " start."},
            {"non", "ERR", d.name, "NULL pointer error (ERR_CODE:3)"},
            {"non", "DEBUG", d.name, std::string(d.name) + " end.(RET_value:3)"},
        };
        EXPECT_EQ(lines, want) << d.name;
    }
}

TEST(IoDispatch, DeviceWithoutTableAnswersThree)
{
    kor_io_device *io = make_device(nullptr);
    ASSERT_NE(io, nullptr);
    for (const auto &d : dispatchers())
        EXPECT_EQ(d.call(io), 3) << d.name;
    free_device(io);
}

TEST(IoDispatch, EmptySlotWithoutDefaultAnswersSixWithItsLines)
{
    // The dispatchers whose empty slot has no default. The other five (mask write, wait,
    // conditional wait, get lock and release lock) fall back to a default and are skipped in the
    // loop.
    const char *no_default[] = {"kor_io_close", "kor_io_read", "kor_io_continuous_read", "kor_io_write",
                                "kor_io_continuous_write", "kor_io_cond_wait_detail", "kor_io_suspend",
                                "kor_io_resume"};
    kor_io_device *io = make_device(&empty_ops);
    ASSERT_NE(io, nullptr);
    for (const auto &d : dispatchers()) {
        if (std::find_if(std::begin(no_default), std::end(no_default),
                         [&](const char *n) { return std::strcmp(n, d.name) == 0; }) == std::end(no_default))
            continue;
        LogCapture cap;
        EXPECT_EQ(d.call(io), 6) << d.name;
        std::vector<LogLine> want = {
            {"non", "DEBUG", d.name, std::string(d.name) + " start."},
            {"non", "ERR", d.name, "Not supported API (ERR_CODE:6)"},
            {"non", "DEBUG", d.name, std::string(d.name) + " end.(RET_value:6)"},
        };
        EXPECT_EQ(cap.lines(), want) << d.name;
    }
    free_device(io); // kor_io_close with an empty close slot did not free it
}

TEST(IoDispatch, FilledSlotsGetTheCallAndTheirResult)
{
    kor_io_device *io = make_device(&recorder_ops);
    ASSERT_NE(io, nullptr);
    // Names in the same order as the dispatcher list; each must match what the recorder of that
    // slot pushes.
    const char *slots[] = {"close",    "read",      "continuous_read",  "write",    "continuous_write",
                           "mask_write", "wait",    "cond_wait",        "cond_wait_detail", "get_lock",
                           "release_lock", "suspend", "resume"};
    // Counts from 1 to match the recorders: the first entry, close, expects 41 and the last,
    // resume, expects 53.
    int slot = 1;
    for (const auto &d : dispatchers()) {
        regs_of(io)->calls.clear();
        EXPECT_EQ(d.call(io), 40 + slot) << d.name;
        // Comparing the whole list also shows that no second slot was called on the way.
        EXPECT_EQ(regs_of(io)->calls, std::vector<std::string>{slots[slot - 1]}) << d.name;
        slot++;
    }
    // The name slot takes precedence over the stored name, which is "arr0" here.
    EXPECT_STREQ(kor_io_name(io), "recorder-name");
    free_device(io);
}

struct ArgDevice {
    u32 addr, value, count, step, interval, timeout, mask, expected;
    const u32 *wbuf;
    u32 *rbuf;
    const char *desc;
};
// The slots are plain function pointers, so their lambdas cannot capture a local and leave the
// arguments here instead.
ArgDevice seen;

TEST(IoDispatch, ArgumentsReachTheSlotUnchanged)
{
    static const kor_io_ops ops = {
        .continuous_read = [](kor_io_device *, u32 a, u32 *b, u32 c, u32 s, const char *d) {
            // Filled by position in the field order of ArgDevice, not in the order of the slot's
            // parameters; arguments the slot does not have are set to zero or null.
            seen = {a, 0, c, s, 0, 0, 0, 0, nullptr, b, d};
            return 0;
        },
        .mask_write = [](kor_io_device *, u32 a, u32 v, u32 m, const char *d) {
            seen = {a, v, 0, 0, 0, 0, m, 0, nullptr, nullptr, d};
            return 0;
        },
        .cond_wait = [](kor_io_device *, u32 i, u32 t, u32 a, u32 m, u32 e) {
            // This slot takes interval and timeout before the address, so two swapped arguments
            // would show up in the checks below.
            seen = {a, 0, 0, 0, i, t, m, e, nullptr, nullptr, nullptr};
            return 0;
        },
    };
    kor_io_device *io = make_device(&ops);
    // Needs no initial values, because the slot stores the pointer and does not read through it.
    u32 buf[3];
    kor_io_continuous_read(io, 0x100, buf, 3, 8, "blk");
    EXPECT_EQ(seen.addr, 0x100u);
    EXPECT_EQ(seen.rbuf, buf);
    EXPECT_EQ(seen.count, 3u);
    EXPECT_EQ(seen.step, 8u);
    EXPECT_STREQ(seen.desc, "blk");
    kor_io_mask_write(io, 0x8, 0x1234, 0xFF, nullptr);
    EXPECT_EQ(seen.value, 0x1234u);
    EXPECT_EQ(seen.mask, 0xFFu);
    EXPECT_EQ(seen.desc, nullptr);
    kor_io_cond_wait(io, 5, 100, 0x30, 0xF0, 0x10);
    EXPECT_EQ(seen.interval, 5u);
    EXPECT_EQ(seen.timeout, 100u);
    EXPECT_EQ(seen.addr, 0x30u);
    EXPECT_EQ(seen.mask, 0xF0u);
    EXPECT_EQ(seen.expected, 0x10u);
    free_device(io);
}

TEST(IoDefaults, MaskWriteChangesOnlyMaskedBits)
{
    kor_io_device *io = make_device(&array_ops);
    regs_of(io)->regs[0x10 / 4] = 0xAAAAAAAA;
    EXPECT_EQ(kor_io_mask_write(io, 0x10, 0x12345678, 0x0000FF00, "desc"), 0);
    // Outside the mask the old bits stay: 0xAAAAAAAA without 0x0000FF00 is 0xAAAA00AA. Inside it
    // the new ones count: 0x12345678 gives 0x5600. Together they make 0xAAAA56AA.
    EXPECT_EQ(regs_of(io)->regs[0x10 / 4], 0xAAAA56AAu);
    // One read and one write make up the whole default, so registers that react to an access see
    // no extra ones.
    EXPECT_EQ(regs_of(io)->reads, 1);
    EXPECT_EQ(regs_of(io)->writes, 1);
    free_device(io);
}

TEST(IoDefaults, MaskWriteReadFailureWritesNothing)
{
    kor_io_device *io = make_device(&array_ops);
    regs_of(io)->fail_read = 2;
    LogCapture cap;
    EXPECT_EQ(kor_io_mask_write(io, 0x10, 1, 1, nullptr), 2);
    // After a failed read the old bits are unknown, so nothing may be written back.
    EXPECT_EQ(regs_of(io)->writes, 0);
    std::vector<LogLine> want = {
        {"non", "DEBUG", "kor_io_mask_write", "kor_io_mask_write start."},
        {"non", "DEBUG", "kor_io_default_mask_write", "kor_io_default_mask_write start."},
        // The read goes through slot 2 itself: no dispatcher lines of its own.
        {"arr0", "ERR", "kor_io_default_mask_write", "DEFAULT_MASKWRITE end read error (ERR_CODE:2)"},
        {"non", "DEBUG", "kor_io_default_mask_write", "kor_io_default_mask_write end.(RET_value:2)"},
        {"non", "DEBUG", "kor_io_mask_write", "kor_io_mask_write end.(RET_value:2)"},
    };
    EXPECT_EQ(cap.lines(), want);
    free_device(io);
}

TEST(IoDefaults, MaskWriteWriteFailureIsReported)
{
    kor_io_device *io = make_device(&array_ops);
    // An arbitrary code, to show that the slot's own result reaches the caller unchanged and is
    // not replaced by a general error.
    regs_of(io)->fail_write = 1009;
    LogCapture cap;
    EXPECT_EQ(kor_io_mask_write(io, 0x10, 1, 1, nullptr), 1009);
    std::vector<LogLine> want = {
        {"non", "DEBUG", "kor_io_mask_write", "kor_io_mask_write start."},
        {"non", "DEBUG", "kor_io_default_mask_write", "kor_io_default_mask_write start."},
        {"arr0", "ERR", "kor_io_default_mask_write", "register write error (ERR_CODE:1009)"},
        {"non", "DEBUG", "kor_io_default_mask_write", "kor_io_default_mask_write end.(RET_value:1009)"},
        {"non", "DEBUG", "kor_io_mask_write", "kor_io_mask_write end.(RET_value:1009)"},
    };
    EXPECT_EQ(cap.lines(), want);
    free_device(io);
}

// An empty read or write slot answers 6 with the default's own error line
// only (no "Not supported API" of a dispatcher); without a write slot the
// register is not even read.
TEST(IoDefaults, MaskWriteWithoutReadOrWriteSlotAnswersSix)
{
    // Has a read slot that counts its calls, so the check on `reads` below can tell that the
    // missing write slot was noticed before any read.
    static const kor_io_ops read_only = {.read = array_read};
    struct Case {
        const kor_io_ops *ops;
        const char *error_line;
    };
    for (const Case &c : {Case{&empty_ops, "DEFAULT_MASKWRITE end read error (ERR_CODE:6)"},
                          Case{&read_only, "register write error (ERR_CODE:6)"}}) {
        kor_io_device *io = make_device(&array_ops);
        // The device keeps its array private part, so `reads` can still be inspected after the
        // table has been swapped.
        io->ops = c.ops;
        LogCapture cap;
        EXPECT_EQ(kor_io_mask_write(io, 0, 1, 1, nullptr), 6);
        EXPECT_EQ(regs_of(io)->reads, 0);
        std::vector<LogLine> want = {
            {"non", "DEBUG", "kor_io_mask_write", "kor_io_mask_write start."},
            {"non", "DEBUG", "kor_io_default_mask_write", "kor_io_default_mask_write start."},
            {"arr0", "ERR", "kor_io_default_mask_write", c.error_line},
            {"non", "DEBUG", "kor_io_default_mask_write", "kor_io_default_mask_write end.(RET_value:6)"},
            {"non", "DEBUG", "kor_io_mask_write", "kor_io_mask_write end.(RET_value:6)"},
        };
        EXPECT_EQ(cap.lines(), want) << c.error_line;
        free_device(io);
    }
}

// Global because the sleep hook is a lambda without a capture.
std::vector<u32> recorded_waits;

// Replaces real sleeping with a record of the requested milliseconds, so tests can check the waits
// without spending the time.
class IoWaits : public ::testing::Test {
  protected:
    void SetUp() override
    {
        recorded_waits.clear();
        kor_sys_set_sleep_hook([](u32 ms) { recorded_waits.push_back(ms); });
    }
    // The hook is not tied to a device. Left in place it would swallow the waits of later tests
    // too.
    void TearDown() override { kor_sys_set_sleep_hook(nullptr); }
};

// The wait is traced as eight hexadecimal digits: 1000 is 0x3E8, hence T000003E8. The hook records
// the same 1000, so the call returns without really sleeping.
TEST_F(IoWaits, DefaultWaitTracesAndSleeps)
{
    kor_io_device *io = make_device(&array_ops);
    LogCapture cap;
    EXPECT_EQ(kor_io_wait(io, 1000), 0);
    EXPECT_EQ(recorded_waits, std::vector<u32>{1000});
    std::vector<LogLine> want = {
        {"non", "DEBUG", "kor_io_wait", "kor_io_wait start."},
        {"arr0", "INFO", "kor_io_default_wait", "T000003E8;"},
        {"arr0", "DEBUG", "kor_io_default_wait", "DEFAULT_WAIT start"},
        {"arr0", "DEBUG", "kor_io_default_wait", "DEFAULT_WAIT end"},
        {"non", "DEBUG", "kor_io_wait", "kor_io_wait end.(RET_value:0)"},
    };
    EXPECT_EQ(cap.lines(), want);
    free_device(io);
}

TEST_F(IoWaits, DefaultPollMatchesOnTheThirdRead)
{
    kor_io_device *io = make_device(&array_ops);
    // Register 0x20 starts at 0, so the first two reads miss under mask 0xFF and the third finds
    // 0x5A.
    regs_of(io)->match_after = 3;
    LogCapture cap;
    EXPECT_EQ(kor_io_cond_wait(io, 10, 1000, 0x20, 0xFF, 0x5A), 0);
    EXPECT_EQ(regs_of(io)->reads, 3);
    // Waits lie between reads: three reads need two, and there is none after the match.
    EXPECT_EQ(recorded_waits, (std::vector<u32>{10, 10}));
    auto lines = cap.lines();
    ASSERT_GE(lines.size(), 2u);
    // The default's lines are nested inside those of the dispatcher, so its first is at index 1
    // and its last is second from the end.
    EXPECT_EQ(lines[1], (LogLine{"arr0", "DEBUG", "kor_io_default_cond_wait", "DEFAULT_COND_WAIT start"}));
    EXPECT_EQ(lines[lines.size() - 2],
              (LogLine{"arr0", "DEBUG", "kor_io_default_cond_wait", "DEFAULT_COND_WAIT end expected"}));
    free_device(io);
}

TEST_F(IoWaits, DefaultPollReadFailureEndsThePoll)
{
    kor_io_device *io = make_device(&array_ops);
    regs_of(io)->fail_read = 2;
    LogCapture cap;
    EXPECT_EQ(kor_io_cond_wait(io, 10, 1000, 0x20, 0xFF, 0x5A), 2);
    EXPECT_EQ(regs_of(io)->reads, 1);
    // The error ends the poll before the first wait; it is not retried until the timeout.
    EXPECT_TRUE(recorded_waits.empty());
    bool found = false;
    for (const auto &l : cap.lines())
        found |= l == LogLine{"arr0", "ERR", "kor_io_default_cond_wait", "DEFAULT_COND_WAIT end read error (ERR_CODE:2)"};
    EXPECT_TRUE(found);

    // Without a read slot the poll cannot even start reading, and the answer is 6 instead of the
    // slot's own error.
    io->ops = &empty_ops; // no read slot
    EXPECT_EQ(kor_io_cond_wait(io, 10, 1000, 0x20, 0xFF, 0x5A), 6);
    free_device(io);
}

// Runs without the IoWaits fixture, so the poll is measured against real time with an interval of
// 0.
TEST(IoDefaultPoll, TimesOutWith1005)
{
    kor_io_device *io = make_device(&array_ops); // register 0x20 stays 0
    LogCapture cap;
    u64 t0 = 0, t1 = 0;
    kor_sys_get_mtime(&t0);
    EXPECT_EQ(kor_io_cond_wait(io, 0, 20, 0x20, 0xFF, 0x5A), KOR_ERR_TIMEOUT);
    kor_sys_get_mtime(&t1);
    // The lower bound shows that the poll did not give up before its 20 ms. The upper one is
    // generous, so a loaded machine does not fail the test.
    EXPECT_GE(t1 - t0, 20u);
    EXPECT_LT(t1 - t0, 1000u);
    // More than one read shows that the register was really polled until the time ran out.
    EXPECT_GT(regs_of(io)->reads, 1);
    auto lines = cap.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              (LogLine{"arr0", "DEBUG", "kor_io_default_cond_wait", "DEFAULT_COND_WAIT end timeout"}));
    EXPECT_EQ(lines.back(), (LogLine{"non", "DEBUG", "kor_io_cond_wait", "kor_io_cond_wait end.(RET_value:1005)"}));
    free_device(io);
}

TEST(IoDefaultLock, SecondThreadBlocksUntilRelease)
{
    kor_io_device *io = make_device(&array_ops);
    {
        // The capture ends with this block, before the second thread starts logging, so the count
        // of four covers this one call: the dispatcher's start and end around two lines of the
        // default.
        LogCapture cap;
        ASSERT_EQ(kor_io_get_lock(io), 0);
        auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], (LogLine{"arr0", "DEBUG", "kor_io_default_get_lock", "MUTEX_LOCK(Get)"}));
        EXPECT_EQ(lines[2], (LogLine{"arr0", "DEBUG", "kor_io_default_get_lock", "DEFAULT_GET_LOCK"}));
    }
    // Atomic because one thread writes it while the other reads it.
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        EXPECT_EQ(kor_io_get_lock(io), 0);
        acquired = true;
        EXPECT_EQ(kor_io_release_lock(io), 0);
    });
    // Gives the other thread time to reach the lock. If it is slower than that, the next check
    // still passes, so a slow machine cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(acquired.load());
    // Trylock reports a held mutex as busy, which shows that the default lock is the mutex inside
    // the device.
    EXPECT_EQ(pthread_mutex_trylock(&io->lock), EBUSY);
    EXPECT_EQ(kor_io_release_lock(io), 0);
    // Must come after the release: the other thread is waiting for the lock, and joining earlier
    // would never return.
    other.join();
    EXPECT_TRUE(acquired.load());
    free_device(io);
}

TEST(IoDefaultLock, ReleaseOfUnheldErrorCheckingLockAnswers103)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer reports the deliberate unlock of an unheld mutex";
#endif
    kor_io_device *io = make_device(&array_ops);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    // make_device has already initialised the lock with default attributes, so it is destroyed
    // before being set up again with another type.
    kor_sys_pthread_mutex_destroy(&io->lock);
    kor_sys_pthread_mutex_init(&io->lock, &attr);
    LogCapture cap;
    // An error-checking mutex refuses an unlock by a thread that does not hold it. On a default
    // mutex the same call would be undefined behaviour.
    EXPECT_EQ(kor_io_release_lock(io), 103);
    bool found = false;
    for (const auto &l : cap.lines())
        found |= l.text == "mutex unlock error (ERR_CODE:103)";
    EXPECT_TRUE(found);
    // Destroying the attributes does not affect the mutex already initialised from them.
    pthread_mutexattr_destroy(&attr);
    free_device(io);
}

TEST(IoObject, AllocationIsZeroFilledWithPrivatePartAfterTheFields)
{
    LogCapture cap;
    kor_io_device *io = kor_alloc_io_driver(48);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->ops, nullptr);
    EXPECT_EQ(io->name[0], '\0');
    auto *priv = static_cast<unsigned char *>(kor_io_driver_priv(io));
    // The private part begins right behind the fields of the device, so one allocation and one
    // free cover both.
    EXPECT_EQ(priv, reinterpret_cast<unsigned char *>(io) + sizeof(kor_io_device));
    for (int i = 0; i < 48; i++)
        ASSERT_EQ(priv[i], 0);
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].func, "kor_alloc_io_driver");
    // The logged size is that of the whole block: the device structure plus the 48 private bytes.
    EXPECT_NE(lines[0].text.find("size=" + std::to_string(sizeof(kor_io_device) + 48) + "[byte])"), std::string::npos)
        << lines[0].text;
    kor_sys_free(io, "test");

    kor_io_device *bare = kor_alloc_io_driver(-5); // no private part
    ASSERT_NE(bare, nullptr);
    kor_sys_free(bare, "test");
}

TEST(IoObject, NameIsBoundedAndFallsBackToTheStoredOne)
{
    kor_io_device *io = make_device(&array_ops, "a-very-long-device-name-beyond-31-chars");
    // The name is cut to 31 characters and still terminated, so the stored text ends with the
    // hyphen after "beyond".
    EXPECT_EQ(std::strlen(io->name), 31u);
    EXPECT_STREQ(kor_io_name(io), "a-very-long-device-name-beyond-");
    // A null name empties the stored one. array_ops has no name slot, so kor_io_name shows this
    // stored text.
    kor_io_set_name(io, nullptr);
    EXPECT_STREQ(kor_io_name(io), "");
    free_device(io);
    // A missing device is empty text, not a crash.
    EXPECT_STREQ(kor_io_name(nullptr), "");
}

TEST(IoObject, CloseSlotFreesTheDevice)
{
    // Static, so that the lambda in the slot can count without a capture.
    static int closed;
    static const kor_io_ops ops = {
        .close = [](kor_io_device *io) {
            closed++;
            kor_sys_free(io, "close");
            return 0;
        },
    };
    kor_io_device *io = kor_alloc_io_driver(0);
    io->ops = &ops;
    // The slot has freed the device by the time this returns, so the test must not touch or free
    // `io` again. The counter is what remains to check.
    EXPECT_EQ(kor_io_close(io), 0);
    EXPECT_EQ(closed, 1);
}

} // namespace
