// Reference board: line status, line and client bring-up, LOSI control,
// register access, the device getters, close and the constructor.
#include <gtest/gtest.h>

#include <string>

#include "io/kor_generic.h"
#include "profile_cfp2aco.hpp"
#include "refboard_stack.hpp"
#include "sys/kor_sys_thread.h"
#include "tests/support/kor_log_capture.hpp"

using namespace refboard_test;
using namespace board_sim::refboard;

namespace {

// Mask the polls are expected to carry: all 32 bits take part in the comparison, so a register has
// to equal the wanted value exactly.
constexpr u32 kAll = 0xFFFFFFFFu;

// Runs one stack through accepted and refused statuses. An accepted one has to produce exactly one
// write, made under the lock; a refused one has to return 3 without touching the bus.
TEST(RefBoardLineStatus, DrivenStatusesWriteTheirControlWordOthersAreRefused)
{
    struct Case {
        u32 status;
        int result;
        u32 word; // 0: no access
    };
    // The last row shows that the status is not cut to its low byte: 0x102 would then become 2 and
    // write 0x77 instead of being refused.
    const Case cases[] = {{1, 0, 0x37}, {2, 0, 0x77}, {4, 0, 0x57}, {6, 0, 0x47}, {0, 3, 0},  {3, 3, 0},
                          {5, 3, 0},    {7, 3, 0},    {8, 3, 0},    {9, 3, 0},    {10, 3, 0}, {0x102, 3, 0}};
    Stack s;
    kor_test::LogCapture log(KOR_LV_ERR);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        s.clear();
        log.clear();
        EXPECT_EQ(kor_board_line_status_set(s.board(), c.status), c.result);
        if (c.word) {
            EXPECT_EQ(s.steps(), (std::vector<Step>{W(0x300900D0, c.word)}));
            EXPECT_TRUE(s.every_access_locked());
        } else {
            EXPECT_TRUE(s.steps().empty());
            // The refusal is logged under the name "non", not under the board's own name, so a
            // search of the log by board name misses it.
            EXPECT_TRUE(log.has({"name=non", "unsupported line status (ERR_CODE:3)"}));
        }
    }
    s.expect_lock_balanced("line status");
    // One lock for each of the four accepted statuses; the eight refused ones return before the
    // lock. The count runs over the whole table, so s.clear() has to leave it alone.
    EXPECT_EQ(s.rec().lock_calls, 4);
}

// The two error sources are told apart by their codes: a failed write gives 2 and still releases
// the lock, while a lock failure comes back with the lock's own code.
TEST(RefBoardLineStatus, WriteAndLockFailuresAreReturned)
{
    Stack s;
    s.sim().fail_once(0x300900D0, board_sim::Dir::write);
    EXPECT_EQ(kor_board_line_status_set(s.board(), 6), 2);
    s.expect_lock_balanced("failed write");
    // The write fault above was used up by the first call, so this call can fail at the lock
    // alone. 8 differs from the write's 2, which shows that the code is passed through unchanged.
    s.rec().lock_result = 8;
    EXPECT_EQ(kor_board_line_status_set(s.board(), 6), 8);
}

// The expected trace of a line bring-up, shared by the success and the never-ready tests. The
// words are those of statuses 2, 1, 2, 4 and 6 in that order. The waits add up to 5 x 500 + 20000
// = 22500 ms before the final poll starts.
std::vector<Step> line_ladder()
{
    return {W(0x300900D0, 0x77, "RSTn high"), T(500), W(0x300900D0, 0x37, "RSTn low"), T(500),
            W(0x300900D0, 0x77, "RSTn low"),  T(500), W(0x300900D0, 0x57, "RSTn low"), T(500),
            W(0x300900D0, 0x47, "RSTn low"),  T(500), T(20000),                        P(0x4000B016, 0x20)};
}

