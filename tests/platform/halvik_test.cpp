// The white-box platform over callback base devices served by board
// simulators, with the DSP reached through a fake PCIe device node where the
// configuration names one.
#include <gtest/gtest.h>

#include "board/board.h"
#include "board/utility.h"
#include "board_sim.hpp"
#include "boardsim_serve.h"
#include "device/kor_client.h"
#include "device/kor_line.h"
#include "dsp/dsp.h"
#include "halvik_support.hpp"
#include "mutex_fault.h"
#include "platform/halvik_tb3390_16ka.h"
#include "tests/support/fake_pcie.hpp"
#include "tests/support/kor_log_capture.hpp"
#include "tests/support/sleep_record.hpp"

using board_sim::Board;
using board_sim::Op;
using halvik_test::BoardPaths;
using halvik_test::config;
using kor_test::FakePcieFile;
using kor_test::LogCapture;

namespace {

// Builds platforms from configuration records, attaches a simulator to a board with set_io_ops,
// and checks which simulator a register access reaches and at what address. Until that call, a
// board with empty paths has no callbacks and its accesses answer 2. The handle is the simulator's
// address, converted to its boardsim base before it becomes an integer, because the callbacks get
// it back as that type. A simulator must outlive the platform, since closing the platform calls
// into it. Leak checks compare logged allocations and frees, so the log capture starts before
// creation and is read after close.
u64 handle_of(Board &b)
{
    return (u64)(uintptr_t) static_cast<boardsim *>(&b);
}

// The objects one board hands out.
struct Stack {
    kor_board_device *board = nullptr;
    kor_dsp_device *dsp = nullptr;
    kor_line_device *line = nullptr;
    kor_client_device *client[2] = {};
    kor_utility_device *utility = nullptr;
};

Stack stack_of(kor_platform_device *p, u32 i)
{
    Stack s;
    EXPECT_EQ(kor_platform_board_device_get(p, i, &s.board), 0);
    EXPECT_EQ(kor_platform_dsp_device_get(p, i, &s.dsp), 0);
    EXPECT_EQ(kor_platform_line_device_get(p, i, 0, &s.line), 0);
    EXPECT_EQ(kor_platform_client_device_get(p, i, 0, &s.client[0]), 0);
    EXPECT_EQ(kor_platform_client_device_get(p, i, 1, &s.client[1]), 0);
    EXPECT_EQ(kor_platform_utility_device_get(p, i, &s.utility), 0);
    return s;
}

TEST(Halvik, TwoCallbackBoardsAnswerTwoUntilTheirCallbacksAreSet)
{
    kor_test::SleepRecord sleeps;
    auto cfg = config({{"", ""}, {"", ""}});
    kor_platform_device *p = halvik_tb3390_16ka_platform_init("chassis", cfg.data());
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(kor_platform_name(p), "chassis");
    Stack s0 = stack_of(p, 0), s1 = stack_of(p, 1);
    ASSERT_NE(s0.board, nullptr);
    ASSERT_NE(s1.board, nullptr);
    EXPECT_NE(s0.board, s1.board);
    for (void *o : {(void *)s0.dsp, (void *)s0.line, (void *)s0.client[0], (void *)s0.client[1], (void *)s0.utility})
        EXPECT_NE(o, nullptr);

    u32 v = 0;
    // Neither board has callbacks yet, so both reads fail with 2 and v stays unchecked.
    EXPECT_EQ(kor_board_reg_read(s0.board, 0x10, &v), 2);
    EXPECT_EQ(kor_board_reg_read(s1.board, 0x10, &v), 2);

    Board sim0;
    sim0.poke(0x10, 0xB0A2D000);
    kor_generic_io_callbacks cb = boardsim_generic_callbacks(BOARDSIM_SERVE_WAIT);
    EXPECT_EQ(halvik_tb3390_16ka_platform_set_io_ops(p, 0, handle_of(sim0), &cb), 0);
    EXPECT_EQ(kor_board_reg_read(s0.board, 0x10, &v), 0);
    EXPECT_EQ(v, 0xB0A2D000u);
    EXPECT_EQ(kor_board_reg_read(s1.board, 0x10, &v), 2); // the other board is untouched
    EXPECT_EQ(kor_platform_close(p), 0);
    // The simulator is read after the platform is gone; a count of 1 also shows that close was not
    // called twice.
    EXPECT_EQ(sim0.close_count(), 1u); // the base device's close callback ran
}

TEST(Halvik, WindowsMapTheModulesIntoTheBoardsRegisterSpace)
{
    auto cfg = config({{"", ""}});
    kor_platform_device *p = halvik_tb3390_16ka_platform_init("chassis", cfg.data());
    ASSERT_NE(p, nullptr);
    Board sim;
    kor_generic_io_callbacks cb = boardsim_generic_callbacks(BOARDSIM_SERVE_WAIT);
    ASSERT_EQ(halvik_tb3390_16ka_platform_set_io_ops(p, 0, handle_of(sim), &cb), 0);
    Stack s = stack_of(p, 0);
    u32 v = 0;
    // Removes whatever attaching the callbacks may have logged, so the list below holds the four
    // reads alone.
    sim.clear_log();
    EXPECT_EQ(kor_dsp_reg_read(s.dsp, 0x1234, &v, nullptr), 0);
    EXPECT_EQ(kor_line_reg_read(s.line, 0xB016, &v, nullptr), 0);
    EXPECT_EQ(kor_client_reg_read(s.client[0], 0x20, &v, nullptr), 0);
    EXPECT_EQ(kor_client_reg_read(s.client[1], 0x20, &v, nullptr), 0);
    std::vector<u32> addrs;
    for (const board_sim::Access &a : sim.log())
        if (a.op == BOARDSIM_READ)
            addrs.push_back(a.addr);
    // Each address is the module's own address plus the base of its window: the DSP's 0x1234 is
    // unchanged, the line's 0xB016 becomes 0x4000B016, and address 0x20 becomes 0x60000020 for
    // client 0 and 0x60010020 for client 1.
    EXPECT_EQ(addrs, (std::vector<u32>{0x1234, 0x4000B016, 0x60000020, 0x60010020}));
    EXPECT_EQ(kor_platform_close(p), 0);
}

TEST(Halvik, DspMainAccessesGoThroughThePcieWindow)
{
    LogCapture log;
    // Two separate simulators tell the routes apart: sim answers on the base device and pcie_sim
    // behind the PCIe node.
    Board sim, pcie_sim;
    FakePcieFile node(&pcie_sim);
    auto cfg = config({{"", node.path()}});
    kor_platform_device *p = halvik_tb3390_16ka_platform_init("chassis", cfg.data());
    ASSERT_NE(p, nullptr);
    kor_generic_io_callbacks cb = boardsim_generic_callbacks(BOARDSIM_SERVE_WAIT);
    ASSERT_EQ(halvik_tb3390_16ka_platform_set_io_ops(p, 0, handle_of(sim), &cb), 0);
    Stack s = stack_of(p, 0);
    // The PCIe window starts at 0xD0000000, so DSP address 0x100 must arrive as 0xD0000100.
    pcie_sim.poke(0xD0000100, 0x600D);
    u32 v = 0;
    EXPECT_EQ(kor_dsp_reg_read(s.dsp, 0x100, &v, nullptr), 0);
    EXPECT_EQ(v, 0x600Du);
    // 0x30000004 plus 0xD0000000 is 0x100000004, which keeps its low 32 bits and arrives as
    // 0x00000004.
    EXPECT_EQ(kor_dsp_reg_write(s.dsp, 0x30000004, 7, nullptr), 0); // wraps below the window
    EXPECT_EQ(pcie_sim.peek(0x00000004), 7u);
    EXPECT_EQ(sim.count(Op::read) + sim.count(Op::write), 0u); // nothing on the base device
    // The PCIe path changes the DSP's route alone; the line module still goes through the base
    // device.
    EXPECT_EQ(kor_line_reg_read(s.line, 0xB016, &v, nullptr), 0);
    EXPECT_EQ(sim.count(Op::read, 0x4000B016), 1u);
    EXPECT_TRUE(log.has({"name=io_pcie0", "text=\"pcie_name=io_pcie0\""}));
    EXPECT_TRUE(log.has({"name=io_offset_pcie0", "text=\"driver = "}));

    // The PCIe device is closed after its window, and everything is freed.
    EXPECT_EQ(kor_platform_close(p), 0);
    EXPECT_EQ(halvik_test::unfreed(log), std::set<std::string>{});
}

TEST(Halvik, ObjectsOfTheFirstAndLastBoardCarryTheirNames)
{
    LogCapture log;
    std::vector<BoardPaths> boards(8, BoardPaths{"", ""});
    auto cfg = config(boards);
    kor_platform_device *p = halvik_tb3390_16ka_platform_init("chassis", cfg.data());
    ASSERT_NE(p, nullptr);
    // The constructors have logged their pointers by now, so the map can be built once for all
    // boards. Looking up an unknown pointer yields an empty name, which fails the comparison.
    auto names = halvik_test::names_by_pointer(log);
    Board sims[2]; // outlive the platform, whose close reaches them
    for (u32 i : {0u, 7u}) {
        SCOPED_TRACE(i);
        Stack s = stack_of(p, i);
        std::string n = std::to_string(i);
        EXPECT_EQ(names[halvik_test::ptr_text(s.dsp)], "dsp" + n);
        EXPECT_EQ(names[halvik_test::ptr_text(s.line)], "cfp2aco" + n);
        EXPECT_EQ(names[halvik_test::ptr_text(s.client[0])], "qsfp28_1_" + n);
        EXPECT_EQ(names[halvik_test::ptr_text(s.client[1])], "qsfp28_2_" + n);
        EXPECT_EQ(names[halvik_test::ptr_text(s.utility)], "dsp_utility" + n);
        EXPECT_STREQ(kor_dsp_name(s.dsp), ("dsp" + n).c_str());
        EXPECT_STREQ(kor_utility_name(s.utility), ("dsp_utility" + n).c_str());
        // The board's name is read through its operations table, and it follows a different
        // pattern from the log names.
        EXPECT_STREQ(s.board->ops->name(s.board), ("KOR-PIU" + n).c_str());
        // The comma after the number ends the name in the log line, so a longer name with the same
        // beginning does not match.
        for (const char *w : {"io_offset_cfp", "io_offset_qsfp1_", "io_offset_qsfp2_"})
            EXPECT_TRUE(log.has({std::string("name=") + w + n + ",", "text=\"driver = "})) << w;
        // The base device names its register trace.
        kor_generic_io_callbacks cb = boardsim_generic_callbacks(0);
        // Board 0 uses sims[0] and board 7 uses sims[1].
        ASSERT_EQ(halvik_tb3390_16ka_platform_set_io_ops(p, i, handle_of(sims[i ? 1 : 0]), &cb), 0);
        u32 v = 0;
        // Nothing was stored at 0x44, so the read gives 0 and the trace line shows address
        // 00000044 with value 00000000.
        EXPECT_EQ(kor_board_reg_read(s.board, 0x44, &v), 0);
        EXPECT_TRUE(log.has({"name=io_serial" + n + ",", "text=\"R00000044 00000000;\""}));
    }
    // All PCIe paths are empty, so no PCIe device may have been announced.
    EXPECT_FALSE(log.has({"name=io_pcie"}));
    EXPECT_EQ(kor_platform_close(p), 0);
}

TEST(Halvik, IndexAndArgumentErrors)
{
    auto cfg = config({{"", ""}, {"", ""}});
    kor_platform_device *p = halvik_tb3390_16ka_platform_init("chassis", cfg.data());
    ASSERT_NE(p, nullptr);
    // One getter under test: param is the text its error line must quote, and out set to false
    // passes NULL as the output pointer.
    struct Case {
        const char *param;
        std::function<int(u32 board, bool out)> get;
    };
    // These serve as output targets and their values are never read, so they need no initial
    // value.
    kor_board_device *b;
    kor_dsp_device *d;
    kor_line_device *l;
    kor_client_device *c;
    kor_utility_device *u;
    const Case cases[] = {
        {"d,board", [&](u32 i, bool o) { return kor_platform_board_device_get(p, i, o ? &b : nullptr); }},
        {"d,dsp", [&](u32 i, bool o) { return kor_platform_dsp_device_get(p, i, o ? &d : nullptr); }},
        {"d,line", [&](u32 i, bool o) { return kor_platform_line_device_get(p, i, 0, o ? &l : nullptr); }},
        {"d,client", [&](u32 i, bool o) { return kor_platform_client_device_get(p, i, 0, o ? &c : nullptr); }},
        {"d,utility", [&](u32 i, bool o) { return kor_platform_utility_device_get(p, i, o ? &u : nullptr); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.param);
        // A fresh capture for each getter, so the count of two errors below belongs to this one.
        LogCapture log;
        // With two boards the valid indexes are 0 and 1, so 2 is the first one refused.
        EXPECT_EQ(k.get(2, true), 3); // index equal to the board count
        EXPECT_EQ(k.get(1, false), 3);
        EXPECT_EQ(log.count({"name=chassis", "level=ERR", std::string("text=\"Invalid parameter '") + k.param + "'\""}),
                  2u);
        EXPECT_EQ(k.get(1, true), 0);
        EXPECT_TRUE(log.has({"name=chassis", "text=\"MUTEX_LOCK(Get)\""}));
        EXPECT_TRUE(log.has({"name=chassis", "text=\"MUTEX_LOCK(Release)\""}));
        // Index arguments are narrowed to 8 bits: 256 + 1 is board 1.
        EXPECT_EQ(k.get(256 + 1, true), 0);
    }

    LogCapture log;
    Board sim;
    kor_generic_io_callbacks cb = boardsim_generic_callbacks(0);
    // Tries an index past the eight-board maximum and one that is within it but past this
    // platform's two boards; both must be refused.
    EXPECT_EQ(halvik_tb3390_16ka_platform_set_io_ops(p, 8, handle_of(sim), &cb), 3);
    EXPECT_EQ(halvik_tb3390_16ka_platform_set_io_ops(p, 2, handle_of(sim), &cb), 3);
    // Counted before the NULL calls below, so the two lines come from the two bad indexes. They
    // carry the name "non", not the platform's.
    EXPECT_EQ(log.count({"name=non", "level=ERR", "text=\"board index is invalid (ERR_CODE:3)\""}), 2u);
    EXPECT_EQ(halvik_tb3390_16ka_platform_set_io_ops(p, 0, handle_of(sim), nullptr), 3);
    EXPECT_EQ(halvik_tb3390_16ka_platform_set_io_ops(nullptr, 0, handle_of(sim), &cb), 3);
    // 6 is the answer for an unsupported call, so suspend and resume are not available on this
    // platform.
    EXPECT_EQ(kor_platform_suspend_io(p), 6);
    EXPECT_EQ(kor_platform_resume_io(p), 6);
    EXPECT_EQ(kor_platform_close(p), 0);
}

TEST(Halvik, BoardCountsZeroAndAboveEight)
{
    LogCapture log;
    // The helper still makes a record with room for eight boards, filled with 0xEE, so a count of
    // 0 must keep creation from reading any of them.
    auto none = config({}, 0);
    kor_platform_device *p = halvik_tb3390_16ka_platform_init("empty", none.data());
    ASSERT_NE(p, nullptr);
    kor_board_device *b = nullptr;
    // A platform without boards is valid, but even index 0 is out of range.
    EXPECT_EQ(kor_platform_board_device_get(p, 0, &b), 3);
    EXPECT_EQ(kor_platform_close(p), 0);

    // The helper sizes the record for all nine boards, so the refusal comes from the count and not
    // from a short buffer.
    std::vector<BoardPaths> nine(9, BoardPaths{"", ""});
    auto cfg = config(nine);
    EXPECT_EQ(halvik_tb3390_16ka_platform_init("big", cfg.data()), nullptr);
    EXPECT_TRUE(log.has({"level=ERR", "text=\"Invalid parameter 'config,board count'\""}));
    EXPECT_EQ(halvik_tb3390_16ka_platform_init(nullptr, cfg.data()), nullptr);
    EXPECT_EQ(halvik_tb3390_16ka_platform_init("x", nullptr), nullptr);
    // A NULL name and a NULL configuration share one message, hence two lines.
    EXPECT_EQ(log.count({"level=ERR", "text=\"name, config pointer error (ERR_CODE:3)\""}), 2u);
    EXPECT_EQ(halvik_test::unfreed(log), std::set<std::string>{});
}

TEST(Halvik, LongNameIsCutAndPathsAreReadWithinTheirField)
{
    // A PCIe path that fills its whole 256-byte field, with no terminator:
    // it is read within the field, so it names the device (a link to the
    // fake node) and not the field followed by the record's next bytes.
    Board pcie_sim;
    FakePcieFile node(&pcie_sim);
    std::string path = "/tmp/kor_pcie_link_";
    // The prefix has 19 characters, so 237 are added. The file name after "/tmp/" is then 251
    // characters, within the usual limit of 255.
    path += std::string(256 - path.size(), 'x');
    ASSERT_EQ(path.size(), 256u);
    // A link left by an interrupted run would make symlink fail.
    unlink(path.c_str());
    ASSERT_EQ(symlink(node.path(), path.c_str()), 0);
    auto cfg = config({{"", path}});
    kor_platform_device *p = halvik_tb3390_16ka_platform_init("a_platform_name_of_forty_characters_long", cfg.data());
    // The device was opened during creation, so the link is no longer needed. Removing it before
    // the assertion keeps a failed creation from leaving it behind.
    unlink(path.c_str());
    ASSERT_NE(p, nullptr);
    // The name has 40 characters and its first 31 are kept.
    EXPECT_STREQ(kor_platform_name(p), "a_platform_name_of_forty_charac");
    kor_dsp_device *dsp = nullptr;
    ASSERT_EQ(kor_platform_dsp_device_get(p, 0, &dsp), 0);
    pcie_sim.poke(0xD0000010, 0x77);
    u32 v = 0;
    EXPECT_EQ(kor_dsp_reg_read(dsp, 0x10, &v, nullptr), 0);
    EXPECT_EQ(v, 0x77u);
    EXPECT_EQ(kor_platform_close(p), 0);
}

// The label marks the case in failure output and also selects the one whose printed text is
// checked.
struct FailCase {
    const char *label;
    std::vector<BoardPaths> boards;
};

// Every failure closes what creation made, the failing board's objects
// included: no allocation stays behind.
TEST(HalvikCreationFailure, FreesEverythingItBuilt)
{
    FakePcieFile node;
    // The failure comes on the first, second and third board in turn, so cleanup has to handle
    // none, one or two finished boards, with a PCIe device among those finished in the third case.
    const FailCase cases[] = {
        {"first_board_pcie_missing", {{"", "/nonexistent/pcie0"}}},
        {"second_board_pcie_missing", {{"", node.path()}, {"", "/nonexistent/pcie1"}}},
        {"third_board_i2c_missing", {{"", ""}, {"", node.path()}, {"/nonexistent/i2c-3", ""}}},
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        auto cfg = config(c.boards);
        testing::internal::CaptureStdout();
        EXPECT_EQ(halvik_tb3390_16ka_platform_init("chassis", cfg.data()), nullptr);
        // The capture has to end in each pass, because the next pass starts a new one.
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(log.has({"name=non", "level=ERR", "text=\"Initialize error (ERR_CODE:9)\""}));
        EXPECT_TRUE(log.has({"name=non", "text=\"halvik_tb3390_16ka_platform_init end.(RET_value:9)\""}));
        EXPECT_EQ(halvik_test::unfreed(log), std::set<std::string>{});
        // The message on standard output is compared for the I2C case; for the PCIe cases it is
        // collected and ignored.
        if (std::string(c.label) == "third_board_i2c_missing") {
            EXPECT_EQ(out, "failed to open /nonexistent/i2c-3\n");
        }
    }
}

// Each object's constructor fails in turn (through its mutex): creation
// gives NULL and leaves nothing allocated, whichever object it was.
TEST(HalvikCreationFailure, EveryConstructorFailingInTurnLeavesNoAllocation)
{
    FakePcieFile node;
    auto cfg = config({{"", ""}, {"", node.path()}});
    // Holds 0 until a creation succeeds, which also ends the loop; the limit of 64 stops it if
    // none ever does.
    int made_at = 0;
    for (int k = 1; k <= 64 && !made_at; k++) {
        SCOPED_TRACE(k);
        LogCapture log;
        // Arming restarts the count, so the k-th mutex of this creation fails.
        mutex_fault_arm(k);
        kor_platform_device *p = halvik_tb3390_16ka_platform_init("chassis", cfg.data());
        // The count must be read before disarming, which sets it back to 0.
        int calls = mutex_fault_calls();
        mutex_fault_arm(0);
        if (p) {
            // If creation needs n mutexes, k = n + 1 is the first round in which none fails, and
            // the count stays at n.
            EXPECT_LT(calls, k); // no mutex failed: the whole stack was built
            EXPECT_EQ(kor_platform_close(p), 0);
            // One more than the number of mutexes, so 16 objects with a mutex each give at least
            // 17 in the check after the loop.
            made_at = k;
        } else {
            // Creation must stop at the failed mutex: a higher count would mean it went on
            // building objects.
            EXPECT_EQ(calls, k);
            // Two endings are accepted: the general creation error, or the mutex error logged
            // under the platform's own name.
            EXPECT_TRUE(log.has({"level=ERR", "text=\"Initialize error (ERR_CODE:9)\""}) ||
                        log.has({"name=chassis", "level=ERR", "text=\"mutex init error (ERR_CODE:103)\""}));
        }
        EXPECT_EQ(halvik_test::unfreed(log), std::set<std::string>{});
    }
    // Platform, and per board: base, DSP, CFP2-ACO, two QSFP28, utility,
    // board; board 1 also its PCIe device.
    EXPECT_GE(made_at, 1 + 2 * 7 + 1 + 1);
}

TEST(Halvik, CreationAndCloseLeaveNoAllocation)
{
    // Starts before creation, because an allocation made earlier would be missing from the balance
    // and its leak unnoticed.
    LogCapture log;
    FakePcieFile node;
    auto cfg = config({{"", ""}, {"", node.path()}});
    kor_platform_device *p = halvik_tb3390_16ka_platform_init("chassis", cfg.data());
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(log.has({"name=non", "text=\"halvik_tb3390_16ka_platform_init end.(RET_value:0)\""}));
    EXPECT_EQ(kor_platform_close(p), 0);
    EXPECT_EQ(halvik_test::unfreed(log), std::set<std::string>{});
}

} // namespace
