// Reference board: hardware setup (its exact register sequence and its
// variants) and power-down, against the simulated board.
#include <gtest/gtest.h>

#include <functional>

#include "refboard_stack.hpp"
#include "tests/support/kor_log_capture.hpp"

using namespace refboard_test;
using namespace board_sim::refboard;
using tw200_test::adapter_record;
using tw200_test::record_for_mode;

namespace {

// Full-word poll mask, as opposed to the mask 1 used for the clock setting polls.
constexpr u32 kAll = 0xFFFFFFFFu;

// The adapter's record for DP-16QAM with LP-SDFEC and no differential
// encoding: line mode 13, channel A client type 1.
kor_tarnwave_200_param adapter_16qam() { return adapter_record({1, 1, 0, 0, 0, 1}); }

// Expected steps from the board-up check at 0xD50 up to the line clock selection. The four writes
// to 0x30084100 include 0x55555555 and 0xAAAAAAAA, which set alternate bits and so toggle each
// bit. Descriptions are compared character by character, so the doubled percent signs belong to
// the text, and two waits of 200 ms are not equal to one of 400.
std::vector<Step> setup_power_part()
{
    return {
        R(0xD50),
        R(0x30090000), R(0x30090000),
        R(0x30084100), W(0x30084100, 0), R(0x30084100), W(0x30084100, 0x55555555),
        R(0x30084100), W(0x30084100, 0xAAAAAAAA), R(0x30084100), W(0x30084100, 0),
        W(0x30090024, 3, "CFP3.3V, INT+5V ON"),
        W(0x30090030, 3, "MDIO FPGA-DSP(CFP2) buffer ON"),
        W(0x3009004C, 1, "MDIO CL45 dev address (CFP2)"),
        W(0x50000000, 0xFF, "4677 0x00 ch select (all)"),
        W(0x50002400, 0xCFF, "LTM4677 0x24 Vout MAX : 16u format, 0xc00 = 0.75V"),
        W(0x50004000, 0xCFF, "LTM4677 0x40 VOUT_OV_FAULT_ LIMIT : 16u format, 0xc00 = 0.75V"),
        W(0x50002500, 0xC00, "LTM4677 0x25 VOUT_MARGIN_HIGH : 16u format  (>0x21)"),
        W(0x50002100, 0xB85, "LTM4677 0x21 Vout Set : 16u format, 0xa66 = 0.65"),
        T(1000),
        W(0x30090034, 1, "Select I2C-Pass (Logic-IC EN)"),
        W(0x30090028, 1, "DSP Power Sequence ON"),
        T(200), T(200),
        W(0x300900C0, 0x33, "DSP CNT pin"),
        W(0x300900A0, 1, "PLLDAC"),
        W(0x300900AC, 2, "SI5346 RST deasert"),
        T(10),
        W(0x300900A4, 2, "SI571 enable 7%% Root"),
        W(0x300900A8, 0, "SI53311 SEL 7%% Root"),
        W(0x30090324, 0x3F, "SI5341 enable"),
        T(10),
        W(0x30090334, 3, "SI5346 enable"),
        W(0x30090330, 1, "SI5346 init"),
    };
}

TEST(RefBoardSetup, AdapterRecordGivesTheExactRegisterSequence)
{
    Stack s;
    ASSERT_EQ(s.set_record(adapter_16qam()), 0);
    // Drops whatever building the stack and storing the record logged, so that the first step seen
    // is setup's own.
    s.clear();
    ASSERT_EQ(kor_board_setup(s.board()), 0);

    std::vector<Step> want = setup_power_part();
    const std::vector<Step> rest = {
        // line clock selection for line mode 13, client type 1
        W(0x30090310, 36), W(0x30090314, 2), T(100), P(0x30090318, 0),
        R(0x30091004),
        W(0x300900C4, 0, "SRAM command access (WriteProtect)"),
        // micro-SD firmware load
        W(0x30090390, 1, "EPCQ Read DataNum"), W(0x30090398, 1, "Load ARM Data (uSD -> SRAM)"), T(12000),
        P(0x30090398, 0),
        W(0xC000600C, 7), T(5000), R(0x234C),
        // clock setting mode 4 (LP-SDFEC, no differential encoding)
        W(0x30090304, 4), W(0x30090300, 1), P(0x30090300, 0),
        W(0x30090304, 4), W(0x30090300, 3), P(0x30090300, 0),
        W(0x30090250, 57), W(0x30090254, 112), W(0x30090280, 176), W(0x30090224, 57),
    };
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(s.steps(), want);
    // 22 writes from the power part plus 14 from the rest.
    EXPECT_EQ(s.rec().writes().size(), 36u);
    EXPECT_EQ(s.rec().waits(), (std::vector<u32>{1000, 200, 200, 10, 10, 100, 12000, 5000}));
    // Taken from the simulator's log, since a Step carries no mask or timing. The clock setting
    // polls look at bit 0 alone: after the command 3 the register settles at 2, which a full-word
    // comparison with 0 would not accept.
    EXPECT_EQ(s.polls(), (std::vector<Poll>{{0x30090318, 0, kAll, 10, 10000},
                                            {0x30090398, 0, kAll, 1000, 6000},
                                            {0x30090300, 0, 1, 100, 600},
                                            {0x30090300, 0, 1, 100, 600}}));
    EXPECT_TRUE(s.every_access_locked());
    // Taken, released and re-taken between the chip version read and the
    // clock setting, released at the end.
    EXPECT_EQ(s.rec().lock_calls, 2);
    s.expect_lock_balanced("setup");
}

// Variants of setup, each on a fresh stack.
struct SetupCase {
    const char *what;
    // Runs before the logs are cleared, so register accesses it causes do not count as setup's.
    std::function<void(Stack &)> arrange;
    int result;
    std::vector<u32> line_clock; // values written (tried) to 0x30090310
    std::vector<u32> clock_sel;  // to 0x30090314
    // The mode is written before each of the two clock commands, hence two equal entries in a
    // complete run and one when the first poll times out.
    std::vector<u32> clock_mode; // to 0x30090304
    char load;                   // 'S' micro-SD, 'E' EPCQ, '-' none
    // The power part writes 1; a record with m7_start set adds a later 0.
    std::vector<u32> pll_dac;    // to 0x300900A0
    bool booted;                 // 0xC000600C written
    // Judged by 0x30090224, the last write of the full sequence.
    bool finished;               // the final settings were written
};

// Takes the record by value and sets both client channels, so the caller's base record stays as it
// was.
kor_tarnwave_200_param with_client_type(kor_tarnwave_200_param p, u8 type)
{
    p.client[0].client_type = type;
    p.client[1].client_type = type;
    return p;
}

// A fatal check leaves just this helper; the calling case carries on and reports its own
// mismatches.
void record(Stack &s, const kor_tarnwave_200_param &p) { ASSERT_EQ(s.set_record(p), 0); }

TEST(RefBoardSetup, VariantsTable)
{
    // Patterns in the expected values: client type 0 adds 48 to the line clock of client type 1
    // (36 to 84, 35 to 83, 32 to 80) and turns the selection value 2 into 0xFF. The clock mode
    // does not depend on the client type. With no record stored, the zeroed one counts as client
    // type 0, giving 84 and 0xFF. The clock selection case needs 100000 busy reads because that
    // poll runs every 10 ms for up to 10000 ms, about a thousand reads.
    const std::vector<SetupCase> cases = {
        {"adapter record, client type 0", [](Stack &s) { record(s, with_client_type(adapter_16qam(), 0)); }, 0,
         {84}, {0xFF}, {4, 4}, 'S', {1}, true, true},
        {"line mode 1, client type 1", [](Stack &s) { record(s, record_for_mode(1)); }, 0, {36}, {2}, {4, 4}, 'S',
         {1}, true, true},
        {"line mode 5, client type 1", [](Stack &s) { record(s, record_for_mode(5)); }, 0, {35}, {2}, {3, 3}, 'S',
         {1}, true, true},
        {"line mode 5, client type 0", [](Stack &s) { record(s, with_client_type(record_for_mode(5), 0)); }, 0,
         {83}, {0xFF}, {3, 3}, 'S', {1}, true, true},
        {"line mode 9, client type 1", [](Stack &s) { record(s, record_for_mode(9)); }, 0, {32}, {2}, {0, 0}, 'S',
         {1}, true, true},
        {"line mode 9, client type 0", [](Stack &s) { record(s, with_client_type(record_for_mode(9), 0)); }, 0,
         {80}, {0xFF}, {0, 0}, 'S', {1}, true, true},
        {"line mode 31, client type 1", [](Stack &s) { record(s, record_for_mode(31)); }, 0, {36}, {2}, {0, 0}, 'S',
         {1}, true, true},
        {"line mode 31, client type 0", [](Stack &s) { record(s, with_client_type(record_for_mode(31), 0)); }, 0,
         {84}, {0xFF}, {0, 0}, 'S', {1}, true, true},
        {"no record: line mode 0 and a zeroed record", [](Stack &) {}, 0, {84}, {0xFF}, {0, 0}, 'S', {1}, true, true},
        {"EPCQ load", [](Stack &s) { record(s, adapter_16qam()); set_epcq(s.sim(), true); }, 0, {36}, {2}, {4, 4},
         'E', {1}, true, true},
        {"M7 start clears the PLL DAC",
         [](Stack &s) {
             auto p = adapter_16qam();
             p.m7_start = 1;
             record(s, p);
         },
         0, {36}, {2}, {4, 4}, 'S', {1, 0}, true, true},
        {"clock selection never done: setup goes on",
         [](Stack &s) { record(s, adapter_16qam()); s.sim().set_param(clock_sel_busy_reads, 100000); }, 0, {36},
         {2}, {4, 4}, 'S', {1}, true, true},
        {"a failing clock selection write: setup goes on",
         [](Stack &s) { record(s, adapter_16qam()); s.sim().fail(0x30090310, board_sim::Dir::write); }, 0, {36}, {2},
         {4, 4}, 'S', {1}, true, true},
        {"scratch reads back other values",
         [](Stack &s) { record(s, adapter_16qam()); s.sim().script(scratch, {0xFFFFFFFF, 7, 8, 9}); }, 0, {36}, {2},
         {4, 4}, 'S', {1}, true, true},
        {"board already up: one read", [](Stack &s) { record(s, adapter_16qam()); s.sim().poke(board_up, 1); }, 0,
         {}, {}, {}, '-', {}, false, false},
        {"a failing power write stops setup",
         [](Stack &s) { record(s, adapter_16qam()); s.sim().fail(0x30090024, board_sim::Dir::write); }, 2, {}, {},
         {}, '-', {}, false, false},
        {"a failing board status read stops setup",
         [](Stack &s) { record(s, adapter_16qam()); s.sim().fail(board_status, board_sim::Dir::read); }, 2, {36},
         {2}, {}, '-', {1}, false, false},
        {"firmware load poll times out: 1005, steps 18-23 not done",
         [](Stack &s) {
             auto p = adapter_16qam();
             // Set so that the skipped steps become visible: had setup gone on after the timeout,
             // a 0 would follow the 1 in the PLL DAC values.
             p.m7_start = 1;
             record(s, p);
             // This poll runs every 1000 ms for up to 6000 ms, a handful of reads, so 100 busy
             // reads outlast it.
             s.sim().set_param(fw_load_busy_reads, 100);
         },
         1005, {36}, {2}, {}, 'S', {1}, false, false},
        {"clock setting poll times out: 1005",
         [](Stack &s) { record(s, adapter_16qam()); s.sim().set_param(clock_busy_reads, 100); }, 1005, {36}, {2},
         {4}, 'S', {1}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Stack s;
        c.arrange(s);
        s.clear();
        EXPECT_EQ(kor_board_setup(s.board()), c.result);
        const RecordingIo &r = s.rec();
        EXPECT_EQ(r.values_written_to(0x30090310), c.line_clock);
        EXPECT_EQ(r.values_written_to(0x30090314), c.clock_sel);
        EXPECT_EQ(r.values_written_to(0x30090304), c.clock_mode);
        // The load path is recognised by its command register: 0x300903A8 for EPCQ, 0x30090398 for
        // micro-SD. A run that writes neither counts as no load.
        const bool epcq = !r.values_written_to(0x300903A8).empty();
        const bool sd = !r.values_written_to(0x30090398).empty();
        EXPECT_EQ(epcq ? 'E' : sd ? 'S' : '-', c.load);
        if (epcq) {
            EXPECT_EQ(r.values_written_to(0x300903A0), (std::vector<u32>{1}));
            // The last wait is the 5000 ms after the write to 0xC000600C, so the one before it
            // belongs to the load: 15000 ms here against 12000 ms for micro-SD.
            EXPECT_EQ(r.waits()[r.waits().size() - 2], 15000u);
        }
        EXPECT_EQ(r.values_written_to(0x300900A0), c.pll_dac);
        EXPECT_EQ(!r.values_written_to(0x30090224).empty(), c.finished);
        if (c.load != '-') {
            EXPECT_EQ(r.values_written_to(0x300900C4), (std::vector<u32>{0})) << "SRAM access before the load";
        }
        EXPECT_EQ(!r.values_written_to(0xC000600C).empty(), c.booted);
        // No load together with success means the board was already up, where setup may do nothing
        // beyond the one status read.
        if (c.load == '-' && c.result == 0) {
            EXPECT_EQ(s.steps(), (std::vector<Step>{R(0xD50)}));
        }
        // Failing accesses are logged too, so the last step must be a read, write or poll; a wait
        // there would mean setup continued after the error.
        if (c.result != 0) {
            EXPECT_NE(s.steps().back().op, 'T') << "a failed sequence stops at the failing access";
        }
        // Holds for the failing cases as well: an early exit has to release the lock it took.
        s.expect_lock_balanced(c.what);
    }
}

TEST(RefBoardSetup, WithoutADspItSkipsTheLineClockAndUsesAZeroedRecord)
{
    // Without a DSP there is no line mode to ask for, so the two line clock writes and their 100
    // ms wait drop out: 34 writes instead of 36. The remaining choices come from a zeroed record,
    // which gives clock mode 0 and no second PLL DAC write.
    Stack s(false);
    ASSERT_EQ(kor_board_setup(s.board()), 0);
    const RecordingIo &r = s.rec();
    EXPECT_TRUE(r.values_written_to(0x30090310).empty());
    EXPECT_TRUE(r.values_written_to(0x30090314).empty());
    EXPECT_EQ(r.waits(), (std::vector<u32>{1000, 200, 200, 10, 10, 12000, 5000})) << "no 100 ms clock wait";
    EXPECT_EQ(r.values_written_to(0x30090304), (std::vector<u32>{0, 0}));
    EXPECT_EQ(r.values_written_to(0x300900A0), (std::vector<u32>{1}));
    EXPECT_EQ(r.writes().size(), 34u);
    s.expect_lock_balanced("no DSP");
}

TEST(RefBoardSetup, DspIsAskedBeforeTheDeviceLockIsTaken)
{
    Stack s;
    ASSERT_EQ(s.set_record(adapter_16qam()), 0);
    // Started after the record is stored, so a lock taken during that call cannot be mistaken for
    // setup's first one.
    kor_test::LogCapture log(KOR_LV_DEBUG);
    ASSERT_EQ(kor_board_setup(s.board()), 0);
    const auto texts = log.texts();
    // Index of the first line with exactly this text, or -1 if there is none.
    auto pos = [&](const std::string &t) {
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i] == t)
                return static_cast<long>(i);
        return -1L;
    };
    const long mode_end = pos("kor_dsp_ln_mode_get end.(RET_value:0)");
    const long first_lock = pos("kor_io_get_lock start.");
    // Both lines must exist before their order means anything: a missing mode line would give -1
    // and satisfy the comparison below.
    ASSERT_GE(mode_end, 0);
    ASSERT_GE(first_lock, 0);
    EXPECT_LT(mode_end, first_lock) << "the DSP driver mutex is never taken under the device lock";
}

