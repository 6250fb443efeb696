// The post-bring-up procedure: the DSP defaults, the skew calibration from
// board and module data, the modulation depth, the receiver gain and the
// laser frequency it records; its messages; its failures. It runs in the
// preloaded virtual time, so nothing here sleeps.
#include "plugin_fixture.hpp"
#include "profile_orvanta.hpp"

#include <algorithm>

using namespace orvanta_test;

namespace {

// Tap codes of the 0.2 root-raised-cosine pulse, taps 0 to 38.
const uint32_t rrc_02[39] = {0,   0,   511, 0,   1,   0,   511, 1,   0,   510, 1,   3,   508,
                             508, 9,   5,   492, 506, 69,  116, 69,  506, 492, 5,   9,   508,
                             508, 3,   1,   510, 0,   1,   511, 0,   1,   0,   511, 0,   0};

struct Expect {
    uint32_t tx_ps_before = 0; // DSP 0x6814 before the run
    uint32_t word_a, word_b;   // transmit fine-skew words
    int32_t rx_codes[4];       // receive fine skews
    uint32_t mod_depth;        // module 0xBB06
};

// Steps 1 to 9: pulse shaping and the DSP defaults.
std::vector<RegWrite> defaults_writes(uint32_t tx_ps_before)
{
    std::vector<RegWrite> w;
    w.push_back({false, 0x6844, 0x43});
    for (uint32_t k = 0; k < 19; ++k)
        w.push_back({false, 0x6914 + 4 * k, (rrc_02[2 * k + 1] << 16) | rrc_02[2 * k]});
    w.push_back({false, 0x6960, rrc_02[38]});
    w.push_back({false, 0x6910, 1});
    w.push_back({false, 0x6814, tx_ps_before | 1});
    w.push_back({false, 0x3A88, 0x100CD});
    w.push_back({false, 0x3A80, 0});
    for (uint32_t a : {0x6B1Cu, 0x6B20u, 0x6B24u, 0x6B28u})
        w.push_back({false, a, 0});
    const uint32_t tap[9] = {0xF9, 0x16, 0xDD, 0xF9, 0x6F, 0xF9, 0xDD, 0x16, 0xF9};
    for (uint32_t lane = 0; lane < 4; ++lane)
        for (uint32_t k = 0; k < 9; ++k)
            w.push_back({false, 0x6B2C + 36 * lane + 4 * k, tap[k]});
    for (uint32_t a : {0x6BBCu, 0x6BC0u, 0x6BC4u, 0x6BC8u})
        w.push_back({false, a, 0x0E});
    for (uint32_t a : {0x6BCCu, 0x6BD0u, 0x6BD4u, 0x6BD8u})
        w.push_back({false, a, 0});
    w.push_back({false, 0x6B18, 0xFFF});
    const uint32_t path[8][2] = {{0x2020, 1}, {0x2024, 1}, {0x2028, 0}, {0x202C, 0},
                                 {0x2520, 0}, {0x2524, 0}, {0x2528, 1}, {0x252C, 1}};
    for (auto &p : path)
        w.push_back({false, p[0], p[1]});
    return w;
}

std::vector<RegWrite> bringup_writes(const Expect &e)
{
    std::vector<RegWrite> w = defaults_writes(e.tx_ps_before);
    w.push_back({false, 0x2420, e.word_a});
    w.push_back({false, 0x2424, e.word_b});
    for (uint32_t lane = 0; lane < 4; ++lane)
        w.push_back({false, 0x3540 + 4 * lane, static_cast<uint32_t>(e.rx_codes[lane])});
    w.push_back({true, 0xBB06, e.mod_depth});
    w.push_back({true, 0xBB54, 0xF000});
    for (uint32_t r : {0xBBCCu, 0xBBCDu, 0xBBCEu, 0xBBCFu})
        w.push_back({true, r, 10000});
    w.push_back({false, 0x3B60, 1});
    return w;
}

class OrvantaBringup : public PluginTest {
protected:
    OrvantaBringup()
    {
        ctx.index = 5;
        // Laser at 193.1 THz: channel 280 on 6.25 GHz from a programmed
        // 191.35 THz.
        poke_line(0xB490, 191);
        poke_line(0xB491, 7000);
        poke_line(0xB400, 0x0400 | 0xA000 | 281);
    }

