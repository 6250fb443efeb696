// The driver stack over the host's I/O handler, the bring-up sequences and
// the board and module status.
#include <cstdio>
#include <cstring>

#include "dsp/tarnwave_200_reg_setting.h"
#include "dsp_overlay.hpp"
#include "framework/exception.h"
#include "hw_fixture.hpp"
#include "io/kor_io.h"
#include "profile_board.hpp"

using namespace hw_test;

namespace {

// The adapter's parameter record for line mode 1 (DP-QPSK with SD-FEC).
kor_tarnwave_200_param mode1_record() {
    kor_tarnwave_200_param p;
    // Clears padding bytes too. FirstHalfRunsEveryStep compares whole records with memcmp, so
    // stray padding would make equal records differ.
    std::memset(&p, 0, sizeof p);
    p.modulation = 0;
    p.sd_fec_type = 1;
    p.line_opt_b = 1;
    p.reg_variant_sel = 4;
    // These 15 bytes are laid over the start of each client entry and so follow its member order.
    // Reordering those members would change what the record says without any compile error.
    const u8 c[15] = {1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0};
    std::memcpy(&p.client[0], c, sizeof c);
    std::memcpy(&p.client[1], c, sizeof c);
    p.ln_setup_opt = 1;
    return p;
}

TEST_F(HwTest, StackReachesTheBoardThroughTheHostHandler) {
    ASSERT_NE(hw->dsp(), nullptr);
    ASSERT_NE(hw->line(), nullptr);
    ASSERT_NE(hw->io(), nullptr);
    EXPECT_EQ(hw->prefix(), "[module(3)]");
    // The location is the bare number, while the prefix wraps it for log lines; the message checks
    // in these tests spell out "[module(3)]".
    EXPECT_EQ(hw->location(), "3");

    // Writes directly into the simulated board, so the value read through the DSP driver below can
    // only have come by way of the host's handler.
    board.poke(0x1234, 0xCAFE);
    u32 v = 0;
    ASSERT_EQ(kor_dsp_reg_read(hw->dsp(), 0x1234, &v, nullptr), 0);
    EXPECT_EQ(v, 0xCAFEu);
    // The CFP2-ACO driver's registers sit in the window at 0x40000000.
    ASSERT_EQ(kor_line_reg_write(hw->line(), 0xB410, 0x190, nullptr), 0);
    // cfp() turns a module register into its board address: 0xB410 is found at 0x4000B410.
    EXPECT_EQ(writes(cfp(0xB410)), std::vector<uint32_t>{0x190});
}

TEST_F(HwTest, HostHandlerDevicePollsByReadsAndSleepsByItself) {
    // No cond_wait and no wait reach the handler: a poll is reads on the
    // board, a wait is the driver library's own sleep.
    board.script(0x2000, {0, 0, 1});
    // Waits until the bit under mask 1 equals 1. The scripted answers 0, 0, 1 take three reads,
    // and all of them appear as ordinary reads on the board.
    EXPECT_EQ(kor_io_cond_wait(hw->io(), 1, 1000, 0x2000, 1, 1), 0);
    EXPECT_EQ(board.count(board_sim::Op::poll), 0u);
    EXPECT_EQ(reads(0x2000), 3u);
    // Drops the sleeps made between the poll's reads, so that the list afterwards holds the single
    // wait of 7.
    sleeps.clear();
    EXPECT_EQ(kor_io_wait(hw->io(), 7), 0);
    EXPECT_EQ(board.count(board_sim::Op::wait), 0u);
    EXPECT_EQ(sleeps.sleeps(), std::vector<u32>{7});
}

TEST_F(HwTest, HandlerRecordIsCopiedAndClosedOnceAtDestruction) {
    // Destroying the fixture's HW closes its handler, which makes the count 1. The second object
    // below brings it to 2, so each object closes exactly once.
    hw.reset();
    EXPECT_EQ(board.close_count(), 1u);
    {
        tai_module_io_handler_t local{};
        boardsim_io_handler(&board, &local);
        // The handler record lives only in this block. Had HW kept a pointer to it, the read after
        // the block would go through a cleared record.
        hw = std::make_unique<HW>("5", &local);
        std::memset(&local, 0, sizeof local); // the host's record may go away
    }
    board.poke(0x10, 3);
    u32 v = 0;
    EXPECT_EQ(kor_dsp_reg_read(hw->dsp(), 0x10, &v, nullptr), 0);
    EXPECT_EQ(v, 3u);
    hw.reset();
    EXPECT_EQ(board.close_count(), 2u);
}

TEST_F(HwTest, HandlerFailuresSurfaceAsDriverFailures) {
    // controller_status reports a failed read as -1. check_module and get_line_status have no
    // negative result here: a board that does not answer gives 0, so their callers have to treat 0
    // as no information.
    board.fail(0x4A0, board_sim::Dir::read);
    EXPECT_EQ(hw->controller_status(), -1);
    board.set_board_present(false);
    EXPECT_EQ(hw->check_module(), 0);
    EXPECT_EQ(hw->get_line_status(), 0);
}

TEST(HwConstruction, NonDecimalLocationWithoutHandlerThrowsFailure) {
    // Each text would get past a looser parser: a plain strtol takes "3a", "-1" and " 3", and
    // gives 0 for "" and "x". 99999999999 is all digits but does not fit in 32 bits.
    for (const char* loc : {"", "x", "3a", "-1", " 3", "99999999999"}) {
        SCOPED_TRACE(loc);
        try {
            HW hw(loc, nullptr);
            // ADD_FAILURE records the failure and lets the loop go on, so one accepted location
            // does not hide the others. An exception of another type is not caught here and fails
            // the test.
            ADD_FAILURE() << "constructed";
        } catch (const tai::Exception& e) {
            EXPECT_EQ(e.status(), TAI_STATUS_FAILURE);
        }
    }
}

TEST_F(HwTest, CheckModuleReadsTheModuleAbsentBit) {
    // Three results are told apart: 3 for a board with its module, 1 for a board without one, 0
    // for a board that does not answer.
    EXPECT_EQ(hw->check_module(), 3);
    board.set_module_present(false);
    EXPECT_EQ(hw->check_module(), 1);
    board.fail(0x30091004, board_sim::Dir::read);
    EXPECT_EQ(hw->check_module(), 0) << "a board that does not answer, whatever the module";
    // The read fault is still armed, so the result stays 0 although the module is back.
    board.set_module_present(true);
    EXPECT_EQ(hw->check_module(), 0);
}

TEST_F(HwTest, ControllerStatusReturnsTheTrafficStateAndLogsDiagnostics) {
    board.poke(0x4A0, 3);
    board.poke(0x4A8, 0x1F);
    board.poke(cfp(0xB01D), 0x20);
    board.poke(0x984, 1u << 24);
    // The result is the content of 0x4A0 alone. The other registers set above show up only in the
    // debug lines.
    EXPECT_EQ(hw->controller_status(), 3);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "[module(3)] auto traffic state: 3")) << log.dump();
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "[module(3)] auto traffic err history: 0x1f"));
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "[module(3)] RX_LOS: true"));
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "[module(3)] RXI-LOSI: false, MLD-LOL: true"));
    // A second value shows that the state is read again on each call and not remembered.
    board.poke(0x4A0, 1);
    EXPECT_EQ(hw->controller_status(), 1);
}