TEST(RefBoardSetup, LockFailuresReturnTheirCode)
{
    {
        Stack s;
        s.rec().lock_result = 5;
        EXPECT_EQ(kor_board_setup(s.board()), 5);
        EXPECT_TRUE(s.steps().empty()) << "nothing is touched without the lock";
        EXPECT_EQ(s.rec().release_calls, 0);
    }
    {
        // The lock cannot be taken again after the chip version read.
        Stack s;
        ASSERT_EQ(s.set_record(adapter_16qam()), 0);
        RecordingIo &rec = s.rec();
        // The hook fires in the middle of setup and returns the value unchanged, so the first lock
        // succeeds and just the later one fails with 7. Setting the result up front would fail the
        // first lock instead.
        s.sim().on_read(chip_version, [&rec](board_sim::Board &, uint32_t, uint32_t v) {
            rec.lock_result = 7;
            return v;
        });
        EXPECT_EQ(kor_board_setup(s.board()), 7);
        EXPECT_EQ(s.steps().back(), R(0x234C));
        EXPECT_EQ(rec.lock_calls, 2);
        // One release for the one successful lock; a second release would give up a lock that
        // setup does not hold.
        EXPECT_EQ(rec.release_calls, 1) << "the lock is then not held";
    }
    {
        // A failing final release is reported.
        Stack s;
        s.rec().release_result = 9;
        // With the board already up, setup reads once and releases. Nothing else can fail, so the
        // 9 must come from the release and replace the success code.
        s.sim().poke(board_up, 1);
        EXPECT_EQ(kor_board_setup(s.board()), 9);
    }
}