TEST(RefBoardLineBringup, ResetLadderThenWaitsForTheReadyModule)
{
    Stack s;
    ASSERT_EQ(kor_board_line_bringup(s.board()), 0);
    EXPECT_EQ(s.steps(), line_ladder());
    // The poll compares the whole register with 0x20, once every 1000 ms for at most 30000 ms.
    EXPECT_EQ(s.polls(), (std::vector<Poll>{{0x4000B016, 0x20, kAll, 1000, 30000}}));
    // Read through the simulator's back door, so the check adds no entry to the recorded steps.
    EXPECT_EQ(s.sim().peek(board_sim::cfp2aco::module_state), board_sim::cfp2aco::st_ready);
    EXPECT_TRUE(s.every_access_locked());
    s.expect_lock_balanced("line bring-up");
}

// Three ways to miss the ready state. The first two end in the poll's 1005, so a slow module and a
// missing one look alike to the caller; a lock failure returns its own code instead.
TEST(RefBoardLineBringup, ModuleThatNeverGetsReadyIsAFailure)
{
    {
        // Each transitional state lasts longer than the 30 s poll.
        Stack s;
        // A 30000 ms poll at 1000 ms intervals makes about 30 reads, well short of the 100 reads
        // that one transitional state now lasts.
        s.sim().set_param(board_sim::cfp2aco::transition_reads_param, 100);
        EXPECT_EQ(kor_board_line_bringup(s.board()), 1005);
        EXPECT_EQ(s.steps(), line_ladder()) << "the ladder still runs to its end";
        s.expect_lock_balanced("never ready");
    }
    {
        Stack s;
        s.sim().set_module_present(false);
        EXPECT_EQ(kor_board_line_bringup(s.board()), 1005);
        s.expect_lock_balanced("no module");
    }
    {
        Stack s;
        s.rec().lock_result = 3;
        EXPECT_EQ(kor_board_line_bringup(s.board()), 3);
        // The lock comes before the first control word, so a failed lock leaves the module as it
        // was.
        EXPECT_TRUE(s.steps().empty());
    }
}

// Follow the bits of the control word: 15 to 7 drops bit 3 for the reset, 15 to 11 drops bit 2 to
// leave LP mode, and the last word, 8, also drops bits 1 and 0. There is no wait after that last
// write.
TEST(RefBoardClientBringup, ResetAndPowerSequence)
{
    Stack s;
    ASSERT_EQ(kor_board_client_bringup(s.board()), 0);
    EXPECT_EQ(s.steps(), (std::vector<Step>{W(0x300900E0, 15, "LP mode (reset de-assert)"), T(500),
                                            W(0x300900E0, 7, "reset assert"), T(500),
                                            W(0x300900E0, 15, "LP mode (reset de-assert)"), T(500),
                                            W(0x300900E0, 11, "HP mode (LP mode de-assert)"), T(500),
                                            W(0x300900E0, 8)}));
    EXPECT_TRUE(s.every_access_locked());
    s.expect_lock_balanced("client bring-up");
}

TEST(RefBoardClientBringup, AFailedWriteIsReportedAfterTheWholeSequence)
{
    Stack s;
    // Skip one write, then fail one: the first 15 goes through and the 7 after it fails.
    s.sim().fail(0x300900E0, board_sim::Dir::write, 1, 1); // the "reset assert" write
    EXPECT_EQ(kor_board_client_bringup(s.board()), 2);
    // The failed 7 is in the list as well, because attempts are recorded whatever their result.
    // The three writes after it succeed, yet the call still returns 2, so a later success must not
    // overwrite the first error.
    EXPECT_EQ(s.rec().values_written_to(0x300900E0), (std::vector<u32>{15, 7, 15, 11, 8}));
    s.expect_lock_balanced("failed write");
}