class LineStatus : public HwTest {
protected:
    void SetUp() override {
        HwTest::SetUp();
        // With 0 the simulated module reaches a requested state at once. Tests that need a slow
        // module set their own number of state reads.
        board.set_param(board_sim::cfp2aco::transition_reads_param, 0);
    }
};

TEST_F(LineStatus, AlreadyInTheStateTouchesNothing) {
    // The profile starts the module in low power.
    EXPECT_EQ(hw->set_line_status(KOR_LINE_ST_LOW_POWER, 20, 1000, true), 0);
    // The current state is read first, and when it already matches no command is sent to the
    // module.
    EXPECT_EQ(bus_writes(), 0u);
}

TEST_F(LineStatus, WaitReadsUntilTheModuleGetsThere) {
    board.set_param(board_sim::cfp2aco::transition_reads_param, 2);
    EXPECT_EQ(hw->set_line_status(KOR_LINE_ST_TX_OFF, 20, 10, true), 0);
    // Only the low byte of the control word is checked.
    EXPECT_EQ(board.peek(board_sim::cfp2aco::control_word) & 0xFF, 0x57u);
    // One read before the change, then high-power-up twice, then tx-off.
    EXPECT_EQ(reads(board_sim::cfp2aco::module_state), 4u);
}

TEST_F(LineStatus, NoWaitReturnsRightAfterTheBoardCall) {
    board.set_param(board_sim::cfp2aco::transition_reads_param, 5);
    // The module would need five more state reads to get there, yet the call returns 0 after its
    // first one. Without waiting, success means that the command was sent, not that the state was
    // reached.
    EXPECT_EQ(hw->set_line_status(KOR_LINE_ST_READY, 100, 1000000, false), 0);
    EXPECT_EQ(reads(board_sim::cfp2aco::module_state), 1u);
}

