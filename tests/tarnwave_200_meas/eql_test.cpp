// Skews and transmit equaliser of the tarnwave-200: lane registers, the
// tap encoding, and the transmit fine-skew handshake on 0x2420/0x2424.
#include "meas_fixture.hpp"
#include "profile_dsp_meas.hpp"

#include <cmath>
#include <limits>

namespace meas_test {
namespace {

using namespace board_sim::dsp_meas;

// Keys of the simulated board's settings for the code words behind 0x2420 and 0x2424. The
// read-back tests use them to place codes that a set would not produce.
const std::string codes_a = codes_key(0x2420);
const std::string codes_b = codes_key(0x2424);

// Fine-skew word of four lane nibbles (Xi, Xq, Yi, Yq).
u32 fs_word(const u32 n[4]) { return (n[0] << 16) | (n[1] << 12) | (n[2] << 8) | (n[3] << 4); }

TEST_F(MeasTest, CoarseSkewsAndAmplitudesGoToTheirLaneRegisters)
{
    // The three pairs share one signature and use four consecutive registers each, so one loop can
    // check them all.
    struct Group {
        const char *what;
        int (*set)(kor_dsp_device *, u16 *);
        int (*get)(kor_dsp_device *, u16 *);
        u32 first;
    };
    const Group groups[] = {
        {"tx coarse", kor_dsp_tx_coarse_skew_set, kor_dsp_tx_coarse_skew_get, 0x2020},
        {"rx coarse", kor_dsp_rx_coarse_skew_set, kor_dsp_rx_coarse_skew_get, 0x2520},
        {"tx amplitude", kor_dsp_tx_eql_amp_set, kor_dsp_tx_eql_amp_get, 0x6BBC},
    };
    for (const Group &g : groups) {
        SCOPED_TRACE(g.what);
        // 63 is the largest amplitude accepted, so these values suit all three groups.
        u16 in[4] = {1, 2, 3, 63};
        ASSERT_EQ(g.set(dsp_, in), 0);
        for (u32 l = 0; l < 4; ++l)
            EXPECT_EQ(board().peek(g.first + 4 * l), in[l]);
        // The third lane's register, at offset 8. 0x10005 is cut to 5, while the other lanes keep
        // what the set wrote.
        board().poke(g.first + 8, 0x10005); // only the low 16 bits reach the lane
        u16 out[4] = {0, 0, 0, 0};
        ASSERT_EQ(g.get(dsp_, out), 0);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[2], 5);
        EXPECT_EQ(out[3], 63);
        EXPECT_EQ(g.set(dsp_, nullptr), KOR_ERR_PARAM);
        EXPECT_EQ(g.get(dsp_, nullptr), KOR_ERR_PARAM);
    }
}

TEST_F(MeasTest, AmplitudeSetTriggersTheEqualiser)
{
    u16 amp[4] = {10, 20, 30, 40};
    ASSERT_EQ(kor_dsp_tx_eql_amp_set(dsp_, amp), 0);
    // The order matters. 0x6844 comes first, the lanes follow, and the trigger at 0x6B18 is last,
    // so the equaliser takes over four complete values.
    const Writes expected = {{0x6844, 0x43}, {0x6BBC, 10}, {0x6BC0, 20}, {0x6BC4, 30}, {0x6BC8, 40}, {0x6B18, 0xFFF}};
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(board().count(Op::poll, 0x6B18), 1u);

    kor_test::LogCapture log;
    board().clear_log();
    // Only the last lane is out of range. With no access logged, this shows that all four lanes
    // are checked before the first write and none is left half updated.
    u16 bad[4] = {0, 0, 0, 64};
    EXPECT_EQ(kor_dsp_tx_eql_amp_set(dsp_, bad), KOR_ERR_PARAM);
    EXPECT_TRUE(log.has({"Invalid parameter 'tx_eql_amp->xi'"}));
    EXPECT_TRUE(board().log().empty());
}

TEST_F(MeasTest, RxFineSkewIsTenBitTwosComplement)
{
    // Both ends of the range are used: a negative value is stored as 1024 + value, so -1 becomes
    // 0x3FF and -512 becomes 0x200.
    s16 in[4] = {-1, 511, -512, 3};
    ASSERT_EQ(kor_dsp_rx_fine_skew_set(dsp_, in), 0);
    EXPECT_EQ(board().peek(0x3540), 0x3FFu);
    EXPECT_EQ(board().peek(0x3544), 0x1FFu);
    EXPECT_EQ(board().peek(0x3548), 0x200u);
    EXPECT_EQ(board().peek(0x354C), 3u);
    // The low ten bits are 0x001, so the lane reads 1. Taking the sign from bit 31 would make it
    // negative.
    board().poke(0x354C, 0xFFFFFC01u); // bits above the field are not part of it
    s16 out[4] = {0, 0, 0, 0};
    ASSERT_EQ(kor_dsp_rx_fine_skew_get(dsp_, out), 0);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 511);
    EXPECT_EQ(out[2], -512);
    EXPECT_EQ(out[3], 1);

