// The board simulator's reference-board profile: what the board driver's
// tests rely on.
#include <gtest/gtest.h>

#include "board_sim.hpp"
#include "profile_board.hpp"

using namespace board_sim;
using namespace board_sim::refboard;

namespace {

uint32_t rd(Board &b, uint32_t addr)
{
    // Starts from a value the tests do not expect, so a failed read that leaves it untouched
    // cannot pass for a plausible 0. The check below is non-fatal because a fatal one cannot be
    // used in a function returning a value.
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(b.read(addr, &v), 0) << std::hex << addr;
    return v;
}

TEST(BoardProfile, StartsDownWithItsFirmwareVersionAndMicroSdLoad)
{
    Board b;
    ASSERT_TRUE(b.apply("board"));
    EXPECT_EQ(rd(b, board_up), 0u);
    EXPECT_EQ(rd(b, fw_version), fw_version_value);
    EXPECT_EQ(rd(b, board_status), 0u);
    ASSERT_EQ(b.write(scratch, 0x55555555), 0);
    EXPECT_EQ(rd(b, scratch), 0x55555555u);
}

TEST(BoardProfile, StatusShowsEpcqAndModuleAbsence)
{
    Board b;
    ASSERT_TRUE(b.apply("board"));
    set_epcq(b, true);
    EXPECT_EQ(rd(b, board_status), status_epcq);
    b.set_module_present(false);
    // The two conditions are separate bits: removing the module adds its bit and leaves the EPCQ
    // bit set.
    EXPECT_EQ(rd(b, board_status), status_epcq | status_module_absent);
    b.set_module_present(true);
    set_epcq(b, false);
    EXPECT_EQ(rd(b, board_status), 0u);
}

// Writing value to trigger starts a command; status then reads busy for the number of reads held
// in param, and done afterwards. For the clock command, writing 3 reads back 3 while busy and 2
// once bit 0 has dropped.
struct BusyCase {
    const char *what;
    uint32_t trigger, value, status;
    const char *param;
    uint32_t busy, done;
};

TEST(BoardProfile, CommandRegistersReadBusyForTheConfiguredReads)
{
    const BusyCase cases[] = {
        {"clock setting bit 0", clock_command, 3, clock_command, clock_busy_reads, 3, 2},
        {"clock selection status", clock_sel_ctrl, 2, clock_sel_status, clock_sel_busy_reads, 1, 0},
        {"micro-SD load", sd_load, 1, sd_load, fw_load_busy_reads, 1, 0},
        {"EPCQ load", epcq_load, 1, epcq_load, fw_load_busy_reads, 1, 0},
        {"LOSI command", losi_command, 2, losi_command, losi_busy_reads, 2, 0},
    };
    for (const auto &c : cases) {
        for (int reads : {0, 1, 3}) {
            Board b;
            ASSERT_TRUE(b.apply("board"));
            // One busy read is left unset on purpose, which checks that it is the profile's
            // default.
            if (reads != 1)
                b.set_param(c.param, reads);
            ASSERT_EQ(b.write(c.trigger, c.value), 0);
            for (int i = 0; i < reads; ++i)
                EXPECT_EQ(rd(b, c.status), c.busy) << c.what << " read " << i;
            EXPECT_EQ(rd(b, c.status), c.done) << c.what << " after " << reads;
            // A second read shows that the finished value stays and the busy count does not start
            // over.
            EXPECT_EQ(rd(b, c.status), c.done) << c.what;
        }
    }
}

TEST(BoardProfile, DspPowerOffTakesTheBoardDown)
{
    Board b;
    ASSERT_TRUE(b.apply("board"));
    // Sets the flag directly, since the profile starts down. Writing 1 to the power register must
    // then leave it set, and writing 0 must clear it.
    b.poke(board_up, 1);
    ASSERT_EQ(b.write(dsp_power, 1), 0);
    EXPECT_EQ(rd(b, board_up), 1u);
    ASSERT_EQ(b.write(dsp_power, 0), 0);
    EXPECT_EQ(rd(b, board_up), 0u);
}

TEST(BoardProfile, WithTheModuleProfileTheControlWordDrivesTheModuleState)
{
    Board b;
    ASSERT_TRUE(b.apply("board"));
    // Applied on top of the board profile, which supplies the control register. The polled address
    // 0x4000B016 lies in the module's window at 0x40000000, so a board register write has to show
    // up as a module state.
    ASSERT_TRUE(b.apply("cfp2aco"));
    ASSERT_EQ(b.write(cfp2_control, 0x47), 0);
    EXPECT_EQ(b.cond_wait(1000, 30000, 0x4000B016, 0xFFFFFFFF, 0x20), 0);
    ASSERT_EQ(b.write(cfp2_control, 0x37), 0);
    EXPECT_EQ(b.cond_wait(1000, 30000, 0x4000B016, 0xFFFFFFFF, 0x01), 0);
}

} // namespace