TEST_F(LineStatus, ModuleThatNeverGetsThereTimesOutAfterTriesReads) {
    // A control word the module does not follow.
    board.on_read(board_sim::cfp2aco::module_state, [](board_sim::Board&, uint32_t, uint32_t) {
        return board_sim::cfp2aco::st_low_power;
    });
    // Three tries give four state reads, as the read before the change is not counted as a try.
    EXPECT_EQ(hw->set_line_status(KOR_LINE_ST_READY, 3, 100, true), -1);
    EXPECT_EQ(reads(board_sim::cfp2aco::module_state), 4u) << "the first read, then tries reads";
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "timeout to set line status to low-power")) << log.dump();

    board.clear_log();
    // Waiting with zero tries fails at once, even though the command itself was accepted.
    EXPECT_EQ(hw->set_line_status(KOR_LINE_ST_READY, 0, 100, true), -1);
    EXPECT_EQ(reads(board_sim::cfp2aco::module_state), 1u) << "no tries: no read after the change";
}

TEST_F(LineStatus, FailuresAreReported) {
    // When the present state cannot be read, the call gives up before it writes anything.
    board.fail(board_sim::cfp2aco::module_state, board_sim::Dir::read);
    EXPECT_EQ(hw->set_line_status(KOR_LINE_ST_READY, 3, 100, true), -1);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "failed to get line status"));
    EXPECT_EQ(bus_writes(), 0u);

    board.clear_faults();
    // The last argument lets one read pass, so the read before the change succeeds and the first
    // one of the wait fails.
    board.fail(board_sim::cfp2aco::module_state, board_sim::Dir::read, 1);
    EXPECT_EQ(hw->set_line_status(KOR_LINE_ST_READY, 3, 100, true), -1) << "a read failing during the wait";

    board.clear_faults();
    board.fail(board_sim::cfp2aco::control_word, board_sim::Dir::write);
    log.clear();
    EXPECT_EQ(hw->set_line_status(KOR_LINE_ST_TX_OFF, 3, 100, true), -1);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "failed to set line status to low-power")) << log.dump();
}

class Boot : public HwTest {
protected:
    void SetUp() override {
        HwTest::SetUp();
        // The reference board's clock shows ready at the first poll, so bring-up does not spend
        // reads on it.
        board.set_param(board_sim::refboard::clock_busy_reads, 0);
    }
    // Each step logs its name at DEBUG level when it begins. The tests use this to see how far a
    // bring-up came.
    bool announced(const char* step) { return log.has(TAI_LOG_LEVEL_DEBUG, std::string("[module(3)] ") + step); }
};