    // A failing read leaves every lane as it was.
    board().fail_once(0x3548, Dir::read);
    s16 keep[4] = {9, 9, 9, 9};
    EXPECT_EQ(kor_dsp_rx_fine_skew_get(dsp_, keep), KOR_ERR_DEVICE);
    EXPECT_EQ(keep[0], 9);
}

// ---- taps ---------------------------------------------------------------------------

u32 tap_reg(int k, int lane)
{
    // Each lane has nine consecutive tap registers, so the bases lie 0x24 apart. Tap 8 of lane 3
    // is 0x6B98 + 0x20 = 0x6BB8.
    static const u32 base[4] = {0x6B2C, 0x6B50, 0x6B74, 0x6B98};
    return base[lane] + 4u * static_cast<u32>(k);
}

TEST_F(MeasTest, TapEncodingSaturatesToTheSignedByte)
{
    struct Case {
        double value;
        u32 code;
    };
    // The code is the value x 256, rounded and limited to -128..127. 0.25 gives 64 = 0x40, while
    // 0.5 gives 128 and is held at 0x7F, as wrapping would turn it into -128. Halves round away
    // from zero: 0.5 / 256 becomes 1 and -0.5 / 256 becomes 0xFF.
    const Case cases[] = {
        {0.0, 0x00},          {0.25, 0x40},       {127.0 / 256, 0x7F}, {0.5, 0x7F},
        {1.0, 0x7F},          {0.75, 0x7F},       {0.5 / 256, 0x01},   {-0.5 / 256, 0xFF},
        {0.49 / 256, 0x00},   {-0.25, 0xC0},      {-0.5, 0x80},        {-0.75, 0x80},
        {-1.0, 0x80},         {-127.0 / 256, 0x81},
    };
    // The cases have to fit the 36 taps of one call, because the loop below writes them to the
    // array without a check of its own.
    static_assert(sizeof(cases) / sizeof(cases[0]) <= 36);
    double taps[36] = {};
    const int n = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    for (int i = 0; i < n; ++i)
        taps[i] = cases[i].value;
    ASSERT_EQ(kor_dsp_tx_eql_tap_set(dsp_, taps), 0);
    // The array is ordered tap by tap with four lanes each, so index 7 is tap 1 of lane 3.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(board().peek(tap_reg(i / 4, i % 4)), cases[i].code) << "value " << cases[i].value;

    // Read back as a signed byte in units of 1/256.
    double back[36];
    ASSERT_EQ(kor_dsp_tx_eql_tap_get(dsp_, back), 0);
    for (int i = 0; i < n; ++i) {
        // The expected value comes from the code and not from the input, since rounding and
        // saturation lose information: 0.75 reads back as 127 / 256.
        const double expected = static_cast<double>(static_cast<s8>(cases[i].code)) / 256.0;
        EXPECT_DOUBLE_EQ(back[i], expected) << "value " << cases[i].value;
    }
    EXPECT_DOUBLE_EQ(back[1], 0.25);
    EXPECT_DOUBLE_EQ(back[3], 127.0 / 256) << "0.5 reads back as the largest tap, not as -0.5";
    EXPECT_DOUBLE_EQ(back[12], -0.5) << "-1.0 reads back as the smallest tap, not as 0";
}