// Expected trace of one LOSI command. The six settings have to be in place before the command word
// goes to 0x30090110; the same register is then polled until it reads 0, and the error register is
// read last.
std::vector<Step> losi_steps(u32 command)
{
    return {R(0x3009012C, "Status"), W(0x30090114, 10),     W(0x30090118, 5),  W(0x3009011C, 2),
            W(0x30090120, 500),      W(0x30090124, 50),     W(0x30090128, 50), W(0x30090110, command),
            P(0x30090110, 0),        R(0x30090130, "Err check")};
}

TEST(RefBoardLosi, OnAndOffWriteTheirCommandAndPollItDone)
{
    for (u32 on : {1u, 0u}) {
        SCOPED_TRACE(on);
        Stack s;
        kor_test::LogCapture log(KOR_LV_DEBUG);
        ASSERT_EQ(kor_board_losi_control_set(s.board(), on), 0);
        // On is sent as command 1 and off as command 2, since 0 is the value that marks the
        // command as done.
        EXPECT_EQ(s.steps(), losi_steps(on ? 1 : 2));
        // Polled every 500 ms for at most 5000 ms.
        EXPECT_EQ(s.polls(), (std::vector<Poll>{{0x30090110, 0, kAll, 500, 5000}}));
        EXPECT_TRUE(s.every_access_locked());
        s.expect_lock_balanced("losi");
        // The counts from here on mirror losi_steps: one lock, two reads (status and error check),
        // seven writes (six settings and the command), one poll and one unlock. A step added to
        // the sequence changes them too.
        EXPECT_EQ(log.count({"name=1", "level=DEBUG", "IO_LOCK_BREAK"}), 1u);
        EXPECT_EQ(log.count({"name=1", "IO_READ_BREAK"}), 2u);
        EXPECT_EQ(log.count({"name=1", "IO_WRITE_BREAK"}), 7u);
        EXPECT_EQ(log.count({"name=1", "IO_COND_WAIT"}), 1u);
        EXPECT_EQ(log.count({"name=1", "IO_UNLOCK_BREAK"}), 1u);
    }
}

// Values that fit in eight bits but are neither 0 nor 1 reach the board unchanged and are refused
// there.
TEST(RefBoardLosi, OtherValuesAreRefusedWithoutAccess)
{
    Stack s;
    kor_test::LogCapture log(KOR_LV_ERR);
    for (u32 on : {2u, 0xFFu}) {
        EXPECT_EQ(kor_board_losi_control_set(s.board(), on), 3) << on;
    }
    // 0x101 narrows to 1 in the dispatcher: a valid "on".
    EXPECT_EQ(kor_board_losi_control_set(s.board(), 0x101), 0);
    EXPECT_EQ(s.rec().values_written_to(0x30090110), (std::vector<u32>{1}));
    // Three calls but one lock: the two refusals return before taking it.
    EXPECT_EQ(s.rec().lock_calls, 1);
    // Unlike a bad line status, a bad LOSI value is answered with 3 and no error line.
    EXPECT_FALSE(log.has({"level=ERR"}));
}