TEST_F(Boot, FirstHalfRunsEveryStep) {
    ASSERT_EQ(hw->boot_first_half(mode1_record()), 0) << log.dump();
    for (const char* step : {"kor clock setting", "dsp firmware bootup", "dsp macro bootup", "dsp bringup",
                             "vco ctrl set"})
        EXPECT_TRUE(announced(step)) << step;
    // The clock script ran with SD-FEC mode 4.
    EXPECT_EQ(writes(0x30090304), (std::vector<uint32_t>{4, 4}));
    // The record is read back from the DSP driver and compared byte for byte with a freshly built
    // one.
    kor_tarnwave_200_param stored{};
    ASSERT_EQ(kor_tarnwave_200_param_get(hw->dsp(), &stored), 0);
    const kor_tarnwave_200_param want = mode1_record();
    EXPECT_EQ(std::memcmp(&stored, &want, sizeof stored), 0) << "step 1 stored the record";
    EXPECT_EQ(log.count(TAI_LOG_LEVEL_ERROR, "line table walk"), 0u) << log.dump();
}

TEST_F(Boot, FirstHalfGoesOnPastAFailingLineTableWalkAndSaysWhereItStopped) {
    // The first mode-1 row of the FDE maximum CD register fails once.
    const u32 addr = 0x3BA0;
    // The row is looked up in the table itself, so the expected message stays right when rows are
    // added or moved. It has to be the first row with this address that mode 1 uses, because the
    // fault hits the first write to the address.
    int row = -1;
    for (int i = 0; i < TARNWAVE_200_REG_INIT_LIVE_ROWS && row < 0; ++i)
        if (reg_init[i].addr == addr && (reg_init[i].mode_mask & 1u))
            row = i;
    ASSERT_GE(row, 0);
    board.fail(addr, board_sim::Dir::write, 0, 1);
    // A failing walk does not fail the bring-up: the result is 0 and the ERROR line is the only
    // sign of it.
    ASSERT_EQ(hw->boot_first_half(mode1_record()), 0) << log.dump();
    EXPECT_TRUE(announced("vco ctrl set")) << "bring-up went on";
    char want[96];
    std::snprintf(want, sizeof want, "[module(3)] line table walk failed at row %d (0x%x): 2", row, addr);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, want)) << log.dump();

    // The next bring-up walks the whole table and says nothing of it.
    log.clear();
    // The fault was armed for one write and is used up, so it needs no clearing here.
    ASSERT_EQ(hw->boot_first_half(mode1_record()), 0) << log.dump();
    EXPECT_EQ(log.count(TAI_LOG_LEVEL_ERROR, "line table walk"), 0u) << log.dump();
}

TEST_F(Boot, FirstHalfGoesOnPastFailingClientScriptWritesAndSaysWhereTheyBegan) {
    // The client script's framer step 0xB760 (its sixth write) fails once,
    // and its last step 0xC28C for good.
    board.fail(0xB760, board_sim::Dir::write, 0, 1);
    board.fail(0xC28C, board_sim::Dir::write);
    ASSERT_EQ(hw->boot_first_half(mode1_record()), 0) << log.dump();
    EXPECT_TRUE(announced("vco ctrl set")) << "bring-up went on";
    // Steps are counted from 0, so the sixth write is step 5. The line names the first failure
    // with its code and gives the total, here 0xB760 and 0xC28C out of 18.
    EXPECT_TRUE(
        log.has(TAI_LOG_LEVEL_ERROR, "[module(3)] client script failed at step 5 (0xb760): 2; 2 of 18 steps failed"))
        << log.dump();
    EXPECT_EQ(log.count(TAI_LOG_LEVEL_ERROR, "line table walk"), 0u) << log.dump();

    // The next bring-up runs the script whole and says nothing of it.
    board.clear_faults();
    log.clear();
    ASSERT_EQ(hw->boot_first_half(mode1_record()), 0) << log.dump();
    EXPECT_EQ(log.count(TAI_LOG_LEVEL_ERROR, "client script"), 0u) << log.dump();
}