// Down switches off in roughly the reverse of setup's order: 0x30090334 goes before 0x30090324,
// and the supplies at 0x30090024, first on in setup, are last off. The step list pins this order
// together with the two 10 ms waits.
TEST(RefBoardDown, RunningBoardPowersDownInOrder)
{
    Stack s;
    s.sim().poke(board_up, 1);
    ASSERT_EQ(kor_board_down(s.board()), 0);
    EXPECT_EQ(s.steps(), (std::vector<Step>{
                             R(0xD50),
                             W(0x300900D4, 2),
                             W(0x30090018, 0),
                             W(0x300900E0, 15),
                             W(0x30090334, 0, "SI5346 disable"),
                             W(0x30090324, 0, "SI5341 disable"),
                             T(10),
                             W(0x300900A4, 3, "SI571(7%) enable OFF"),
                             W(0x300900AC, 1, "SI5346 RST"),
                             W(0x30090030, 0, "Buffer OFF"),
                             W(0x300900C0, 0, "DSP Reset"),
                             T(10),
                             W(0x30090028, 0, "DSP Power Sequence OFF"),
                             W(0x30090024, 0, "CFP3.3V, INT+5V OFF"),
                         }));
    EXPECT_TRUE(s.every_access_locked());
    s.expect_lock_balanced("down");
    // The board is down now: a second down reads once and does nothing.
    s.clear();
    EXPECT_EQ(kor_board_down(s.board()), 0);
    EXPECT_EQ(s.steps(), (std::vector<Step>{R(0xD50)}));
}