// Breaks one stage of the LOSI sequence per row. Each row expects the failing stage's code as the
// result and a matching error line under the board's name.
TEST(RefBoardLosi, FailuresAreLoggedAndReleaseTheLock)
{
    struct Case {
        const char *what;
        // Prepares the fault on a fresh stack before the call, so no row inherits a fault from the
        // one before.
        std::function<void(Stack &)> arrange;
        int result;
        const char *message;
    };
    // The busy count of 100 reads outlasts the poll, which makes about 10 in its 5000 ms. The last
    // two rows share one message text: a failed release is also logged as "io get lock error", and
    // the code alone tells the two apart.
    const Case cases[] = {
        {"poll times out", [](Stack &s) { s.sim().set_param(losi_busy_reads, 100); }, 1005,
         "io cond wait error (ERR_CODE:1005)"},
        {"status read fails", [](Stack &s) { s.sim().fail_once(losi_status, board_sim::Dir::read); }, 2,
         "io read error (ERR_CODE:2)"},
        {"a setting write fails", [](Stack &s) { s.sim().fail_once(0x30090120, board_sim::Dir::write); }, 2,
         "io write error (ERR_CODE:2)"},
        {"error check read fails", [](Stack &s) { s.sim().fail_once(losi_error, board_sim::Dir::read); }, 2,
         "io read error (ERR_CODE:2)"},
        {"lock fails", [](Stack &s) { s.rec().lock_result = 6; }, 6, "io get lock error (ERR_CODE:6)"},
        {"release fails", [](Stack &s) { s.rec().release_result = 9; }, 9, "io get lock error (ERR_CODE:9)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Stack s;
        c.arrange(s);
        kor_test::LogCapture log(KOR_LV_ERR);
        EXPECT_EQ(kor_board_losi_control_set(s.board(), 1), c.result);
        EXPECT_TRUE(log.has({"name=1", "level=ERR", c.message}));
        // A lock that was refused has no release to pair with, so the balance is checked in the
        // other rows, including the one where the release itself reports an error.
        if (s.rec().lock_result == 0)
            s.expect_lock_balanced(c.what);
    }
    {
        // A failing release after a failed step keeps the step's code.
        Stack s;
        s.sim().fail_once(losi_status, board_sim::Dir::read);
        s.rec().release_result = 9;
        kor_test::LogCapture log(KOR_LV_ERR);
        EXPECT_EQ(kor_board_losi_control_set(s.board(), 0), 2);
        // The 9 is not returned, but it still has to show up in the log, or the failed release
        // would go unnoticed.
        EXPECT_TRUE(log.has({"io get lock error (ERR_CODE:9)"}));
    }
}

// One stack is used throughout, so the counts build up and every injected failure has to be spent
// or undone before the next one is tried.
TEST(RefBoardRegisters, ReadAndWriteOneRegisterUnderTheLock)
{
    Stack s;
    kor_test::LogCapture log(KOR_LV_DEBUG);
    ASSERT_EQ(kor_board_reg_write(s.board(), 0x30092000, 0x1234), 0);
    u32 v = 0;
    ASSERT_EQ(kor_board_reg_read(s.board(), 0x30092000, &v), 0);
    EXPECT_EQ(v, 0x1234u);
    EXPECT_EQ(s.steps(), (std::vector<Step>{W(0x30092000, 0x1234), R(0x30092000)}));
    EXPECT_TRUE(s.every_access_locked());
    s.expect_lock_balanced("registers");
    EXPECT_EQ(log.count({"name=1", "IO_LOCK_BREAK"}), 2u);
    EXPECT_EQ(log.count({"name=1", "IO_UNLOCK_BREAK"}), 2u);

    EXPECT_EQ(kor_board_reg_read(s.board(), 0x30092000, nullptr), 3);
    // Still the 2 from the write and the read above: the null output pointer is turned down before
    // the lock is taken.
    EXPECT_EQ(s.rec().lock_calls, 2) << "refused before the lock";
    s.sim().fail_once(0x30092000, board_sim::Dir::read);
    EXPECT_EQ(kor_board_reg_read(s.board(), 0x30092000, &v), 2);
    s.rec().release_result = 4;
    // The write itself succeeds here; the failed release alone turns the result into 4.
    EXPECT_EQ(kor_board_reg_write(s.board(), 0x30092000, 1), 4);
    EXPECT_TRUE(log.has({"name=1", "level=ERR", "io get lock error (ERR_CODE:4)"}));
    // Put back so that the 5 below can come from the lock alone.
    s.rec().release_result = 0;
    s.rec().lock_result = 5;
    EXPECT_EQ(kor_board_reg_read(s.board(), 0x30092000, &v), 5);
    EXPECT_TRUE(log.has({"name=1", "level=ERR", "io get lock error (ERR_CODE:5)"}));
}

// ---- getters, close and the constructor, with counting fake devices ----

struct Closes {
    // Close calls per kind of device. Both clients share one counter, so closing the pair shows as
    // 2.
    int dsp = 0, line = 0, client = 0, utility = 0;
};
// Global because the close slots are plain function pointers that have nowhere to carry a test's
// own counters.
Closes closes;

int fake_dsp_close(kor_dsp_device *) { return ++closes.dsp, 0; }
int fake_line_close(kor_line_device *) { return ++closes.line, 0; }
// Counts the call before reporting failure, so a test can tell "tried and failed" from "not
// tried".
int fake_line_close_fails(kor_line_device *) { return ++closes.line, 2; }
int fake_client_close(kor_client_device *) { return ++closes.client, 0; }
int fake_utility_close(kor_utility_device *) { return ++closes.utility, 0; }

// A set of devices with working close slots and nothing else. The devices point at the ops tables
// in the same object, so a copy would still refer to the original's tables, and the object has to
// outlive the board that is given its devices.
struct Fakes {
    kor_dsp_ops dsp_ops{};
    kor_line_ops line_ops{};
    kor_client_ops client_ops{};
    kor_utility_ops utility_ops{};
    kor_dsp_device dsp{};
    kor_line_device line{};
    kor_client_device client0{}, client1{};
    kor_utility_device utility{};
    Fakes()
    {
        // The counters are shared by all tests, so they are reset here; a second Fakes made while
        // a first is in use would wipe the first one's counts.
        closes = {};
        dsp_ops.close = fake_dsp_close;
        line_ops.close = fake_line_close;
        client_ops.close = fake_client_close;
        utility_ops.close = fake_utility_close;
        dsp.ops = &dsp_ops;
        line.ops = &line_ops;
        client0.ops = client1.ops = &client_ops;
        utility.ops = &utility_ops;
    }
};

// Asks for each device through the board's getters and compares pointers, so handing out a copy or
// swapping the two clients would be caught.
TEST(RefBoardGetters, HandOutTheDevicesItHolds)
{
    Fakes f;
    // Not a real object. Neither the getters nor close may read through it, or this test would
    // crash.
    kor_io_device *io = reinterpret_cast<kor_io_device *>(0x1);
    kor_board_device *b =
        kor_refboard_tarnwave_200_init("rb", &f.dsp, &f.utility, &f.line, &f.client0, &f.client1, io);
    ASSERT_NE(b, nullptr);
    kor_test::LogCapture log(KOR_LV_DEBUG);
    kor_dsp_device *dsp = nullptr;
    kor_line_device *line = nullptr;
    kor_client_device *client = nullptr;
    kor_utility_device *utility = nullptr;
    EXPECT_EQ(kor_board_dsp_device_get(b, &dsp), 0);
    EXPECT_EQ(dsp, &f.dsp);
    EXPECT_EQ(kor_board_line_device_get(b, 0, &line), 0);
    EXPECT_EQ(line, &f.line);
    EXPECT_EQ(kor_board_client_device_get(b, 0, &client), 0);
    EXPECT_EQ(client, &f.client0);
    EXPECT_EQ(kor_board_client_device_get(b, 1, &client), 0);
    EXPECT_EQ(client, &f.client1);
    EXPECT_EQ(kor_board_utility_device_get(b, &utility), 0);
    EXPECT_EQ(utility, &f.utility);
    // Five getters were called, so five locks and, on the next line, five releases: each getter
    // takes the board's mutex once and gives it back.
    EXPECT_EQ(log.count({"name=rb", "level=DEBUG", "MUTEX_LOCK(Get)"}), 5u);
    EXPECT_EQ(log.count({"name=rb", "level=DEBUG", "MUTEX_LOCK(Release)"}), 5u);
    EXPECT_EQ(kor_board_close(b), 0);
}

// With one line device and two clients the first bad indexes are 1 and 2. Outputs start with a
// marker value, so storing even a null on refusal would be noticed.
TEST(RefBoardGetters, IndexOutsideTheCountsOrNullOutputAnswers3AndWritesNothing)
{
    Fakes f;
    kor_board_device *b = kor_refboard_tarnwave_200_init("rb", &f.dsp, &f.utility, &f.line, &f.client0,
                                                         &f.client1, nullptr);
    ASSERT_NE(b, nullptr);
    auto *const untouched_line = reinterpret_cast<kor_line_device *>(0x5A5A);
    auto *const untouched_client = reinterpret_cast<kor_client_device *>(0xA5A5);
    kor_test::LogCapture log(KOR_LV_ERR);
    for (u32 index : {1u, 2u, 3u, 255u}) {
        kor_line_device *line = untouched_line;
        EXPECT_EQ(kor_board_line_device_get(b, index, &line), 3) << index;
        EXPECT_EQ(line, untouched_line) << index;
    }
    // 128 is here for the sign: held in a signed 8-bit value it would turn into -128 and slip past
    // a check against the upper limit alone.
    for (u32 index : {2u, 3u, 128u, 255u}) {
        kor_client_device *client = untouched_client;
        EXPECT_EQ(kor_board_client_device_get(b, index, &client), 3) << index;
        EXPECT_EQ(client, untouched_client) << index;
    }
    // 256 narrows to 0 in the dispatcher: the line device.
    kor_line_device *line = nullptr;
    EXPECT_EQ(kor_board_line_device_get(b, 256, &line), 0);
    EXPECT_EQ(line, &f.line);

    EXPECT_EQ(kor_board_dsp_device_get(b, nullptr), 3);
    // The index is valid here and in the client call below, so the null output is the one possible
    // reason for the 3.
    EXPECT_EQ(kor_board_line_device_get(b, 0, nullptr), 3);
    EXPECT_EQ(kor_board_client_device_get(b, 1, nullptr), 3);
    EXPECT_EQ(kor_board_utility_device_get(b, nullptr), 3);
    EXPECT_TRUE(log.lines().empty()) << "a bad index or output is answered with 3 alone, without an error line";
    // The mutex was released every time: close can destroy it.
    EXPECT_EQ(kor_board_close(b), 0);
}

// Covers a full board, a board without clients and one whose line device fails to close. Devices
// that are present get closed in all three cases, even where the result is 2.
TEST(RefBoardClose, ClosesWhatItOwnsAndLeavesTheRest)
{
    {
        Fakes f;
        kor_board_device *b = kor_refboard_tarnwave_200_init("rb", &f.dsp, &f.utility, &f.line, &f.client0,
                                                             &f.client1, nullptr);
        kor_test::LogCapture log(KOR_LV_DEBUG);
        EXPECT_EQ(kor_board_close(b), 0);
        EXPECT_EQ(closes.dsp, 1);
        EXPECT_EQ(closes.line, 1);
        EXPECT_EQ(closes.client, 2);
        EXPECT_EQ(closes.utility, 0) << "the utility is its creator's";
        EXPECT_TRUE(log.has({"name=non", "level=DEBUG", "Memory free (address="}));
    }
    {
        // The adapter's board: no clients, so close answers 2.
        Fakes f;
        kor_board_device *b =
            kor_refboard_tarnwave_200_init("rb", &f.dsp, nullptr, &f.line, nullptr, nullptr, nullptr);
        EXPECT_EQ(kor_board_close(b), 2);
        EXPECT_EQ(closes.dsp, 1);
        EXPECT_EQ(closes.line, 1);
    }
    {
        Fakes f;
        // Replaced after the fakes were built but still effective: the line device holds a pointer
        // to this table, not a copy of it.
        f.line_ops.close = fake_line_close_fails;
        kor_board_device *b = kor_refboard_tarnwave_200_init("rb", &f.dsp, nullptr, &f.line, &f.client0,
                                                             &f.client1, nullptr);
        EXPECT_EQ(kor_board_close(b), 2);
        EXPECT_EQ(closes.client, 2) << "a failed line close does not stop the others";
    }
}

TEST(RefBoardClose, RealAdapterStackClosesWithoutLeaks)
{
    // The DSP and the CFP2-ACO device are freed by the board's close (the
    // sanitizer build checks nothing leaks); the register device is not.
    auto *s = new Stack();
    ASSERT_NE(s->board(), nullptr);
    EXPECT_EQ(s->sim().close_count(), 0u);
    delete s;
}

// Close has to destroy the mutex before it closes a device. In the other order a failed destroy
// would leave a board whose devices are already closed, and a retry would close them twice.
TEST(RefBoardClose, AHeldMutexFailsCloseBeforeAnythingIsClosedSoRetryIsSafe)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer reports the destroy of a held mutex that this test provokes";
#endif
    Fakes f;
    kor_board_device *b =
        kor_refboard_tarnwave_200_init("rb", &f.dsp, nullptr, &f.line, &f.client0, &f.client1, nullptr);
    ASSERT_NE(b, nullptr);
    // Reaches into the board's private data for the mutex that the getters take, since no call in
    // this test leaves it locked.
    pthread_mutex_t *m = &refboard_tarnwave_200_priv(b)->mutex;
    ASSERT_EQ(kor_sys_pthread_mutex_lock(m), 0);
    kor_test::LogCapture log(KOR_LV_ERR);
    EXPECT_EQ(kor_board_close(b), 103);
    EXPECT_TRUE(log.has({"name=rb", "mutex destroy error (ERR_CODE:103)"}));
    EXPECT_EQ(closes.dsp + closes.line + closes.client, 0) << "nothing closed yet";
    // Has to come before the getter below, which takes the same mutex and would otherwise block
    // for good.
    ASSERT_EQ(kor_sys_pthread_mutex_unlock(m), 0);
    // The board is whole: the getters still work and a retry closes it once.
    kor_line_device *line = nullptr;
    EXPECT_EQ(kor_board_line_device_get(b, 0, &line), 0);
    EXPECT_EQ(line, &f.line);
    EXPECT_EQ(kor_board_close(b), 0);
    EXPECT_EQ(closes.dsp, 1);
    EXPECT_EQ(closes.line, 1);
    EXPECT_EQ(closes.client, 2);
}