    // Module calibration: tx_mz[1..3] and rx[XI, XQ, YI, YQ].
    void calibration(int16_t mz1, int16_t mz2, int16_t mz3, const int16_t rx[4])
    {
        poke_pair(0x8480, static_cast<uint16_t>(mz1));
        poke_pair(0x8482, static_cast<uint16_t>(mz2));
        poke_pair(0x8484, static_cast<uint16_t>(mz3));
        for (int lane = 0; lane < 4; ++lane)
            poke_line(0x9127 - lane, static_cast<uint16_t>(rx[lane]));
    }

    tai_status_t run(std::string &out)
    {
        board.clear_log();
        tai_status_t status = 0;
        in_virtual_time([&] { out = stdout_of([&] { status = api().post_bringup(&ctx); }); });
        return status;
    }
};

const char *const board_lines[2] = {
    "[aco5] Board Skews: TX XI = -0.79, TX XQ = -1.35, TX YI = +2.21, TX YQ = -2.21",
    "                    RX XI = -1.18, RX XQ = +5.56, RX YI = -5.56, RX YQ = -4.65",
};

TEST_F(OrvantaBringup, ZeroCalibrationOnEitherChip)
{
    for (uint32_t chip : {0xA0u, 0xA1u}) {
        SCOPED_TRACE(chip);
        poke_dsp(0x234C, 0x1200 | chip); // only bits 0-7 are the version
        poke_dsp(0x6814, 0x30);
        fake_time().reset();
        std::string out;
        ASSERT_EQ(run(out), TAI_STATUS_SUCCESS);

        Expect e{0x30, 0x66661, 0x43E21, {0, 1, -1, -1}, 0};
        EXPECT_EQ(writes(), bringup_writes(e));
        EXPECT_EQ(peek_dsp(0x3548), 0xFFFFFFFFu);
        EXPECT_EQ(peek_dsp(0x354C), 0xFFFFFFFFu);

        const std::vector<std::string> want = {
            "[aco5] Setting Pulse Shaping to RRC with Beta = 0.2, then switching off.",
            board_lines[0],
            board_lines[1],
            // -0.1 x 0 is -0.0.
            "[aco5] ACO Skews:   TX XI = -0.00, TX XQ = -0.00, TX YI = -0.00, TX YQ = -0.00",
            "                    RX XI = -0.00, RX XQ = -0.00, RX YI = -0.00, RX YQ = -0.00",
            "[aco5] Total Skews: TX XI = -1.00, TX XQ = -1.50, TX YI = +2.50, TX YQ = -2.00",
            "                    RX XI = +0.00, RX XQ = +8.91, RX YI = -8.91, RX YQ = -8.91",
            "[aco5] Setting modulation depth for QPSK.",
            "[aco5] Modulation depth set successfully.",
            "[aco5] Waiting 6 seconds for light to transmit.",
            "[aco5] Setting TIA AGC to: 10000",
            "[aco5] Done.",
        };
        EXPECT_EQ(lines_of(out), want);
        EXPECT_EQ(fake_time().sleeps_ms(), (std::vector<uint64_t>{1000, 6000}));
        EXPECT_EQ(board.count(Op::read, window + 0x9061), 3u) << "busy twice, then done";
        EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ).u64, 193100000000000ull);
    }
}

TEST_F(OrvantaBringup, CalibrationDataMovesTheSkews)
{
    const int16_t rx[4] = {12, -7, 40, -3};
    calibration(10, -20, 30, rx);
    poke_dsp(0x234C, 0xA1);
    poke_dsp(0xD18, 0x20); // 33 x 0.1122 delay codes per ps
    poke_dsp(0xD30, 0x7);  // bit 0: 16QAM
    std::string out;
    ASSERT_EQ(run(out), TAI_STATUS_SUCCESS);

    // TX fine skews -4.0, -3.5, -2.5, -2.0 ps: A codes 4, 5, 6, 6 and B
    // codes 0, 0, 1, 2 from XI (bits 16-19) to YQ (bits 4-7).
    Expect e{0, 0x45661, 0x00121, {-9, 23, -35, -16}, 3};
    EXPECT_EQ(writes(), bringup_writes(e));
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[3], "[aco5] ACO Skews:   TX XI = -3.00, TX XQ = -2.00, TX YI = -5.00, TX YQ = -0.00");
    EXPECT_EQ(lines[4], "                    RX XI = -1.20, RX XQ = +0.70, RX YI = -4.00, RX YQ = +0.30");
    EXPECT_EQ(lines[5], "[aco5] Total Skews: TX XI = -4.00, TX XQ = -3.50, TX YI = -2.50, TX YQ = -2.00");
    EXPECT_EQ(lines[6], "                    RX XI = -2.43, RX XQ = +6.21, RX YI = -9.45, RX YQ = -4.32");
    EXPECT_EQ(lines[7], "[aco5] Setting modulation depth for 16QAM.");
}

