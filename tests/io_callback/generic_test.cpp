// The register I/O driver over caller callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <unistd.h>

#include "boardsim_serve.h"
#include "board_sim.hpp"
#include "io/kor_generic.h"
#include "io/kor_offset.h"
#include "sys/kor_sys_lib.h"
#include "tests/support/kor_log_capture.hpp"

namespace {

// A scripted callback set: each read pops a {result, value} pair; the
// handle must come back unchanged.
struct Fake {
    // Consumed from the front, one pair per f_read call. Once it is empty, f_read answers -1 and
    // leaves the caller's value untouched, so a test must script as many reads as it expects to
    // succeed.
    std::deque<std::pair<int, u32>> reads;
    int write_result = 0;
    int cond_wait_result = 0;
    int wait_result = 0;
    std::vector<std::pair<u32, u32>> writes;
    std::vector<u32> read_addrs;
    std::vector<u32> waits;
    int closes = 0;
    // Counts calls whose handle differs from kMagic. TearDown requires zero, so a Generic test
    // checks handle passing without an assertion of its own.
    u64 bad_handles = 0;
};

// Bits are set in both halves, so a handle cut to 32 bits on its way through the driver arrives as
// 0x12345678 and is counted as bad.
constexpr u64 kMagic = 0xA5A5000012345678ull;
// The handle here is a plain number and not a pointer, so the callbacks reach the fixture's state
// through this global. SetUp points it at the current test's Fake.
Fake *g_fake;

// Returns the fake even for a wrong handle: the test runs on and fails in TearDown instead of
// crashing inside a callback.
Fake *check(u64 h)
{
    if (h != kMagic)
        ++g_fake->bad_handles;
    return g_fake;
}

// The address is recorded before the queue is looked at, so read_addrs counts failed reads too. A
// scripted failure still stores its value: {-1, 0} writes 0 and then returns -1.
int f_read(u64 h, u32 addr, u32 *v)
{
    Fake *f = check(h);
    f->read_addrs.push_back(addr);
    if (f->reads.empty())
        return -1;
    auto [r, val] = f->reads.front();
    f->reads.pop_front();
    *v = val;
    return r;
}
int f_write(u64 h, u32 addr, u32 v)
{
    Fake *f = check(h);
    f->writes.emplace_back(addr, v);
    return f->write_result;
}
void f_close(u64 h) { ++check(h)->closes; }
// Ignores the poll arguments and answers at once without going through f_read, so an empty
// read_addrs proves that the driver did no polling itself.
int f_cond_wait(u64 h, u32, u32, u32, u32, u32) { return check(h)->cond_wait_result; }
int f_wait(u64 h, u32 ms)
{
    check(h)->waits.push_back(ms);
    return check(h)->wait_result;
}

// Sleeps of the driver runtime are recorded; a real 1 ms sleep keeps the
// monotonic clock moving for polls that must time out.
std::vector<u32> g_sleeps;
// The hook receives nothing but the duration, so the record has to be a global. A test that
// compares it clears it first, since it outlives the fixture.
void record_sleep(u32 ms)
{
    g_sleeps.push_back(ms);
    usleep(1000);
}

// Opens a driver over the fake callbacks for each test. Tests that need a different callback set
// swap it in with kor_generic_io_ops_set on the same device.
class Generic : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the device exists, because check dereferences g_fake and any callback may
        // reach it.
        g_fake = &fake;
        g_sleeps.clear();
        kor_sys_set_sleep_hook(record_sleep);
        // The last two slots, cond_wait and wait, stay null so that the driver falls back to its
        // own polling loop and to the sleep hook. The struct is a local of SetUp, so the device
        // has to work without it afterwards.
        kor_generic_io_callbacks cb{f_read, f_write, f_close, nullptr, nullptr};
        io = kor_generic_driver_init("gen", kMagic, &cb);
        ASSERT_NE(io, nullptr);
    }
    // A test that closes the device itself must set io to null, or it is closed twice. The handle
    // check comes last so that it also covers the close callback.
    void TearDown() override
    {
        if (io)
            kor_io_close(io);
        kor_sys_set_sleep_hook(nullptr);
        EXPECT_EQ(fake.bad_handles, 0u);
    }
    Fake fake;
    kor_io_device *io = nullptr;
};

} // namespace