TEST_F(Boot, FirstHalfStopsAtTheFailingStep) {
    // A record that maps to no line mode: param set answers 5.
    kor_tarnwave_200_param bad = mode1_record();
    bad.modulation = 9;
    // The driver's own code, 5, is passed on unchanged, and the clock script does not start.
    EXPECT_EQ(hw->boot_first_half(bad), 5);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "[module(3)] param set failed")) << log.dump();
    EXPECT_FALSE(announced("kor clock setting"));

    log.clear();
    // This register belongs to the clock script, so the -1 that a failing script returns becomes
    // the result of the bring-up.
    board.fail(0x30090304, board_sim::Dir::write);
    EXPECT_EQ(hw->boot_first_half(mode1_record()), -1);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "[module(3)] board clock setup failed: -1")) << log.dump();
    EXPECT_FALSE(announced("dsp firmware bootup"));
    board.clear_faults();

    // Macro status bits 0-1 both set: the macros did not come up.
    log.clear();
    board.script(0xD50, {3, 3});
    // The driver's code is kept in a variable and looked for in the message, so the test pins that
    // both agree and not the number itself.
    int ret = hw->boot_first_half(mode1_record());
    EXPECT_NE(ret, 0);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "[module(3)] macro boot failed: " + std::to_string(ret))) << log.dump();
    EXPECT_FALSE(announced("dsp bringup"));
    EXPECT_FALSE(announced("vco ctrl set"));
}

TEST_F(Boot, SecondHalfGivesUpOnlyWhenLosiOffFails) {
    // A copy of the driver's function table in which two entries fail; the others keep working as
    // before.
    kor_dsp_ops failing = *hw->dsp()->ops;
    failing.adc_cal = [](kor_dsp_device*) { return 7; };
    failing.auto_traffic = [](kor_dsp_device*, void*, void*, void*) { return 8; };
    const kor_dsp_ops* saved = hw->dsp()->ops;
    hw->dsp()->ops = &failing;
    // Both replaced functions fail and the result is still 0, with a WARN line for each. This is
    // an EXPECT and not an ASSERT so that the next line runs in any case.
    EXPECT_EQ(hw->boot_second_half(), 0);
    // The local table goes away at the end of this test, before the fixture destroys the device,
    // so the device must not keep pointing at it.
    hw->dsp()->ops = saved;
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, "failed to adc cal setting")) << log.dump();
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_WARN, "failed to auto traffic setting"));
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_DEBUG, "losi off"));

    log.clear();
    board.fail(board_sim::refboard::losi_command, board_sim::Dir::write);
    // LOSI off comes before the ADC calibration: when it fails, the calibration is not even
    // announced.
    EXPECT_EQ(hw->boot_second_half(), -1);
    EXPECT_FALSE(log.has(TAI_LOG_LEVEL_DEBUG, "adc cal setting"));
}

TEST_F(Boot, BoardRestartReportsTheFailingStep) {
    // The fault stays armed for the whole test. The running board meets it during power-down, the
    // stopped one only during setup.
    board.fail(board_sim::refboard::dsp_power, board_sim::Dir::write);
    // A running board (0xD50 non-zero): the power-down fails.
    board.poke(board_sim::refboard::board_up, 1);
    int down = hw->board_down();
    EXPECT_NE(down, 0);
    // The restart returns the power-down's own code and does not go on to setup.
    EXPECT_EQ(hw->board_restart(), down);
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "[module(3)] board down failed")) << log.dump();
    EXPECT_FALSE(announced("kor board setup"));

    // A stopped board: down does nothing, setup fails at the DSP power.
    log.clear();
    board.poke(board_sim::refboard::board_up, 0);
    EXPECT_EQ(hw->board_down(), 0);
    int ret = hw->board_restart();
    EXPECT_NE(ret, 0);
    EXPECT_TRUE(announced("kor board setup"));
    EXPECT_TRUE(log.has(TAI_LOG_LEVEL_ERROR, "[module(3)] board setup failed: " + std::to_string(ret))) << log.dump();
}

} // namespace