TEST_F(OrvantaBringup, ClampMovesTheExcessToThePartner)
{
    struct Case {
        const char *name;
        int16_t mz1, mz2, mz3;
        uint32_t word_a, word_b;
        const char *total;
    };
    const Case cases[] = {
        // After rounding TX XI is at -3.33 ps and TX XQ at -1.0 ps; chip
        // 0xA0 allows +-3 ps, so XI ends at -3.0 and XQ at -0.67 (fine
        // skews -30 and -5).
        {"below the lower limit", 29, 0, 24, 0x66661, 0x05621,
         "[aco5] Total Skews: TX XI = -3.00, TX XQ = -0.50, TX YI = +0.00, TX YQ = -2.00"},
        // TX XI at +4.0 ps and TX XQ at -1.97 ps: XI ends at +3.0, XQ at
        // -2.97 (fine skews +30 and -30).
        {"above the upper limit", -54, -90, -50, 0x66661, 0xF0321,
         "[aco5] Total Skews: TX XI = +3.00, TX XQ = -3.00, TX YI = -1.50, TX YQ = -2.00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int16_t rx[4] = {0, 0, 0, 0};
        calibration(c.mz1, c.mz2, c.mz3, rx);
        poke_dsp(0x234C, 0xA0);
        std::string out;
        ASSERT_EQ(run(out), TAI_STATUS_SUCCESS);
        EXPECT_EQ(peek_dsp(0x2420), c.word_a);
        EXPECT_EQ(peek_dsp(0x2424), c.word_b);
        const std::vector<std::string> lines = lines_of(out);
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[5], c.total);
    }
}

TEST_F(OrvantaBringup, SkewsBeyondTheLimitsFail)
{
    // tx_mz[3] = 200 moves TX XI, XQ and YI by -20 ps: YI cannot come back
    // within +-3 ps.
    const int16_t rx[4] = {0, 0, 0, 0};
    calibration(0, 0, 200, rx);
    poke_dsp(0x234C, 0xA0);
    std::string out;
    EXPECT_EQ(run(out), TAI_STATUS_FAILURE);
    EXPECT_EQ(writes(), defaults_writes(0)) << "no skew written";
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5], "[aco5] Skews too big.");
    EXPECT_TRUE(fake_time().sleeps_ms().empty());
}

TEST_F(OrvantaBringup, ReceiveSkewScaleBeyondTheCodesFails)
{
    // 0xD18 = 0xFFFF: 65536 x 0.1122 codes per ps leaves +-0.07 ps of
    // receive range, which the board's RX skews exceed.
    poke_dsp(0x234C, 0xA1);
    poke_dsp(0xD18, 0xFFFF);
    std::string out;
    EXPECT_EQ(run(out), TAI_STATUS_FAILURE);
    EXPECT_EQ(writes(), defaults_writes(0));
    EXPECT_EQ(lines_of(out).back(), "[aco5] Skews too big.");
}

TEST_F(OrvantaBringup, UndefinedChipVersionStopsAfterTheSkewReports)
{
    // Index 77: no other test brings it up, so its frequency cache is 0.
    ctx.index = 77;
    poke_dsp(0x234C, 0xA2);
    std::string out;
    EXPECT_EQ(run(out), TAI_STATUS_FAILURE);
    EXPECT_EQ(writes(), defaults_writes(0)) << "defaults written, no skew, nothing on the module";
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "[aco77]" + std::string(board_lines[0]).substr(6));
    EXPECT_EQ(lines[2], board_lines[1]);
    EXPECT_EQ(lines[3].rfind("[aco77] ACO Skews:   TX XI = ", 0), 0u);
    EXPECT_EQ(lines[5], "[aco77] Undefined chip version.");
    EXPECT_TRUE(fake_time().sleeps_ms().empty());
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_TX_LASER_FREQ).u64, 0u) << "nothing recorded on failure";
}