TEST(RefBoardDown, FailuresStopAndReleaseTheLock)
{
    {
        Stack s;
        s.sim().poke(board_up, 1);
        s.sim().fail(0x300900AC, board_sim::Dir::write);
        EXPECT_EQ(kor_board_down(s.board()), 2);
        // The rejected write is itself the last step logged, so none of the later power-off writes
        // were attempted.
        EXPECT_EQ(s.steps().back(), W(0x300900AC, 1, "SI5346 RST"));
        s.expect_lock_balanced("failed write");
    }
    {
        Stack s;
        s.sim().fail(board_up, board_sim::Dir::read);
        EXPECT_EQ(kor_board_down(s.board()), 2);
        // If the board-up flag cannot be read, down must not write anything on a guess about the
        // state.
        EXPECT_EQ(s.rec().writes().size(), 0u);
        s.expect_lock_balanced("failed read");
    }
    {
        Stack s;
        s.rec().lock_result = 4;
        EXPECT_EQ(kor_board_down(s.board()), 4);
        // The lock's own code is returned and not even the board-up flag is read.
        EXPECT_TRUE(s.steps().empty());
    }
}

TEST(RefBoardSetup, SetupAfterDownBringsTheBoardUpAgain)
{
    Stack s;
    ASSERT_EQ(s.set_record(adapter_16qam()), 0);
    s.sim().poke(board_up, 1);
    ASSERT_EQ(kor_board_down(s.board()), 0);
    s.clear();
    ASSERT_EQ(kor_board_setup(s.board()), 0);
    // The full count shows that down really cleared the board-up flag. If it were still set, setup
    // would return 0 after one read with no writes at all.
    EXPECT_EQ(s.rec().writes().size(), 36u);
}

} // namespace