// Builds boards without any devices: the constructor insists on a name but accepts null for
// everything else.
TEST(RefBoardInit, NameAndDevicesAsGiven)
{
    kor_test::LogCapture log(KOR_LV_DEBUG);
    const std::string forty(40, 'b');
    kor_board_device *b = kor_refboard_tarnwave_200_init(forty.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ops, &kor_refboard_tarnwave_200_ops);
    const auto *p = refboard_tarnwave_200_priv(b);
    // 40 characters go in and 31 come out, and the result still ends properly for use as a C
    // string.
    EXPECT_EQ(std::string(p->name), forty.substr(0, 31));
    // The counts are fixed at 1 and 2 although every device passed was null, so they give the
    // valid index range, not what the board really holds.
    EXPECT_EQ(p->line_count, 1);
    EXPECT_EQ(p->client_count, 2);
    EXPECT_STREQ(b->ops->name(b), forty.substr(0, 31).c_str());
    EXPECT_TRUE(log.has({"name=non", "kor_refboard_tarnwave_200_init start."}));
    EXPECT_TRUE(log.has({"name=" + forty.substr(0, 31), "board = 0x"}));
    // The end line with value 0 belongs to the path that returns null, as the second half of the
    // test shows; a successful call does not log it.
    EXPECT_FALSE(log.has({"kor_refboard_tarnwave_200_init end.(RET_value:0)"}));
    EXPECT_EQ(kor_board_close(b), 2) << "no line or client devices to close";

    log.clear();
    EXPECT_EQ(kor_refboard_tarnwave_200_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.has({"name=non", "level=ERR", "name pointer error (ERR_CODE:3)"}));
    EXPECT_TRUE(log.has({"kor_refboard_tarnwave_200_init end.(RET_value:0)"}));
}