TEST_F(OrvantaBringup, ModulationDepthThatNeverSettlesIsNotAFailure)
{
    // The status stays busy: the poll gives up once the clock has moved on
    // by more than 5 whole seconds.
    board.set_param(board_sim::orvanta::mod_depth_busy_reads, 0);
    poke_line(0x9061, 1);
    std::string out;
    ASSERT_EQ(run(out), TAI_STATUS_SUCCESS);
    const std::vector<std::string> lines = lines_of(out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[aco5] Modulation depth setting error."), lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[aco5] Modulation depth set successfully."), 0);
    EXPECT_EQ(lines.back(), "[aco5] Done.");
    // 100 ms of virtual time per read: about 6 s of polling.
    const size_t reads = board.count(Op::read, window + 0x9061);
    EXPECT_GE(reads, 55u);
    EXPECT_LE(reads, 65u);
    EXPECT_GE(fake_time().ms(), 1000 + 6000 + 6000);
    EXPECT_EQ(fake_time().sleeps_ms(), (std::vector<uint64_t>{1000, 6000}));
}

TEST_F(OrvantaBringup, ModulationDepthPollStopsAtZero)
{
    for (int busy : {0, 1, 10}) {
        SCOPED_TRACE(busy);
        board.set_param(board_sim::orvanta::mod_depth_busy_reads, busy);
        poke_line(0x9061, 0);
        std::string out;
        ASSERT_EQ(run(out), TAI_STATUS_SUCCESS);
        EXPECT_EQ(board.count(Op::read, window + 0x9061), static_cast<size_t>(busy + 1));
        const std::vector<std::string> lines = lines_of(out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "[aco5] Modulation depth set successfully."), lines.end());
    }
}

TEST_F(OrvantaBringup, MessagesCarryTheModuleIndex)
{
    for (uint8_t index : {1, 8, 42}) {
        ctx.index = index;
        std::string out;
        ASSERT_EQ(run(out), TAI_STATUS_SUCCESS);
        const std::string prefix = "[aco" + std::to_string(index) + "] ";
        const std::string indent(20, ' ');
        int messages = 0, second_lines = 0;
        for (const std::string &l : lines_of(out)) {
            if (l.rfind(prefix, 0) == 0) {
                ++messages;
            } else {
                EXPECT_EQ(l.rfind(indent + "RX XI = ", 0), 0u) << l;
                ++second_lines;
            }
        }
        EXPECT_EQ(messages, 9);
        EXPECT_EQ(second_lines, 3);
        EXPECT_EQ(out.back(), '\n');
    }
}

TEST_F(OrvantaBringup, LeavesTheTransmitRollOffCacheAlone)
{
    ctx.index = 7;
    ASSERT_EQ(set_flt(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA, 0.35f), 0);
    std::string out;
    ASSERT_EQ(run(out), TAI_STATUS_SUCCESS);
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX_BETA).flt, 0.35f);
    // The attributes see what the procedure left.
    EXPECT_FALSE(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_TX).booldata);
    EXPECT_FALSE(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX).booldata);
    EXPECT_EQ(got(TAI_NETWORK_INTERFACE_ATTR_PULSE_SHAPING_RX_BETA).flt, 205.0f / 1024.0f);
}

TEST_F(OrvantaBringup, SleepsCutShortBySignalsSleepTheRest)
{
    fake_time().interrupt(2);
    std::string out;
    ASSERT_EQ(run(out), TAI_STATUS_SUCCESS);
    // Each cut sleep leaves half its time to sleep again.
    EXPECT_EQ(fake_time().sleeps_ms(), (std::vector<uint64_t>{1000, 500, 250, 6000}));
    EXPECT_GE(fake_time().ms(), 7000);
    EXPECT_EQ(lines_of(out).back(), "[aco5] Done.");
}

TEST_F(OrvantaBringup, RegisterFailuresDoNotStopTheProcedure)
{
    // Every DSP read fails, so the chip version reads 0: undefined.
    board.fail(0x234C, board_sim::Dir::read);
    std::string out;
    EXPECT_EQ(run(out), TAI_STATUS_FAILURE);
    EXPECT_EQ(lines_of(out).back(), "[aco5] Undefined chip version.");

    // Failing module reads give zero calibration; failing writes go
    // unnoticed.
    board.clear_faults();
    for (uint32_t r = 0x8480; r <= 0x8485; ++r)
        board.fail(window + r, board_sim::Dir::read);
    board.fail(window + 0xBB06, board_sim::Dir::write);
    poke_pair(0x8484, 200); // would be too big if read
    ASSERT_EQ(run(out), TAI_STATUS_SUCCESS);
    EXPECT_EQ(peek_dsp(0x2420), 0x66661u);
}

} // namespace