TEST_F(MeasTest, TapSetSequenceAndMode)
{
    double taps[36] = {};
    ASSERT_EQ(kor_dsp_tx_eql_tap_set(dsp_, taps), 0);
    Writes w = writes();
    // Two setup words, nine taps for each of four lanes, and the trigger. The size is asserted
    // first because fixed positions are indexed below.
    ASSERT_EQ(w.size(), 2u + 36u + 1u);
    EXPECT_EQ(w[0], std::make_pair(u32{0x6814}, u32{6})); // line_opt_b 1
    EXPECT_EQ(w[1], std::make_pair(u32{0x6844}, u32{0x43}));
    // The lanes vary fastest: positions 2 to 5 are tap 0 of the four lanes, and position 6 begins
    // tap 1.
    EXPECT_EQ(w[2].first, tap_reg(0, 0));
    EXPECT_EQ(w[3].first, tap_reg(0, 1));
    EXPECT_EQ(w[6].first, tap_reg(1, 0));
    // The trigger has to be last, after all taps are in their registers.
    EXPECT_EQ(w.back(), std::make_pair(u32{0x6B18}, u32{15}));
    EXPECT_EQ(board().count(Op::read, 0x6814), 1u);
    EXPECT_EQ(board().count(Op::poll, 0x6B18), 1u);

    kor_tarnwave_200_param p = adapter_param();
    p.line_opt_b = 0;
    set_param(p);
    ASSERT_EQ(kor_dsp_tx_eql_tap_set(dsp_, taps), 0);
    // With line_opt_b 0 the mode word is 7 in place of 6. The 6 of the first set is absent because
    // set_param begins a fresh log.
    EXPECT_EQ(board().writes_to(0x6814), std::vector<u32>{7});
}