// 6 is the answer for an operation the board does not provide, as opposed to 3 for a bad argument.
// The pointers passed are all valid, so an argument check cannot answer first. An operation that
// gets implemented has to leave this list.
TEST(RefBoardInit, SlotsTheBoardLeavesEmptyAnswer6)
{
    kor_board_device *b =
        kor_refboard_tarnwave_200_init("rb", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    kor_cond_wait_detail detail{};
    u8 on = 0;
    EXPECT_EQ(kor_board_setup_1(b), 6);
    EXPECT_EQ(kor_board_setup_2(b), 6);
    EXPECT_EQ(kor_board_fw_download(b, 0, 0, 0), 6);
    EXPECT_EQ(kor_board_reg_cond_wait(b, 1, 1, 1, 1, 1), 6);
    EXPECT_EQ(kor_board_reg_cond_wait_detail(b, &detail), 6);
    EXPECT_EQ(kor_board_reg_wait(b, 1), 6);
    EXPECT_EQ(kor_board_pcie_term_info_get(b, &detail), 6);
    EXPECT_EQ(kor_board_losi_control_get(b, &on), 6);
    EXPECT_EQ(kor_board_pll_setting(b, 1), 6);
    EXPECT_EQ(kor_board_dac_up(b, 1), 6);
    EXPECT_EQ(kor_board_ln_clk_setting(b), 6);
    EXPECT_EQ(kor_board_chip_type_sel(b, 1), 6);
    EXPECT_EQ(kor_board_close(b), 2);
}

} // namespace