// The sign alone decides: zero and positive results such as 7 become 0, and negative ones such as
// -5 become 2. The raw callback number does not reach the caller.
TEST_F(Generic, CallbackResultsMapToResultCodes)
{
    struct Case {
        int cb_result;
        int expected;
    } cases[] = {{0, 0}, {1, 0}, {7, 0}, {-1, 2}, {-5, 2}};
    for (const Case &c : cases) {
        // Replaces the whole queue, so each case has exactly one read and nothing is left over
        // from the case before.
        fake.reads = {{c.cb_result, 0x55}};
        u32 v = 0;
        EXPECT_EQ(kor_io_read(io, 0x10, &v, nullptr), c.expected) << c.cb_result;
        if (c.expected == 0) {
            EXPECT_EQ(v, 0x55u);
        }
        fake.write_result = c.cb_result;
        EXPECT_EQ(kor_io_write(io, 0x10, 1, "d"), c.expected) << c.cb_result;
    }
}

TEST_F(Generic, TraceLinesAndValueCheck)
{
    kor_test::LogCapture log;
    // One read is scripted and one is expected. The later call with a null value must be refused
    // with 3 before the callback, or read_addrs would hold two entries.
    fake.reads = {{0, 0x1}};
    u32 v;
    ASSERT_EQ(kor_io_read(io, 0x4000B016, &v, nullptr), 0);
    ASSERT_EQ(kor_io_write(io, 0x30090300, 3, "ignored"), 0);
    EXPECT_TRUE(log.has({"name=gen", "level=INFO", "text=\"R4000B016 00000001;\""}));
    // The closing quote follows the semicolon directly, which pins down that the description
    // passed to the write is left out of this driver's trace.
    EXPECT_TRUE(log.has({"name=gen", "level=INFO", "text=\"W30090300 00000003;\""}));
    EXPECT_EQ(kor_io_read(io, 0x10, nullptr, nullptr), 3);
    EXPECT_TRUE(log.has({"level=ERR", "Invalid parameter 'value'"}));
    EXPECT_EQ(fake.read_addrs.size(), 1u) << "a NULL value reaches no callback";
}

// With no callback struct at all, init still succeeds. Register access then fails with 2, while
// wait, the lock calls and close have fallbacks that answer 0.
TEST(GenericNoCallbacks, ReadWriteFailWaitSleepsPollFails)
{
    g_sleeps.clear();
    kor_sys_set_sleep_hook(record_sleep);
    kor_io_device *io = kor_generic_driver_init("empty", 0, nullptr);
    ASSERT_NE(io, nullptr);
    u32 v = 0;
    EXPECT_EQ(kor_io_read(io, 0, &v, nullptr), 2);
    EXPECT_EQ(kor_io_write(io, 0, 0, nullptr), 2);
    EXPECT_EQ(kor_io_wait(io, 250), 0);
    EXPECT_EQ(g_sleeps, (std::vector<u32>{250}));
    // The built-in loop needs a read callback, so its first read fails and the poll ends with 2
    // instead of running into the 10 ms timeout.
    EXPECT_EQ(kor_io_cond_wait(io, 1, 10, 0, 1, 1), 2);
    EXPECT_EQ(kor_io_get_lock(io), 0);
    EXPECT_EQ(kor_io_release_lock(io), 0);
    EXPECT_EQ(kor_io_close(io), 0);
    kor_sys_set_sleep_hook(nullptr);
}