TEST_F(MeasTest, TapValuesOutsideTheRangeAreRefusedBeforeAnyAccess)
{
    // 1.0 and -1.0 themselves are accepted, so these lie just outside. NaN needs a check of its
    // own kind, as it compares false with both limits and would pass a plain test for too small or
    // too large.
    for (double bad : {1.0000001, -1.0000001, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        double taps[36] = {};
        // The bad value is in the last tap, so the whole array must be checked before the first
        // register is touched.
        taps[35] = bad;
        EXPECT_EQ(kor_dsp_tx_eql_tap_set(dsp_, taps), KOR_ERR_PARAM) << bad;
    }
    EXPECT_EQ(kor_dsp_tx_eql_tap_set(dsp_, nullptr), KOR_ERR_PARAM);
    EXPECT_EQ(kor_dsp_tx_eql_tap_get(dsp_, nullptr), KOR_ERR_PARAM);
    EXPECT_TRUE(board().log().empty());
}

TEST_F(MeasTest, FailingTapWriteIsReportedAndTheRestStillLoads)
{
    // The lanes of one tap are written in order and stop at the first failure, but the loop goes
    // on with the next tap.
    board().fail_once(tap_reg(3, 1), Dir::write);
    double taps[36];
    for (double &t : taps)
        t = 0.25;
    EXPECT_EQ(kor_dsp_tx_eql_tap_set(dsp_, taps), KOR_ERR_DEVICE);
    EXPECT_EQ(board().count(Op::write, tap_reg(3, 2)), 0u) << "the failed tap's later lanes are skipped";
    EXPECT_EQ(board().peek(tap_reg(4, 0)), 0x40u) << "the next tap still loads";
    // The trigger is still sent, so after this error the equaliser runs with a mix of new and old
    // taps. A caller has to repeat the whole set.
    EXPECT_EQ(board().writes_to(0x6B18), std::vector<u32>{15});
}

TEST_F(MeasTest, FailingTapReadIsReportedEvenWhenLaterReadsSucceed)
{
    board().poke(tap_reg(8, 3), 0x40);
    // The first read fails and the last one, tap 8 of lane 3, succeeds. The error must be
    // remembered and not replaced by a later result of 0.
    board().fail_once(tap_reg(0, 0), Dir::read);
    double taps[36] = {};
    EXPECT_EQ(kor_dsp_tx_eql_tap_get(dsp_, taps), KOR_ERR_DEVICE);
    EXPECT_DOUBLE_EQ(taps[35], 0.25);
}

// ---- fine skew ------------------------------------------------------------------------

TEST(FineSkewTable, RowsAndSkippedCodes)
{
    // Column 0 is the skew in steps of 5, so the row of a value is (skew + 60) / 5: -30 is row 6
    // and 35 is row 19.
    for (int i = 0; i < KOR_TX_FINE_SKEW_ROWS; ++i)
        EXPECT_EQ(tx_fine_skew_table[i][0], -60 + 5 * i);
    for (int i = 0; i < KOR_TX_FINE_SKEW_ROWS; ++i) {
        const s32 a = tx_fine_skew_table[i][1], b = tx_fine_skew_table[i][2];
        // Column 1 is code A and column 2 code B. Each has codes that the table does not use, so
        // the steps cannot be computed as a plain count.
        EXPECT_TRUE(a != 7 && a != 8 && a != 9) << i;
        EXPECT_TRUE(b != 8 && b != 9 && b != 10) << i;
    }
    EXPECT_EQ(tx_fine_skew_table[6][1], 6);  // -30
    EXPECT_EQ(tx_fine_skew_table[6][2], 0);
    EXPECT_EQ(tx_fine_skew_table[14][2], 11); // 10
    EXPECT_EQ(tx_fine_skew_table[19][1], 10); // 35
}

TEST_F(MeasTest, FineSkewSetLoadsCodeWordsAThenB)
{
    s16 skew[4] = {10, -30, 10, -50};
    ASSERT_EQ(kor_dsp_tx_fine_skew_set(dsp_, skew), 0);
    // Writing 2 to both words asks whether they are idle. Then the codes follow with the load bit
    // 1. The skews 10, -30, 10, -50 have the A codes 6, 6, 6, 2, hence 0x66620 | 1, and the B
    // codes 11, 0, 11, 0.
    const Writes expected = {{0x2420, 2}, {0x2424, 2}, {0x2420, 0x66621}, {0x2424, 0xB0B01}};
    EXPECT_EQ(writes(), expected);
    EXPECT_EQ(board().peek(0x2420), 0x66620u) << "load taken";
    EXPECT_EQ(board().peek(0x2424), 0xB0B00u);
    // Each handshake waits 10 ms before each poll read.
    for (u32 ms : board().waits())
        EXPECT_EQ(ms, 10u);
    // Four handshakes, an idle wait and a load for each word, with two poll reads apiece.
    EXPECT_EQ(board().waits().size(), 4u * 2u) << "busy or load read set once, then clear";
    EXPECT_EQ(lock().gets, 5) << "version, two idle waits, A load, B load";
}

TEST_F(MeasTest, FineSkewRangesDependOnTheChipVersion)
{
    kor_test::LogCapture log;
    s16 wide[4] = {10, -30, 10, -50};
    // 12 lies inside the range but is not a multiple of 5, which has its own message. 65 is a
    // multiple of 5 but lies above the range.
    s16 not5[4] = {0, 12, 0, 0};
    s16 over[4] = {65, 0, 0, 0};
    EXPECT_EQ(kor_dsp_tx_fine_skew_set(dsp_, not5), KOR_ERR_PARAM);
    EXPECT_TRUE(log.has({"tx_fine_skew_3 (ERR_CODE:3)"}));
    EXPECT_EQ(kor_dsp_tx_fine_skew_set(dsp_, over), KOR_ERR_PARAM);
    EXPECT_TRUE(log.has({"tx_fine_skew_2 (ERR_CODE:3)"}));
    EXPECT_EQ(write_count(), 0u);

    // On version 0xA0 the range is narrower, from -30 to 30. The -50 accepted on other versions is
    // refused here before any write.
    build({{chip_ver, 0xA0}});
    log.clear();
    EXPECT_EQ(kor_dsp_tx_fine_skew_set(dsp_, wide), KOR_ERR_PARAM);
    EXPECT_TRUE(log.has({"tx_fine_skew_1 (ERR_CODE:3)"}));
    EXPECT_EQ(write_count(), 0u);

    // Version 0xA0 loads code B only.
    s16 narrow[4] = {10, -30, 30, -25};
    ASSERT_EQ(kor_dsp_tx_fine_skew_set(dsp_, narrow), 0);
    const u32 b[4] = {11, 0, 15, 1};
    // Both words are still waited on, but only B is loaded. The word is 0xB0F10 with the load bit,
    // so 0xB0F11. Code A need not change within -30..30, where the table keeps it at 6.
    const Writes expected = {{0x2420, 2}, {0x2424, 2}, {0x2424, fs_word(b) | 1}};
    EXPECT_EQ(writes(), expected);

    // A failing version read counts as version 0: the wide range.
    build({{chip_ver, 0xA0}});
    // The set goes on despite this failure. The get, in contrast, returns the error when the same
    // read fails.
    board().fail_once(0x234C, Dir::read);
    EXPECT_EQ(kor_dsp_tx_fine_skew_set(dsp_, wide), 0);
}

TEST_F(MeasTest, FineSkewHandshakeTimeOuts)
{
    kor_test::LogCapture log;
    build({{busy_reads, 3}});
    s16 skew[4] = {0, 0, 0, 0};
    ASSERT_EQ(kor_dsp_tx_fine_skew_set(dsp_, skew), 0);
    EXPECT_EQ(board().count(Op::read, 0x2420), 4u + 4u) << "three reads busy, the fourth idle, for the idle wait and the load";

    // Busy never clears: 1001 after 100 reads.
    board().self_clear(0x2420, 0x1, 1);
    board().poke(0x2420, 0);
    board().clear_log();
    EXPECT_EQ(kor_dsp_tx_fine_skew_set(dsp_, skew), KOR_ERR_SKEW_READ);
    // The wait is bounded by the number of reads. With 10 ms before each, that is about one second
    // until the call gives up.
    EXPECT_EQ(board().count(Op::read, 0x2420), 100u);
    EXPECT_TRUE(log.has({"sdk_tx_fine_skew_dly_read error (ERR_CODE:1001)"}));
    EXPECT_EQ(board().count(Op::write, 0x2424), 0u);

    // The A load never completes: 1002, B is not loaded.
    build({});
    // Here only bit 1 clears, so the idle waits pass and the load bit 0 stays set.
    board().self_clear(0x2420, 0x2, 1);
    EXPECT_EQ(kor_dsp_tx_fine_skew_set(dsp_, skew), KOR_ERR_SKEW_WRITE);
    EXPECT_TRUE(log.has({"sdk_tx_fine_skew_dly_write error (ERR_CODE:1002)"}));
    // The single 2 is the idle request. B is not loaded after A has failed, so the two words do
    // not take new codes apart from each other by this path.
    EXPECT_EQ(board().writes_to(0x2424), std::vector<u32>{2});

    // The B load never completes.
    build({});
    board().self_clear(0x2424, 0x2, 1);
    EXPECT_EQ(kor_dsp_tx_fine_skew_set(dsp_, skew), KOR_ERR_SKEW_WRITE);
    EXPECT_TRUE(log.has({"sdk_tx_fine_skew_write error (ERR_CODE:1002)"}));
}

TEST_F(MeasTest, FineSkewReadBackNibbleTable)
{
    struct Case {
        u32 a, b;
        s16 skew;
    };
    // A moves the skew below -30 and above 30, B in between: A 5 with B 0 is -35, A 6 with B 14 is
    // 25, and A 12 with B 15 is 45. Codes that the table skips read like code 6, so A 7 with B 0
    // is still -30.
    const Case cases[] = {
        {6, 0, -30}, {6, 6, 0},   {12, 15, 45}, {6, 8, 0},    {0, 0, -60}, {7, 0, -30},
        {6, 15, 30}, {9, 15, 30}, {15, 15, 60}, {6, 1, -25},  {6, 14, 25}, {5, 0, -35},
    };
    // The loop takes four cases at a time, one per lane. Any other count would make the last round
    // read past the array.
    static_assert(sizeof(cases) / sizeof(cases[0]) % 4 == 0);
    for (size_t g = 0; g < sizeof(cases) / sizeof(cases[0]); g += 4) {
        u32 a[4], b[4];
        for (int l = 0; l < 4; ++l) {
            a[l] = cases[g + l].a;
            b[l] = cases[g + l].b;
        }
        // The codes are placed in the board directly, as the set function would refuse to produce
        // the skipped ones.
        board().set_param(codes_a, fs_word(a));
        board().set_param(codes_b, fs_word(b));
        s16 out[4] = {99, 99, 99, 99};
        ASSERT_EQ(kor_dsp_tx_fine_skew_get(dsp_, out), 0);
        for (int l = 0; l < 4; ++l)
            EXPECT_EQ(out[l], cases[g + l].skew) << "A " << a[l] << " B " << b[l];
    }
}

// Set looks a skew up in the table and get decodes the two codes again. Each row has to survive
// both, so a change to one side alone shows up here.
TEST_F(MeasTest, FineSkewRoundTripsEveryTableRow)
{
    for (int i = 0; i < KOR_TX_FINE_SKEW_ROWS; ++i) {
        const s16 v = static_cast<s16>(tx_fine_skew_table[i][0]);
        s16 in[4] = {v, v, v, v};
        ASSERT_EQ(kor_dsp_tx_fine_skew_set(dsp_, in), 0) << v;
        s16 out[4] = {0, 0, 0, 0};
        ASSERT_EQ(kor_dsp_tx_fine_skew_get(dsp_, out), 0) << v;
        for (s16 o : out)
            EXPECT_EQ(o, v);
    }
}

// A chip that answers at once (no busy reads, as the main job's board runs):
// the handshake still completes.
TEST_F(MeasTest, FineSkewRoundTripsOnAnInstantChip)
{
    // The busy and load bits are clear at the first poll read, so a wait that insisted on seeing
    // them set first would time out.
    build({{busy_reads, 0}});
    s16 in[4] = {10, -30, 10, -50};
    ASSERT_EQ(kor_dsp_tx_fine_skew_set(dsp_, in), 0);
    s16 out[4] = {0, 0, 0, 0};
    ASSERT_EQ(kor_dsp_tx_fine_skew_get(dsp_, out), 0);
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ(out[l], in[l]) << l;
}

TEST_F(MeasTest, FineSkewGetClampsOnVersionA0AndReportsFailures)
{
    build({{chip_ver, 0xA0}});
    // Lanes 0 and 1 would decode to 45 and -60 in the wide range and come out as 30 and -30. Lanes
    // 2 and 3 are inside the limits and stay as they are.
    const u32 a[4] = {12, 0, 6, 6}, b[4] = {15, 0, 3, 6};
    board().set_param(codes_a, fs_word(a));
    board().set_param(codes_b, fs_word(b));
    s16 out[4];
    ASSERT_EQ(kor_dsp_tx_fine_skew_get(dsp_, out), 0);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], -30);
    EXPECT_EQ(out[2], -15);
    EXPECT_EQ(out[3], 0);

    // A failing read is the result, not a decoded -60.
    for (u32 reg : {0x234Cu, 0x2420u, 0x2424u}) {
        board().fail_once(reg, Dir::read);
        s16 keep[4] = {7, 7, 7, 7};
        EXPECT_EQ(kor_dsp_tx_fine_skew_get(dsp_, keep), KOR_ERR_DEVICE) << std::hex << reg;
        EXPECT_EQ(keep[0], 7);
    }

    kor_test::LogCapture log;
    // The null codes differ between the two directions: the get answers 4 and the set answers 3.
    EXPECT_EQ(kor_dsp_tx_fine_skew_get(dsp_, nullptr), KOR_ERR_RANGE);
    EXPECT_TRUE(log.has({"tx_fine_skew patameter error (ERR_CODE:4)"}));
    EXPECT_EQ(kor_dsp_tx_fine_skew_set(dsp_, nullptr), KOR_ERR_PARAM);
}

TEST_F(MeasTest, ChipVersionIsTheLowByteOf234C)
{
    // The upper bytes are nonzero, so the result is 0xB7 only if they are masked off.
    board().poke(0x234C, 0x12345AB7);
    u32 ver = 0;
    ASSERT_EQ(dsp_chip_ver_get(dsp_, &ver), 0);
    EXPECT_EQ(ver, 0xB7u);
    kor_test::LogCapture log;
    EXPECT_EQ(dsp_chip_ver_get(dsp_, nullptr), KOR_ERR_RANGE);
    EXPECT_TRUE(log.has({"chip ver input error (ERR_CODE:4)"}));
    board().fail_once(0x234C, Dir::read);
    // A marker, to show that a failed read leaves the caller's version unchanged.
    ver = 1;
    EXPECT_EQ(dsp_chip_ver_get(dsp_, &ver), KOR_ERR_DEVICE);
    EXPECT_TRUE(log.has({"chip ver read error (ERR_CODE:2)"}));
    EXPECT_EQ(ver, 1u);
}

} // namespace
} // namespace meas_test