namespace {

// The adapter's own register device: callbacks straight into the board
// simulator, whose wait and poll callbacks run on its virtual clock.
TEST(RefBoardOnCallbackDevice, LineBringupAndLosiReachTheBoard)
{
    board_sim::Board sim;
    ASSERT_TRUE(sim.apply("board"));
    ASSERT_TRUE(sim.apply("cfp2aco"));
    const kor_generic_io_callbacks cb = {boardsim_handle_read, boardsim_handle_write, boardsim_handle_close,
                                         boardsim_handle_cond_wait, boardsim_handle_wait};
    // The handle is the simulator's address as an integer, and the callbacks turn it back into the
    // object, so sim has to outlive io.
    kor_io_device *io = kor_generic_driver_init("1", static_cast<u64>(reinterpret_cast<uintptr_t>(&sim)), &cb);
    ASSERT_NE(io, nullptr);
    kor_board_device *b = kor_refboard_tarnwave_200_init("1", nullptr, nullptr, nullptr, nullptr, nullptr, io);
    ASSERT_NE(b, nullptr);

    ASSERT_EQ(kor_board_line_bringup(b), 0);
    EXPECT_EQ(sim.writes_to(0x300900D0), (std::vector<uint32_t>{0x77, 0x37, 0x77, 0x57, 0x47}));
    // A lower bound, because the poll for the ready module may add virtual time on top of the
    // 22500 ms.
    EXPECT_GE(sim.now_ms(), 22500u) << "five 500 ms waits and 20 s, on the virtual clock";
    ASSERT_EQ(kor_board_losi_control_set(b, 0), 0);
    EXPECT_EQ(sim.writes_to(0x30090110), (std::vector<uint32_t>{2}));
    u32 version = 0;
    ASSERT_EQ(kor_board_reg_read(b, 0x30090000, &version), 0);
    EXPECT_EQ(version, fw_version_value);

    // 2 because the board has no line or client devices. The register device is not closed with
    // it, so it is closed separately, after the board that uses it.
    EXPECT_EQ(kor_board_close(b), 2);
    EXPECT_EQ(kor_io_close(io), 0);
}

} // namespace