// Wait is the exception to the result mapping: a 7 from the callback comes back as 7, where a read
// or write would turn it into 0.
TEST_F(Generic, WaitCallbackResultUnchanged)
{
    kor_generic_io_callbacks cb{f_read, f_write, f_close, f_cond_wait, f_wait};
    ASSERT_EQ(kor_generic_io_ops_set(io, kMagic, &cb), 0);
    fake.wait_result = 7;
    EXPECT_EQ(kor_io_wait(io, 100), 7);
    EXPECT_EQ(fake.waits, (std::vector<u32>{100}));
    EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(Generic, CondWaitCallbackResults)
{
    kor_generic_io_callbacks cb{f_read, f_write, f_close, f_cond_wait, nullptr};
    ASSERT_EQ(kor_generic_io_ops_set(io, kMagic, &cb), 0);
    // The same sign rule as for reads and writes. Even -1005 becomes 2, so a callback cannot
    // report the timeout code 1005 by negating it.
    for (auto [r, expected] : {std::pair{0, 0}, {5, 0}, {-1, 2}, {-1005, 2}}) {
        fake.cond_wait_result = r;
        EXPECT_EQ(kor_io_cond_wait(io, 10, 100, 0x20, 1, 0), expected) << r;
    }
    EXPECT_TRUE(fake.read_addrs.empty()) << "the callback polls, not the driver";
}

TEST_F(Generic, PollingLoop)
{
    struct Case {
        const char *what;
        std::deque<std::pair<int, u32>> reads;
        int expected;
        // One less than the reads taken, because the loop does not sleep after the read that ends
        // it: a match on the third read means two sleeps.
        size_t sleeps;
    } cases[] = {
        {"match at once", {{0, 0x80}}, 0, 0},
        {"match on third read", {{0, 0}, {0, 0x3}, {0, 0x81}}, 0, 2},
        {"read fails: 2, not the raw -1", {{0, 0}, {-1, 0}}, 2, 1},
        {"read answers 1: ends the poll with 1", {{1, 0x80}}, 1, 0},
    };
    for (Case &c : cases) {
        fake.reads = c.reads;
        g_sleeps.clear();
        // The 60 second timeout keeps the clock out of these cases. With mask 0x80, the value 0x3
        // gives 0 and polling goes on, while 0x81 gives 0x80 and matches.
        EXPECT_EQ(kor_io_cond_wait(io, 10, 60000, 0x4000B016, 0x80, 0x80), c.expected) << c.what;
        EXPECT_EQ(g_sleeps.size(), c.sleeps) << c.what;
        for (u32 s : g_sleeps)
            EXPECT_EQ(s, 10u) << c.what;
    }
}

TEST_F(Generic, PollingLoopTimesOut)
{
    // Far more zeros than fit in 5 ms at a millisecond or more per sleep. If the queue ran dry,
    // f_read would answer -1 and the poll would end with 2 instead of 1005.
    for (int i = 0; i < 1000; ++i)
        fake.reads.push_back({0, 0});
    EXPECT_EQ(kor_io_cond_wait(io, 1, 5, 0x4000B016, 1, 1), 1005);
    // How many polls fit in 5 ms depends on the machine's load; at least one
    // does, and every read is followed by its interval sleep.
    EXPECT_GE(g_sleeps.size(), 1u);
    EXPECT_EQ(fake.read_addrs.size(), g_sleeps.size()) << "one sleep after each read";
}

TEST_F(Generic, OpsSetReplacesHandleAndCallbacks)
{
    // A local that dies before TearDown runs, so the test must close the device itself while the
    // board still exists.
    board_sim::Board sim;
    sim.poke(0x44, 0x99);
    kor_generic_io_callbacks cb = boardsim_generic_callbacks(0);
    // The cast to boardsim comes before the conversion to an integer, because the integer keeps no
    // type: the address must already be that of the boardsim part.
    ASSERT_EQ(kor_generic_io_ops_set(io, reinterpret_cast<uintptr_t>(static_cast<boardsim *>(&sim)), &cb), 0);
    u32 v = 0;
    EXPECT_EQ(kor_io_read(io, 0x44, &v, nullptr), 0);
    EXPECT_EQ(v, 0x99u);
    EXPECT_TRUE(fake.read_addrs.empty());
    kor_io_close(io);
    io = nullptr;
    EXPECT_EQ(sim.close_count(), 1u) << "close reaches the new callbacks";
    EXPECT_EQ(fake.closes, 0);
}

TEST_F(Generic, OpsSetRefusesBadArguments)
{
    kor_test::LogCapture log;
    // A usable callback set, so the refusals below come from the device or the null argument and
    // not from the struct.
    kor_generic_io_callbacks cb{f_read, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(kor_generic_io_ops_set(nullptr, 1, &cb), 3);
    EXPECT_EQ(kor_generic_io_ops_set(io, 1, nullptr), 3);
    // A window is not a callback device: its private part must stay intact.
    kor_io_device *window = kor_offset_driver_init("win", io, 0x40000000);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(kor_generic_io_ops_set(window, 1, &cb), 3);
    fake.reads = {{0, 0x7}};
    u32 v = 0;
    // The refused call must leave the window working: its read still lands on 0x40000000 + 0xB016
    // = 0x4000B016 and reaches the fake's callback.
    EXPECT_EQ(kor_io_read(window, 0xB016, &v, nullptr), 0);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(fake.read_addrs, (std::vector<u32>{0x4000B016}));
    kor_io_close(window);
    // One error line for each of the three refused calls. The null check of kor_generic_is_generic
    // comes after the count and is not part of it.
    EXPECT_EQ(log.count({"level=ERR"}), 3u);
    EXPECT_TRUE(kor_generic_is_generic(io));
    EXPECT_FALSE(kor_generic_is_generic(nullptr));
}

TEST_F(Generic, CloseCallsCloseWithHandle)
{
    EXPECT_EQ(kor_io_close(io), 0);
    io = nullptr;
    EXPECT_EQ(fake.closes, 1);
}

// A null name is refused with 3, while a long one is accepted and cut: 100 characters become 31.
TEST(GenericInit, NameChecksAndBoundedCopy)
{
    kor_test::LogCapture log;
    EXPECT_EQ(kor_generic_driver_init(nullptr, 0, nullptr), nullptr);
    EXPECT_TRUE(log.has({"level=ERR", "name, path pointer error (ERR_CODE:3)"}));
    std::string long_name(100, 'x');
    kor_io_device *io = kor_generic_driver_init(long_name.c_str(), 0, nullptr);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(std::string(kor_io_name(io)), std::string(31, 'x'));
    // The start and end lines of init carry the name "non", although the caller passed a valid
    // name.
    EXPECT_TRUE(log.has({"name=non", "level=DEBUG", "kor_generic_driver_init start."}));
    EXPECT_TRUE(log.has({"name=non", "kor_generic_driver_init end.(RET_value:0)"}));
    kor_io_close(io);
}

TEST(GenericOverBoard, HostHandlerShapeAndBoardWaits)
{
    board_sim::Board sim;
    sim.apply("cfp2aco");
    kor_io_device *io = boardsim_generic_device(&sim, "1", BOARDSIM_SERVE_WAIT | BOARDSIM_SERVE_COND_WAIT);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(kor_io_write(io, 0x300900D0, 0x37, nullptr), 0);
    // The full mask asks for exactly 1 at 0x4000B016. The write to 0x300900D0 has to come first,
    // as the poll runs against the state it leaves.
    EXPECT_EQ(kor_io_cond_wait(io, 1000, 30000, 0x4000B016, 0xFFFFFFFF, 0x1), 0);
    EXPECT_EQ(kor_io_wait(io, 500), 0);
    // The single entry shows that the wait went to the board and that the poll before it added no
    // waits of its own.
    EXPECT_EQ(sim.waits(), (std::vector<uint32_t>{500}));
    kor_io_close(io);

    // A second way into the same board. It still reads the 1 reached through the first device, and
    // its close brings the board's count to 2.
    tai_module_io_handler_t h{};
    boardsim_io_handler(&sim, &h);
    u32 v = 0;
    EXPECT_EQ(h.read(h.context, 0x4000B016, &v), 0);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(h.close(h.context), 0);
    EXPECT_EQ(sim.close_count(), 2u);
}
